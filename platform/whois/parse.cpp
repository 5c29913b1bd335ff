#include "parse.h"
#include "whois_text.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace whois {

namespace {

using detail::lower;
using detail::trim;

// One labelled value as the reply gives it.
struct Pair {
    std::string key;  // lower case, single spaces, no trailing dots
    std::string value;
};

std::string normal_key(std::string k) {
    k = trim(k);
    while (!k.empty() && (k.back() == '.' || k.back() == ' ')) k.pop_back();
    std::string out;
    for (char c : k) {
        if (c == ' ' || c == '\t' || c == '_') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// Splits the reply into labelled values. A label with nothing after it takes
// the indented lines below it, one value each.
std::vector<Pair> pairs_of(const std::string& reply) {
    std::vector<std::string> lines;
    {
        std::istringstream in(reply);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
    }
    std::vector<Pair> out;
    auto indent = [](const std::string& l) { return l.find_first_not_of(" \t"); };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string t = trim(line);
        if (t.empty() || t[0] == '%' || t[0] == '#' || t.rfind(">>>", 0) == 0) continue;
        std::string key, value;
        // [Key] value, a. [Key] value
        size_t open = t.find('[');
        if (open != std::string::npos && (open == 0 || (open == 3 && t[1] == '.' && t[2] == ' '))) {
            const size_t close = t.find(']', open);
            if (close == std::string::npos) continue;
            key = t.substr(open + 1, close - open - 1);
            value = trim(t.substr(close + 1));
            out.push_back({normal_key(key), value});
            // Continuation lines of a bracket value are indented past the key column.
            while (i + 1 < lines.size() && !trim(lines[i + 1]).empty() && lines[i + 1][0] == ' ' &&
                   trim(lines[i + 1])[0] != '[')
                out.push_back({normal_key(key), trim(lines[++i])});
            continue;
        }
        const size_t colon = t.find(':');
        const bool is_label = colon != std::string::npos && colon > 0 && colon <= 60 && t.compare(colon, 3, "://") != 0;
        // "Registrant" alone, with "Name: …" lines indented below it (.it): a block header too.
        const bool bare_header = !is_label && indent(line) == 0 && i + 1 < lines.size() &&
                                 indent(lines[i + 1]) != std::string::npos && indent(lines[i + 1]) > 0 &&
                                 t.size() < 40;
        if (!is_label && !bare_header) continue;
        key = normal_key(is_label ? t.substr(0, colon) : t);
        value = is_label ? trim(t.substr(colon + 1)) : std::string();
        if (key.empty() || key.find("http") == 0) continue;
        if (!value.empty()) {
            out.push_back({key, value});
            // Values continued on the lines below, indented to the value's column.
            const size_t column = line.find(value);
            while (i + 1 < lines.size() && !trim(lines[i + 1]).empty() && column != std::string::npos &&
                   indent(lines[i + 1]) == column && lines[i + 1].find(':') == std::string::npos)
                out.push_back({key, trim(lines[++i])});
            continue;
        }
        // A label alone on its line: its values are the lines below, up to a blank
        // line (and, when they are indented, only the indented ones).
        const size_t base = indent(line);
        bool any = false, indented = false;
        std::string inner;
        size_t inner_column = std::string::npos;
        while (i + 1 < lines.size()) {
            const std::string& next = lines[i + 1];
            const std::string v = trim(next);
            if (v.empty() || v[0] == '[' || (v.size() > 3 && v[1] == '.' && v[3] == '[')) break;
            if (!any) indented = indent(next) > base;
            if (indented && indent(next) <= base) break;
            ++i;
            any = true;
            const size_t c = v.find(':');
            if (c != std::string::npos && c < 40 && v.compare(c, 3, "://") != 0 && key != "registrant's address") {
                // "Name: X" under "Registrar:" is the registrar's name; "Registered on:" inside
                // "Relevant dates:" stands for itself.
                inner = normal_key(v.substr(0, c));
                const std::string inner_value = trim(v.substr(c + 1));
                inner_column = inner_value.empty() ? std::string::npos : next.find(inner_value);
                out.push_back({key + " " + inner, inner_value});
                out.push_back({inner, inner_value});
            } else if (!inner.empty() && indent(next) == inner_column) {
                out.push_back({key + " " + inner, v});  // a nested value continued
            } else {
                inner.clear();
                out.push_back({key, v});
            }
        }
        if (!any) out.push_back({key, ""});
    }
    return out;
}

// Which label fills which field, most specific first.
const std::multimap<std::string, std::string>& aliases() {
    static const std::multimap<std::string, std::string> table = {
        {"domain name", "domain_name"}, {"domain", "domain_name"}, {"domain_name", "domain_name"},
        {"registrar", "registrar"}, {"sponsoring registrar", "registrar"}, {"registrar name", "registrar"},
        {"registrar whois server", "whois_server"}, {"whois server", "whois_server"},
        {"registrar url", "referral_url"}, {"referral url", "referral_url"},
        {"updated date", "updated_date"}, {"update date", "updated_date"}, {"domain datelastmodified", "updated_date"}, {"last updated on", "updated_date"}, {"last updated", "updated_date"},
        {"changed", "updated_date"}, {"last-update", "updated_date"}, {"last update", "updated_date"},
        {"last modified", "updated_date"}, {"modified", "updated_date"},
        {"creation date", "creation_date"}, {"created on", "creation_date"}, {"created", "creation_date"},
        {"registered on", "creation_date"}, {"registered date", "creation_date"},
        {"registration date", "creation_date"}, {"registration time", "creation_date"},
        {"domain registration date", "creation_date"}, {"domain dateregistered", "creation_date"}, {"record created", "creation_date"},
        {"registry expiry date", "expiration_date"}, {"registrar registration expiration date", "expiration_date"},
        {"expiration date", "expiration_date"}, {"expiry date", "expiration_date"}, {"expires on", "expiration_date"},
        {"expire date", "expiration_date"}, {"expiration time", "expiration_date"}, {"paid-till", "expiration_date"},
        {"expires", "expiration_date"}, {"domain datebilleduntil", "expiration_date"}, {"free-date", "expiration_date"},
        {"name server", "name_servers"}, {"name servers", "name_servers"}, {"nserver", "name_servers"},
        {"nameserver", "name_servers"}, {"nameservers", "name_servers"}, {"domain nameservers", "name_servers"},
        {"domain servers in listed order", "name_servers"}, {"ns name 01", "name_servers"},
        {"ns name 02", "name_servers"}, {"ns name 03", "name_servers"}, {"ns name 04", "name_servers"}, {"dns", "name_servers"},
        {"registrant name", "name"}, {"holder of domain name", "name"},
        {"registrant contact name", "name"},
        {"registrant organization", "org"}, {"registrant organisation", "org"},
        {"date registered", "creation_date"}, {"record last updated", "updated_date"},
        {"registrant street", "address"}, {"registrant contact address1", "address"},
        {"registrant contact city", "city"}, {"registrant contact province", "state"},
        {"registrant contact postalcode", "zipcode"}, {"registrant contact country", "country"}, {"registrant street1", "address"}, {"registrant address", "address"},
        {"registrant city", "city"},
        {"registrant state/province", "state"}, {"registrant state", "state"},
        {"registrant postal code", "zipcode"}, {"registrant zip code", "zipcode"},
        {"registrant country", "country"}, {"registrant country/economy", "country"},
        {"registrant email", "emails"}, {"registrar abuse contact email", "emails"}, {"e-mail", "emails"},
        {"email", "emails"},
    };
    return table;
}

const std::set<std::string> list_fields = {"name_servers", "emails"};
const std::set<std::string> date_fields = {"updated_date", "creation_date", "expiration_date"};

std::string name_server(std::string v) {
    v = trim(v);
    const size_t space = v.find_first_of(" \t");
    if (space != std::string::npos) v = v.substr(0, space);  // an address may follow the name
    while (!v.empty() && v.back() == '.') v.pop_back();
    return lower(v);
}

bool looks_like_host(const std::string& v) {
    return !v.empty() && v.find('/') == std::string::npos && v.find(' ') == std::string::npos &&
           v.find('.') != std::string::npos;
}

// Registries put a refusal in a short reply of its own, or at the top of one (after
// a banner line or two); the same words further down are part of a legal notice
// ("exceeding the query quota is prohibited") in a perfectly good record.
bool refused(const std::string& reply) {
    constexpr size_t short_reply = 512;
    constexpr int top_lines = 12;  // Verisign's outage notice comes after ten lines of banner
    std::string head = reply;
    if (reply.size() > short_reply) {
        size_t at = 0;
        for (int n = 0; n < top_lines && at != std::string::npos; ++n) {
            at = reply.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        head = reply.substr(0, std::min(at, 2 * short_reply));
    }
    const std::string l = lower(head);
    for (const char* refusal : {"access control limit reached", "query quota", "has been exceeded",
                                "database is currently down", "whois database is currently unavailable",
                                "too many requests"})
        if (l.find(refusal) != std::string::npos) return true;
    return false;
}

}  // namespace

Record parse_reply(const std::string& reply) {
    if (refused(reply)) throw Refused("the WHOIS server refused to answer now");

    Record r;
    std::map<std::string, std::set<std::string>> listed;  // what each list field holds, for the duplicate check
    std::map<std::string, std::vector<std::string>> uk_address;
    const auto pairs = pairs_of(reply);
    // Thin registries list matching host records before the domain: only read from the first domain on.
    for (const auto& p : pairs) {
        if (p.key == "registrant's address") {
            uk_address["lines"].push_back(p.value);
            continue;
        }
        auto range = aliases().equal_range(p.key);
        if (range.first == range.second) continue;
        const std::string& field = range.first->second;
        if (p.value.empty()) continue;
        if (list_fields.count(field)) {
            std::string v = field == "name_servers" ? name_server(p.value) : trim(p.value);
            if (v.empty() || (field == "name_servers" && !looks_like_host(v))) continue;
            auto& slot = r[field];
            if (!std::holds_alternative<std::vector<Item>>(slot)) slot = std::vector<Item>{};
            auto& list = std::get<std::vector<Item>>(slot);
            if (listed[field].insert(v).second) list.emplace_back(v);
            continue;
        }
        if (r.count(field)) continue;  // the first one wins
        if (date_fields.count(field)) {
            if (auto d = parse_date(p.value)) r[field] = *d;
            else r[field] = p.value;
        } else if (field == "whois_server") {
            if (looks_like_host(p.value)) r[field] = lower(p.value);
        } else if (field == "domain_name") {
            r[field] = lower(p.value);
        } else {
            r[field] = p.value;
        }
    }
    // RPSL-like replies (AFNIC) name the holder by handle: its own object carries the details.
    for (const auto& p : pairs) {
        if (p.key != "holder-c" || p.value.empty()) continue;
        bool in_holder = false;
        for (const auto& q : pairs) {
            if (q.key == "nic-hdl") in_holder = q.value == p.value;
            if (!in_holder || q.value.empty()) continue;
            if (q.key == "contact") r.emplace("org", q.value);
            if (q.key == "address") r.emplace("address", q.value);
            if (q.key == "country") r.emplace("country", q.value);
        }
        break;
    }
    // "Registrant: X" names the holder where no contact name or organisation is given.
    for (const auto& p : pairs) {
        if (p.key != "registrant" || p.value.empty()) continue;
        r.emplace("name", p.value);
        r.emplace("org", p.value);
        break;
    }
    // .it: the registrant's address block reads street, city, postcode, province, country.
    std::vector<std::string> it_address;
    for (const auto& p : pairs)
        if (p.key == "registrant address") it_address.push_back(p.value);
    if (it_address.size() == 5) {
        r["address"] = it_address[0];
        r.emplace("city", it_address[1]);
        r.emplace("zipcode", it_address[2]);
        r.emplace("state", it_address[3]);
        r.emplace("country", it_address[4]);
    }
    // Nominet: street lines, then city, state, postcode and country, one per line.
    if (auto it = uk_address.find("lines"); it != uk_address.end() && it->second.size() >= 4) {
        const auto& a = it->second;
        const size_t n = a.size();
        r["country"] = a[n - 1];
        r["zipcode"] = a[n - 2];
        r["state"] = a[n - 3];
        r["city"] = a[n - 4];
        if (n >= 5) r["address"] = a[0];
    }
    for (const char* f : field_names) r.emplace(f, std::monostate{});
    return r;
}

}  // namespace whois
