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

size_t indent(const std::string& l) { return l.find_first_not_of(" \t"); }

// Splits a reply into labelled values. A label with nothing after it takes
// the indented lines below it, one value each.
class Splitter {
public:
    explicit Splitter(const std::string& reply) {
        std::istringstream in(reply);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines_.push_back(l);
        }
    }

    std::vector<Pair> run() {
        for (i_ = 0; i_ < lines_.size(); ++i_) {
            const std::string& line = lines_[i_];
            const std::string t = trim(line);
            if (t.empty() || t[0] == '%' || t[0] == '#' || t.rfind(">>>", 0) == 0) continue;
            // [Key] value, a. [Key] value
            const size_t open = t.find('[');
            if (open != std::string::npos && (open == 0 || (open == 3 && t[1] == '.' && t[2] == ' '))) {
                bracketed(t, open);
                continue;
            }
            const size_t colon = t.find(':');
            const bool is_label =
                colon != std::string::npos && colon > 0 && colon <= 60 && t.compare(colon, 3, "://") != 0;
            // "Registrant" alone, with "Name: …" lines indented below it (.it): a block header too.
            const bool bare_header = !is_label && indent(line) == 0 && has(i_ + 1) &&
                                     indent(lines_[i_ + 1]) != std::string::npos && indent(lines_[i_ + 1]) > 0 &&
                                     t.size() < 40;
            if (!is_label && !bare_header) continue;
            const std::string key = normal_key(is_label ? t.substr(0, colon) : t);
            const std::string value = is_label ? trim(t.substr(colon + 1)) : std::string();
            if (key.empty() || key.find("http") == 0) continue;
            if (!value.empty())
                labelled(key, value);
            else
                block(key);
        }
        return std::move(out_);
    }

private:
    bool has(size_t k) const { return k < lines_.size(); }

    void bracketed(const std::string& t, size_t open) {
        const size_t close = t.find(']', open);
        if (close == std::string::npos) return;
        const std::string key = normal_key(t.substr(open + 1, close - open - 1));
        out_.push_back({key, trim(t.substr(close + 1))});
        // Continuation lines of a bracket value are indented past the key column.
        while (has(i_ + 1) && !trim(lines_[i_ + 1]).empty() && lines_[i_ + 1][0] == ' ' &&
               trim(lines_[i_ + 1])[0] != '[')
            out_.push_back({key, trim(lines_[++i_])});
    }

    void labelled(const std::string& key, const std::string& value) {
        out_.push_back({key, value});
        // Values continued on the lines below, indented to the value's column.
        const size_t column = lines_[i_].find(value);
        while (has(i_ + 1) && !trim(lines_[i_ + 1]).empty() && column != std::string::npos &&
               indent(lines_[i_ + 1]) == column && lines_[i_ + 1].find(':') == std::string::npos)
            out_.push_back({key, trim(lines_[++i_])});
    }

    // A label alone on its line: its values are the lines below, up to a blank
    // line (and, when they are indented, only the indented ones).
    void block(const std::string& key) {
        const size_t base = indent(lines_[i_]);
        bool any = false, indented = false;
        inner_.clear();
        inner_column_ = std::string::npos;
        while (has(i_ + 1)) {
            const std::string& next = lines_[i_ + 1];
            const std::string v = trim(next);
            if (v.empty() || v[0] == '[' || (v.size() > 3 && v[1] == '.' && v[3] == '[')) break;
            if (!any) indented = indent(next) > base;
            if (indented && indent(next) <= base) break;
            ++i_;
            any = true;
            block_line(key, next, v);
        }
        if (!any) out_.push_back({key, ""});
    }

    void block_line(const std::string& key, const std::string& next, const std::string& v) {
        const size_t c = v.find(':');
        if (c != std::string::npos && c < 40 && v.compare(c, 3, "://") != 0 && key != "registrant's address") {
            // "Name: X" under "Registrar:" is the registrar's name; "Registered on:" inside
            // "Relevant dates:" stands for itself.
            inner_ = normal_key(v.substr(0, c));
            const std::string inner_value = trim(v.substr(c + 1));
            inner_column_ = inner_value.empty() ? std::string::npos : next.find(inner_value);
            out_.push_back({key + " " + inner_, inner_value});
            out_.push_back({inner_, inner_value});
        } else if (!inner_.empty() && indent(next) == inner_column_) {
            out_.push_back({key + " " + inner_, v});  // a nested value continued
        } else {
            inner_.clear();
            out_.push_back({key, v});
        }
    }

    std::vector<std::string> lines_;
    size_t i_ = 0;
    std::vector<Pair> out_;
    std::string inner_;  // the nested label of a block's last line, and its value's column
    size_t inner_column_ = std::string::npos;
};

std::vector<Pair> pairs_of(const std::string& reply) { return Splitter(reply).run(); }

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

namespace {

// Fills the field a label stands for; lists collect every distinct value,
// other fields keep the first.
void take(Record& r, std::map<std::string, std::set<std::string>>& listed, const Pair& p) {
    auto range = aliases().equal_range(p.key);
    if (range.first == range.second || p.value.empty()) return;
    const std::string& field = range.first->second;
    if (list_fields.count(field)) {
        std::string v = field == "name_servers" ? name_server(p.value) : trim(p.value);
        if (v.empty() || (field == "name_servers" && !looks_like_host(v))) return;
        auto& slot = r[field];
        if (!std::holds_alternative<std::vector<Item>>(slot)) slot = std::vector<Item>{};
        auto& list = std::get<std::vector<Item>>(slot);
        if (listed[field].insert(v).second) list.emplace_back(v);
        return;
    }
    if (r.count(field)) return;  // the first one wins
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
void holder_by_handle(Record& r, const std::vector<Pair>& pairs) {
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
        return;
    }
}

// "Registrant: X" names the holder where no contact name or organisation is given.
void registrant_as_holder(Record& r, const std::vector<Pair>& pairs) {
    for (const auto& p : pairs) {
        if (p.key != "registrant" || p.value.empty()) continue;
        r.emplace("name", p.value);
        r.emplace("org", p.value);
        return;
    }
}

std::vector<std::string> values_of(const std::vector<Pair>& pairs, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& p : pairs)
        if (p.key == key) out.push_back(p.value);
    return out;
}

// .it: the registrant's address block reads street, city, postcode, province, country.
void italian_address(Record& r, const std::vector<Pair>& pairs) {
    const auto a = values_of(pairs, "registrant address");
    if (a.size() != 5) return;
    r["address"] = a[0];
    r.emplace("city", a[1]);
    r.emplace("zipcode", a[2]);
    r.emplace("state", a[3]);
    r.emplace("country", a[4]);
}

// Nominet: street lines, then city, state, postcode and country, one per line.
void nominet_address(Record& r, const std::vector<Pair>& pairs) {
    const auto a = values_of(pairs, "registrant's address");
    const size_t n = a.size();
    if (n < 4) return;
    r["country"] = a[n - 1];
    r["zipcode"] = a[n - 2];
    r["state"] = a[n - 3];
    r["city"] = a[n - 4];
    if (n >= 5) r["address"] = a[0];
}

}  // namespace

Record parse_reply(const std::string& reply) {
    if (refused(reply)) throw Refused("the WHOIS server refused to answer now");
    Record r;
    std::map<std::string, std::set<std::string>> listed;  // what each list field holds, for the duplicate check
    const auto pairs = pairs_of(reply);
    for (const auto& p : pairs)
        if (p.key != "registrant's address") take(r, listed, p);
    holder_by_handle(r, pairs);
    registrant_as_holder(r, pairs);
    italian_address(r, pairs);
    nominet_address(r, pairs);
    for (const char* f : field_names) r.emplace(f, std::monostate{});
    return r;
}

}  // namespace whois
