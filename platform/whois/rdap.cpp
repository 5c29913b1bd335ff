/*
 * Finds the RDAP server responsible for a domain or IP address, asks it, and turns the JSON reply
 * into a Record. The lookup strips trailing dots, picks a bootstrap file by the kind of query,
 * takes the most specific matching service from it, and fetches and maps that service's reply. A
 * related link in the reply is followed once, to fill fields still empty. Bootstrap text goes
 * through an on-disk cache when a cache directory is set. HTTP errors and malformed members
 * surface as Failure, which separates them from NoService, thrown when no service matches.
 */
#include "rdap.h"
#include "whois_text.h"

#include <nlohmann/json.hpp>
#include <sockets.h>
#include <utf8.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace whois::rdap {

namespace {

using detail::lower;
using detail::trim;

using json = nlohmann::json;

// Returns the first https URL at once; the first http one is only remembered, and used when the
// whole list holds no https. Elements of other types or schemes are skipped, so a result is never
// an empty string.
std::optional<std::string> preferred(const json& urls) {
    if (!urls.is_array()) return std::nullopt;
    std::optional<std::string> any;
    for (const auto& u : urls) {
        if (!u.is_string()) continue;
        const std::string s = u.get<std::string>();
        if (s.rfind("https://", 0) == 0) return s;
        if (!any && s.rfind("http://", 0) == 0) any = s;
    }
    return any;
}

// Address bytes and their count; nullopt when the text is not an address.
std::optional<std::pair<std::array<unsigned char, 16>, int>> address_bytes(const std::string& text) {
    // Zero-filled because an IPv4 address sets only the first 4 of the 16 bytes; the count
    // returned with it tells callers how many matter.
    std::array<unsigned char, 16> b{};
    if (inet_pton(AF_INET, text.c_str(), b.data()) == 1) return std::make_pair(b, 4);
    if (inet_pton(AF_INET6, text.c_str(), b.data()) == 1) return std::make_pair(b, 16);
    return std::nullopt;
}

bool in_prefix(const std::array<unsigned char, 16>& a, int len, const std::string& cidr, int& bits) {
    const size_t slash = cidr.find('/');
    if (slash == std::string::npos) return false;
    const auto net = address_bytes(cidr.substr(0, slash));
    // An IPv4 address never matches an IPv6 network, or the reverse, even if their leading bytes
    // agree.
    if (!net || net->second != len) return false;
    bits = std::atoi(cidr.c_str() + slash + 1);
    // This range keeps the loop inside the address: at most 32 bits for 4 bytes, 128 for 16.
    if (bits < 0 || bits > len * 8) return false;
    for (int i = 0; i < bits; ++i) {
        // Bits count from the most significant one of each byte: i = 10 gives byte 1 and shift 5.
        const int byte = i / 8, bit = 7 - i % 8;
        if (((a[byte] >> bit) & 1) != ((net->first[byte] >> bit) & 1)) return false;
    }
    return true;
}

// A member is read only as the type RDAP gives it. One of another type makes the
// reply malformed: a failure of that server, which the lookup's fallbacks handle,
// never a JSON exception escaping the lookup. Null counts as absent.
const json* member(const json& object, const char* key, json::value_t type) {
    if (!object.is_object()) throw Failure(std::string("RDAP: an object holding \"") + key + "\" is malformed");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (it->type() != type) throw Failure(std::string("RDAP: the reply's \"") + key + "\" is malformed");
    return &*it;
}

// An absent or null member gives nullopt, while one that is not a string throws through member.
// The text is copied, so it outlives the parsed JSON.
std::optional<std::string> text_member(const json& object, const char* key) {
    const json* m = member(object, key, json::value_t::string);
    return m ? std::optional(m->get<std::string>()) : std::nullopt;
}

// The elements of an array member, each required to be an object.
std::vector<const json*> objects_in(const json& object, const char* key) {
    // The pointers refer into the parsed document, so they hold only while the caller's json
    // object lives. An absent array gives an empty list.
    std::vector<const json*> out;
    if (const json* list = member(object, key, json::value_t::array))
        for (const auto& e : *list) {
            if (!e.is_object()) throw Failure(std::string("RDAP: an element of \"") + key + "\" is malformed");
            out.push_back(&e);
        }
    return out;
}

// vCard properties of an entity: [name, params, type, value]. Property values vary
// by kind, so each reader checks the one it takes.
const json* vcard(const json& entity) {
    const json* card = member(entity, "vcardArray", json::value_t::array);
    // A jCard is a two-part array, the word "vcard" and then the property list, so the properties
    // sit at index 1. A shorter array counts as having no card.
    if (!card || card->size() < 2) return nullptr;
    const json& props = (*card)[1];
    return props.is_array() ? &props : nullptr;
}

// Takes the first property of that name whose value is plain text; one with a structured value is
// passed over and the search goes on.
std::optional<std::string> vcard_text(const json& entity, const char* name) {
    const json* props = vcard(entity);
    if (!props) return std::nullopt;
    for (const auto& p : *props)
        if (p.is_array() && p.size() >= 4 && p[0] == name && p[3].is_string()) return p[3].get<std::string>();
    return std::nullopt;
}

// Elements of the roles array that are not strings simply compare unequal, so they do not make the
// reply malformed.
bool has_role(const json& entity, const char* role) {
    const json* roles = member(entity, "roles", json::value_t::array);
    if (!roles) return false;
    for (const auto& r : *roles)
        if (r == role) return true;
    return false;
}

// Every e-mail address of an entity and the entities inside it, first seen first.
void collect_emails(const json& entity, std::vector<Item>& out, std::set<std::string>& seen, int depth = 0) {
    // The depth limit bounds the recursion on deeply nested replies: with the top entity at depth
    // 0, levels 0 to 8 are read and deeper ones ignored.
    if (depth > 8 || !entity.is_object()) return;
    if (const json* props = vcard(entity))
        for (const auto& p : *props)
            if (p.is_array() && p.size() >= 4 && p[0] == "email" && p[3].is_string()) {
                const std::string& e = p[3].get_ref<const std::string&>();
                // The set decides whether an address is new and the vector keeps the order; both
                // are shared across the recursion and across the caller's entities, so a repeat
                // anywhere is dropped. Comparison is case-sensitive.
                if (seen.insert(e).second) out.emplace_back(e);
            }
    for (const json* e : objects_in(entity, "entities")) collect_emails(*e, out, seen, depth + 1);
}

// A status other than 200 gives nullopt, with the number stored in status if the caller asked for
// it. A transport error throws Failure instead, and status is then left as it was.
std::optional<std::string> fetch_text(const std::string& url, const Config& c, long* status = nullptr) {
    http::Options with = c.http;
    // Only ever tightens the caller's options: public_only is switched on unless private addresses
    // are allowed, and never switched off here.
    if (!c.allow_private) with.public_only = true;
    with.headers.push_back("Accept: application/rdap+json, application/json");
    // Caps the body at 8 MiB (8 << 20 bytes) when the caller set no limit.
    if (!with.max_body) with.max_body = 8 << 20;
    http::Response r;
    try {
        r = http::get(url, with);
    } catch (const http::Error& e) {
        throw Failure(std::string("RDAP: ") + e.what());
    }
    if (status) *status = r.status;
    if (r.status != 200) return std::nullopt;
    return r.body;
}

// Writes the file whole or not at all: a truncated bootstrap read back later
// would list no service and switch RDAP off until it went stale.
void keep(const std::filesystem::path& cached, const std::string& body) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error here needs no check of its own: without the directory the stream below fails to
    // open, and the function returns with nothing cached.
    fs::create_directories(cached.parent_path(), ec);
    fs::path tmp = cached;
    // The temporary file sits beside the target, as in dns.json.tmp, so the rename stays within
    // one directory and replaces the old copy in one step.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << body;
        // Closed before the test because buffered data may reach the disk only now; a full disk
        // would otherwise go unnoticed and a short file be renamed into place.
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            return;
        }
    }
    fs::rename(tmp, cached, ec);
    if (ec) fs::remove(tmp, ec);
}

// A bootstrap file: from the cache while it is fresh and whole, else fetched
// (and cached); a stale copy serves when the fetch fails.
std::string bootstrap(const std::string& name, const Config& c) {
    namespace fs = std::filesystem;
    // An empty path stands for no caching, and both the read and the write below test for it.
    const fs::path cached = c.cache_dir.empty() ? fs::path() : utf8::to_path(c.cache_dir) / name;
    std::error_code ec;
    // What the cache holds, if it is a bootstrap file at all: a copy cut short
    // (a full disk, a crash from an older version) is not trusted.
    std::optional<std::string> copy;
    if (!cached.empty() && fs::is_regular_file(cached, ec)) {
        std::ifstream in(cached, std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        // Parsing with exceptions off turns bad text into a discarded value, which fails the
        // is_object test and leaves copy empty.
        const json j = json::parse(text, nullptr, false);
        if (in && j.is_object() && j.contains("services") && j["services"].is_array()) copy = std::move(text);
    }
    if (copy) {
        const auto age = fs::file_time_type::clock::now() - fs::last_write_time(cached, ec);
        // If the file's time cannot be read, the copy counts as stale, but it still serves should
        // the fetch fail.
        if (!ec && age < std::chrono::seconds(c.max_age_seconds)) return *copy;
    }
    try {
        // A status other than 200 or a body that is not JSON falls through to the stale copy below
        // without an exception, and is never written to the cache.
        if (auto body = fetch_text(c.bootstrap_base + name, c); body && json::accept(*body)) {
            if (!cached.empty()) keep(cached, *body);
            return *body;
        }
    } catch (const Failure&) {
        // With a copy in hand the failure is swallowed and the code after the try returns that
        // copy.
        if (!copy) throw;
    }
    if (copy) return *copy;
    throw Failure("RDAP: the bootstrap file " + name + " could not be read");
}

}  // namespace

// Scans all services and keeps the longest matching suffix, so an entry for co.uk beats one for uk
// whatever their order. Text without a services array gives nullopt, the same as no match.
std::optional<std::string> base_for_domain(const std::string& text, const std::string& domain) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("services") || !j["services"].is_array()) return std::nullopt;
    const std::string d = lower(domain);
    size_t best_len = 0;
    std::optional<std::string> best;
    for (const auto& service : j["services"]) {
        if (!service.is_array() || service.size() < 2 || !service[0].is_array()) continue;
        for (const auto& entry : service[0]) {
            if (!entry.is_string()) continue;
            const std::string suffix = lower(entry.get<std::string>());
            // A suffix must start at a label boundary: for example.co.uk and uk, the character at
            // 13 - 2 - 1 = 10 is a dot, so it matches, whereas example.xuk does not.
            const bool match = d == suffix || (d.size() > suffix.size() && d.compare(d.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                                               d[d.size() - suffix.size() - 1] == '.');
            // The length is recorded only once a usable URL is found, so a longer suffix without
            // one does not hide a shorter suffix that has one.
            if (match && suffix.size() > best_len)
                if (auto url = preferred(service[1])) {
                    best_len = suffix.size();
                    best = url;
                }
        }
    }
    return best;
}

std::optional<std::string> base_for_ip(const std::string& text, const std::string& address) {
    const auto a = address_bytes(address);
    const json j = json::parse(text, nullptr, false);
    if (!a || !j.is_object() || !j.contains("services") || !j["services"].is_array()) return std::nullopt;
    // Starts below zero so that a /0 entry can still win when nothing narrower matches. Between
    // equal lengths the first entry stays.
    int best_bits = -1;
    std::optional<std::string> best;
    for (const auto& service : j["services"]) {
        if (!service.is_array() || service.size() < 2 || !service[0].is_array()) continue;
        for (const auto& entry : service[0]) {
            int bits = 0;
            if (entry.is_string() && in_prefix(a->first, a->second, entry.get<std::string>(), bits) && bits > best_bits)
                if (auto url = preferred(service[1])) {
                    best_bits = bits;
                    best = url;
                }
        }
    }
    return best;
}

// Fields are filled by walking events, name servers and entities, and where several sources offer
// the same field the first usable one generally stays. Members of the wrong type throw Failure
// through the helpers, so no partial record is returned.
Record map_reply(const std::string& text) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) throw Failure("RDAP: the reply is not JSON");
    Record r;
    if (auto name = text_member(j, "ldhName")) r["domain_name"] = *name;
    if (auto server = text_member(j, "port43")) r["whois_server"] = *server;
    for (const json* e : objects_in(j, "events")) {
        const auto action = text_member(*e, "eventAction");
        const auto date = text_member(*e, "eventDate");
        if (!action || !date) continue;
        const char* field = *action == "registration"  ? "creation_date"
                            : *action == "last changed" ? "updated_date"
                            : *action == "expiration"   ? "expiration_date"
                                                        : nullptr;
        // The first event with a readable date wins. If its date cannot be parsed the field stays
        // unset, and a later event of the same action may fill it.
        if (!field || r.count(field)) continue;
        if (auto d = parse_date(*date)) r[field] = *d;
    }
    std::vector<Item> ns;
    for (const json* n : objects_in(j, "nameservers"))
        if (auto name = text_member(*n, "ldhName")) ns.emplace_back(*name);
    if (!ns.empty()) r["name_servers"] = ns;
    std::vector<Item> emails;
    std::set<std::string> seen_emails;
    for (const json* entity : objects_in(j, "entities")) {
        const json& e = *entity;
        collect_emails(e, emails, seen_emails);
        // The registrar counts as found only once a name is stored, so an entity with this role
        // but no fn leaves the way open for the next one.
        if (has_role(e, "registrar") && !r.count("registrar")) {
            if (auto fn = vcard_text(e, "fn")) r["registrar"] = *fn;
            if (auto url = vcard_text(e, "url")) r["referral_url"] = *url;
        }
        if (has_role(e, "registrant")) {
            // Unlike assignment, emplace leaves an existing value alone, so with several
            // registrants the first to supply a field keeps it and later ones fill only the gaps.
            if (auto fn = vcard_text(e, "fn")) r.emplace("name", *fn);
            if (auto org = vcard_text(e, "org")) r.emplace("org", *org);
            if (const json* props = vcard(e))
                for (const auto& p : *props)
                    if (p.is_array() && p.size() >= 4 && p[0] == "adr" && p[3].is_array() && p[3].size() >= 7) {
                        const json& adr = p[3];
                        // An address component may be a text or a list of texts; of a list only
                        // the first element is taken, and anything else reads as empty.
                        auto part = [&](size_t i) -> std::string {
                            if (adr[i].is_string()) return adr[i].get<std::string>();
                            if (adr[i].is_array() && !adr[i].empty() && adr[i][0].is_string()) return adr[i][0].get<std::string>();
                            return {};
                        };
                        // Indexed by position in the vCard address: 2 is the street, 6 the
                        // country. Positions 0 and 1, the post office box and extended address,
                        // have no field, so the loop starts at 2.
                        const char* fields[] = {nullptr, nullptr, "address", "city", "state", "zipcode", "country"};
                        for (size_t i = 2; i < 7; ++i)
                            if (const std::string v = part(i); !v.empty()) r.emplace(fields[i], v);
                    }
        }
    }
    if (!emails.empty()) r["emails"] = emails;
    // A country on the reply itself is used only when no registrant address has supplied one.
    if (auto country = text_member(j, "country")) r.emplace("country", *country);
    // Adds the missing fields as empty without touching those set, so each record has all sixteen
    // keys; the merge in lookup relies on telling empty from filled.
    for (const char* f : field_names) r.emplace(f, std::monostate{});
    return r;
}

// Returns the first link that has the related relation, the RDAP media type and an http or https
// address; links lacking one of these are passed over.
std::optional<std::string> related(const std::string& text) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    for (const json* l : objects_in(j, "links")) {
        const auto rel = text_member(*l, "rel");
        const auto type = text_member(*l, "type");
        const auto href = text_member(*l, "href");
        if (rel == "related" && type == "application/rdap+json" && href &&
            (href->rfind("https://", 0) == 0 || href->rfind("http://", 0) == 0))
            return href;
    }
    return std::nullopt;
}

Record lookup(const std::string& input, const Config& c) {
    std::string q = input;
    while (!q.empty() && q.back() == '.') q.pop_back();
    // Decides the whole route: the byte count selects the IPv4 or IPv6 bootstrap file, and its
    // presence selects the ip/ or domain/ path.
    const auto addr = address_bytes(q);
    std::optional<std::string> base;
    if (addr) base = base_for_ip(bootstrap(addr->second == 4 ? "ipv4.json" : "ipv6.json", c), q);
    else if (q.find('.') != std::string::npos && q.find(' ') == std::string::npos) base = base_for_domain(bootstrap("dns.json", c), q);
    // Text that is neither an address nor a dotted name without spaces also ends here, without a
    // bootstrap file being fetched.
    if (!base) throw NoService("no RDAP service is listed for " + q);
    if (base->back() != '/') *base += '/';
    const std::string url = *base + (addr ? "ip/" : "domain/") + http::percent_encode(q);
    long status = 0;
    const auto body = fetch_text(url, c, &status);
    if (!body) {
        // Not found is an answer, not an error: it yields the sixteen fields, all empty, so
        // callers see the same shape as for a real reply.
        if (status == 404) {
            Record empty;
            for (const char* f : field_names) empty.emplace(f, std::monostate{});
            return empty;
        }
        throw Failure("RDAP: HTTP status " + std::to_string(status));
    }
    Record r = map_reply(*body);
    // A thin registry names the registrar's RDAP: its reply fills what the registry left empty.
    if (auto more = related(*body)) {
        try {
            if (auto second = fetch_text(*more, c)) {
                // The second reply is mapped completely before the merge starts, so a malformed
                // one throws while the registry's record is still untouched. Its own related links
                // are not followed.
                const Record registrar = map_reply(*second);
                for (const auto& [field, value] : registrar)
                    if (!std::holds_alternative<std::monostate>(value) && std::holds_alternative<std::monostate>(r[field]))
                        r[field] = value;
            }
        } catch (const Failure&) {
            // The registry's record stands.
        }
    }
    return r;
}

}  // namespace whois::rdap
