// The speed-test network's configuration and its server lists (XML and JSON).
#include "speedtest.h"

#include "common.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace speedtest {

using detail::number;

namespace {

// Parses the service's configuration and server lists into plain structs, and builds the addresses
// they are fetched from. Numeric settings pass through whole(), which supplies defaults and
// limits, so later code can divide by them and index with them. Both list parsers reduce an entry
// to a map of texts and hand it to server_from, so JSON and XML servers come out alike. Positions
// and URLs of servers are not checked here.
const long all_upload_sizes[] = {32768, 65536, 131072, 262144, 524288, 1048576, 7340032};

long whole(const pugi::xml_attribute& a, long fallback, long lo, long hi) {
    const auto v = number(a.value());
    if (!v) return fallback;
    // Clamped while still a double, so a huge value cannot overflow the conversion to long. A
    // fraction is cut off: 4.9 becomes 4.
    return static_cast<long>(std::clamp(*v, static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

Endpoints endpoints_for(const std::string& base) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return {b + "/speedtest-config.php",
            b + "/api/js/servers",
            {b + "/speedtest-servers-static.php", b + "/speedtest-servers.php"}};
}

std::string Server::base() const {
    const auto q = url.find('?');
    const std::string path = url.substr(0, q);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

Config parse_config(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) throw Error("the speed-test configuration is not XML");
    const auto settings = doc.child("settings");
    const auto client = settings.child("client");
    // pugixml returns an empty node for a missing child, and children of that are empty too, so
    // this one test also covers a missing "settings".
    if (!client) throw Error("the speed-test configuration names no client");
    Config c;
    for (const auto& a : client.attributes()) c.client[a.name()] = a.value();
    const auto lat = number(c.client["lat"]), lon = number(c.client["lon"]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) throw Error("Unknown location");
    c.lat = *lat;
    c.lon = *lon;
    std::string ids = settings.child("server-config").attribute("ignoreids").value();
    // Empty items are skipped: "12,,34" yields 12 and 34. Moving start past the final comma
    // position, which is ids.size() at the end, stops the loop.
    for (size_t start = 0; start <= ids.size();) {
        size_t comma = ids.find(',', start);
        if (comma == std::string::npos) comma = ids.size();
        if (comma > start) c.ignore_ids.insert(ids.substr(start, comma - start));
        start = comma + 1;
    }
    const auto download = settings.child("download");
    const auto upload = settings.child("upload");
    c.threads_per_url = static_cast<int>(whole(download.attribute("threadsperurl"), 4, 1, 16));
    c.download_seconds = static_cast<double>(whole(download.attribute("testlength"), 10, 1, 60));
    c.upload_seconds = static_cast<double>(whole(upload.attribute("testlength"), 10, 1, 60));
    const long ratio = whole(upload.attribute("ratio"), 5, 1, 7);
    // The ratio is a 1-based starting point in the size table. 5 leaves 524288, 1048576 and
    // 7340032; the upper limit of 7 still leaves one size, so the list is never empty.
    c.upload_sizes.assign(std::begin(all_upload_sizes) + (ratio - 1), std::end(all_upload_sizes));
    const long chunks = whole(upload.attribute("maxchunkcount"), 50, 1, 1000);
    const long n = static_cast<long>(c.upload_sizes.size());
    // Divides rounding up, so the chunks are covered: 50 over 3 sizes gives (50 + 2) / 3 = 17
    // each.
    c.uploads_per_size = static_cast<int>((chunks + n - 1) / n);
    return c;
}

namespace {

Server server_from(const std::map<std::string, std::string>& f) {
    auto get = [&](const char* k) {
        auto it = f.find(k);
        return it == f.end() ? std::string() : it->second;
    };
    // Values are given by position, so this order must match Server's own. A missing key becomes
    // an empty text.
    return {get("url"), get("lat"), get("lon"), get("name"), get("country"), get("cc"), get("sponsor"), get("id"),
            get("host")};
}

}  // namespace

std::vector<Server> parse_json_servers(const std::string& json) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an array
    // and so ends in the same Error as a wrong top-level type.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_array()) throw Error("the server directory is not a JSON list");
    std::vector<Server> out;
    for (const auto& e : j) {
        if (!e.is_object()) continue;
        std::map<std::string, std::string> f;
        for (const auto& [k, v] : e.items()) {
            if (v.is_string()) f[k] = v.get<std::string>();
            else if (v.is_number()) f[k] = v.dump();
        }
        out.push_back(server_from(f));
    }
    return out;
}

std::vector<Server> parse_xml_servers(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) throw Error("the server list is not XML");
    std::vector<Server> out;
    // XML without these elements gives an empty list rather than an error; Client::servers then
    // tries its next source.
    for (const auto& s : doc.child("settings").child("servers").children("server")) {
        std::map<std::string, std::string> f;
        for (const auto& a : s.attributes()) f[a.name()] = a.value();
        out.push_back(server_from(f));
    }
    return out;
}

}  // namespace speedtest
