#include "labels.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace tools {

std::string translate(const std::string& item) {
    static const std::pair<const char*, const char*> labels[] = {
        {"city", "city"},
        {"zip", "zip"},
        {"countryCode", "country Code"},
        {"country", "country"},
        {"region", "region"},
        {"query", "IP"},
        {"isp", "isp"},
        {"lon", "longitude"},
        {"timezone", "timezone"},
        {"as", "as"},
        {"lat", "latitude"},
        {"org", "organisation"},
        {"regionName", "region Name"},
        {"domain_name", "Domain Name"},
        {"registrar", "Registrar"},
        {"whois_server", "Whois Server"},
        {"referral_url", "Referral URL"},
        {"updated_date", "Updated Date"},
        {"creation_date", "Creation Date"},
        {"expiration_date", "Expiration Date"},
        {"name_servers", "Name Servers"},
        {"emails", "Emails"},
        {"name", "Name"},
        {"address", "Address"},
        {"state", "State"},
        {"zipcode", "Zipcode"},
    };
    for (const auto& [key, stored] : labels) {
        if (item != key) continue;
        std::string out = stored;
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        return out;
    }
    throw std::invalid_argument("no label for the field key " + item);
}

}  // namespace tools
