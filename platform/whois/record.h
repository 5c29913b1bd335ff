#pragma once

// The record a WHOIS lookup returns: sixteen named fields, each holding
// nothing, a text, a date-time or a list of those.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace whois {

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int microsecond = 0;
    std::optional<int> offset_minutes;  // the UTC offset when the source gave a zone
    bool operator==(const DateTime&) const = default;
};

using Item = std::variant<std::string, DateTime>;
using Value = std::variant<std::monostate, std::string, DateTime, std::vector<Item>>;

inline constexpr std::array<const char*, 16> field_names = {
    "domain_name", "registrar", "whois_server", "referral_url", "updated_date", "creation_date",
    "expiration_date", "name_servers", "emails", "name", "org", "address", "city", "state",
    "zipcode", "country"};

using Record = std::map<std::string, Value>;

// A date-time in any of the layouts WHOIS servers use (ISO 8601 and RFC 3339
// with or without zone, "14-Feb-1999", "05-Oct-1997 04:00:00 UTC", "29-APR-05",
// "24 Oct 1997 00:00:00", "17 April 2012", "Tue Oct 04 21:44:27 GMT 2005",
// "May 22 2002", "2005/05/30", zone names and "(GMT+0:00)"); nullopt otherwise.
std::optional<DateTime> parse_date(std::string_view text);

}  // namespace whois
