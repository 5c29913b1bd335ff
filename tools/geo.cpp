// Geo-location lookup of an address or domain.
#include "geo.h"

#include "labels.h"
#include "messages.h"
#include "text.h"

#include <http.h>
#include <tr.h>

#include <nlohmann/json.hpp>

namespace tools::geo {

namespace {

// The order here is the order of the result lines and fields. Each key needs a label in
// translate(), which throws std::invalid_argument for an unknown one, and run() catches only
// http::Error.
const char* const shown[] = {"org", "zip", "city", "region", "regionName", "country", "countryCode",
                             "query", "isp", "lat", "lon", "timezone", "as"};

// Deeper than any real reply; bounds the parser's work on a hostile one.
bool too_deep(const std::string& body, int limit) {
    int depth = 0;
    // Brackets inside a string are text and do not count; a quote after a backslash does not end
    // the string.
    bool in_string = false, escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // With a limit of 32, the 33rd bracket open at once stops the scan, before the parser
            // sees the body.
            if (++depth > limit) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::string url(const std::string& service, const std::string& query) {
    // Every byte but letters, digits and -._~ encoded: the query stays one path segment.
    return service + "/json/" + http::percent_encode(query);
}

Reply read(const std::string& body) {
    Reply r;
    if (too_deep(body, 32)) return r;
    // The false turns exceptions off: malformed JSON comes back as a discarded value, tested next.
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("status")) return r;
    if (j["status"] == "fail") {
        r.kind = Reply::Fail;
        return r;
    }
    for (const char* key : shown) {
        // An early return here leaves kind at Unusable but may leave lines already collected, so
        // callers must check kind first.
        if (!j.contains(key)) return r;
        const auto& v = j[key];
        std::string value;
        if (v.is_string()) value = v.get<std::string>();
        else if (v.is_number_integer()) value = v.dump();  // exact, however long
        else if (v.is_number_float()) value = text::shortest(v.get<double>());
        else return r;
        r.lines.push_back(labelled(translate(key), value));
        r.fields.push_back({key, value, v.is_number()});
    }
    r.kind = Reply::Lines;
    return r;
}

Outcome run(const Context& context, const std::string& query, const Progress&) {
    Reply reply;
    try {
        // A request that throws leaves reply at its default kind, Unusable, and so ends in the
        // same message as an unreadable body.
        reply = read(http::get(url(context.geo, query), http_options(context, Service::geo)).body);
    } catch (const http::Error&) {
    }
    Outcome out;
    switch (reply.kind) {
    case Reply::Lines: break;
    case Reply::Fail: out.failure = _(messages::nothing_found); return out;
    case Reply::Unusable: out.failure = _(messages::unable_to_query); return out;
    }
    out.lines = reply.lines;
    // Numbers were kept as text; parsing turns "1010" back into the JSON number 1010, while a
    // string value such as "1010" stays quoted.
    for (const auto& f : reply.fields)
        out.fields[f.key] = f.number ? nlohmann::ordered_json::parse(f.value) : nlohmann::ordered_json(f.value);
    return out;
}

}  // namespace tools::geo
