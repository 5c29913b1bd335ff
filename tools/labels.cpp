#include "labels.h"

#include "text.h"

#include <tr.h>

#include <stdexcept>
#include <utility>

namespace tools {

std::string translate(const std::string& item) {
    static const std::pair<const char*, const char*> labels[] = {
        {"city", N_("City")},
        // TRANSLATORS: the postal code, in the geo-location lookup's results.
        {"zip", N_("Zip")},
        {"countryCode", N_("Country code")},
        {"country", N_("Country")},
        // TRANSLATORS: the region's code ("W" for Vienna); "Region name" is its name.
        {"region", N_("Region")},
        // TRANSLATORS: the address the geo-location lookup was about.
        {"query", N_("Ip")},
        // TRANSLATORS: the internet service provider.
        {"isp", N_("Isp")},
        {"lon", N_("Longitude")},
        {"timezone", N_("Timezone")},
        // TRANSLATORS: the autonomous system (the network's number and name, "AS15169 Google LLC").
        {"as", N_("As")},
        {"lat", N_("Latitude")},
        {"org", N_("Organisation")},
        {"regionName", N_("Region name")},
        {"domain_name", N_("Domain name")},
        {"registrar", N_("Registrar")},
        {"whois_server", N_("Whois server")},
        {"referral_url", N_("Referral url")},
        {"updated_date", N_("Updated date")},
        {"creation_date", N_("Creation date")},
        {"expiration_date", N_("Expiration date")},
        {"name_servers", N_("Name servers")},
        {"emails", N_("Emails")},
        // TRANSLATORS: the registrant's name, in a WHOIS record.
        {"name", N_("Name")},
        // TRANSLATORS: the registrant's postal address, in a WHOIS record.
        {"address", N_("Address")},
        {"state", N_("State")},
        // TRANSLATORS: the registrant's postal code, in a WHOIS record.
        {"zipcode", N_("Zipcode")},
    };
    for (const auto& [key, label] : labels)
        if (item == key) return _(label);
    throw std::invalid_argument("no label for the field key " + item);
}

std::string labelled(const std::string& label, const std::string& value) {
    // TRANSLATORS: a field's label and its value in the geo-location and WHOIS
    // results ("Country: Austria", "Creation date: 1997-09-15 04:00:00").
    return text::format(_("%s: %s"), {label, value});
}

}  // namespace tools
