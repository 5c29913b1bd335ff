// Real port-43 replies (shared fixtures) read into the sixteen fields.
#include <parse.h>
#include <whoistext.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 7f have where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// ISO 8601 as expected.json writes it; the offset only when the value has one.
std::string iso(const whois::DateTime& d, bool with_offset) {
    std::string t = tools::whois::date(d);
    t[10] = 'T';
    if (!with_offset && d.offset_minutes) t = t.substr(0, t.size() - 6);
    return t;
}

// Why the parsed value differs from the expectation, or "" when it matches.
std::string mismatch(const std::string& field, const whois::Value& got, const nlohmann::json& want) {
    if (want.is_array()) {
        const auto* list = std::get_if<std::vector<whois::Item>>(&got);
        if (!list) return "not a list: " + tools::whois::value(got);
        std::vector<std::string> have;
        for (const auto& i : *list) have.push_back(lower(std::get<std::string>(i)));
        std::vector<std::string> expected;
        for (const auto& w : want) expected.push_back(lower(w.get<std::string>()));
        return have == expected ? "" : "got " + tools::whois::value(got);
    }
    const std::string w = want.get<std::string>();
    if (const auto* d = std::get_if<whois::DateTime>(&got)) {
        const bool want_offset = w.size() > 19 && (w[19] == '+' || w[19] == '-' || w.back() == 'Z');
        std::string expected = w;
        if (!want_offset && d->offset_minutes && expected.size() == 19) return iso(*d, false) == expected ? "" : "got " + iso(*d, false);
        return iso(*d, want_offset) == expected ? "" : "got " + iso(*d, true);
    }
    const auto* t = std::get_if<std::string>(&got);
    if (!t) return "nothing";
    const bool fold = field == "domain_name";
    return (fold ? lower(*t) == lower(w) : *t == w) ? "" : "got '" + *t + "'";
}

}  // namespace

TEST(WhoisReplies, EveryFixtureReadsAsExpected) {
    const std::string dir = TESSIVO_FIXTURES "/whois/";
    const auto expected = nlohmann::json::parse(read_file(dir + "expected.json"));
    const auto sources = nlohmann::json::parse(read_file(dir + "sources.json"));
    ASSERT_EQ(58u, expected.size());
    int checked = 0;
    for (const auto& [file, fields] : expected.items()) {
        const std::string kind = sources[file]["kind"];
        const std::string reply = read_file(dir + file);
        ASSERT_FALSE(reply.empty()) << file;
        if (kind == "throttled" || kind == "unavailable") {
            EXPECT_THROW(whois::parse_reply(reply), whois::Refused) << file;
            continue;
        }
        const whois::Record r = whois::parse_reply(reply);
        for (const auto& [field, want] : fields.items()) {
            ++checked;
            const std::string why = mismatch(field, r.at(field), want);
            EXPECT_EQ("", why) << file << " " << field << " (want " << want.dump() << ")";
        }
        if (kind == "available") {
            for (const char* f : whois::field_names) {
                if (std::string(f) == "domain_name") continue;
                EXPECT_TRUE(std::holds_alternative<std::monostate>(r.at(f)))
                    << file << " " << f << ": " << tools::whois::value(r.at(f));
            }
        }
    }
    EXPECT_GE(checked, 250);  // the fixtures state 261 values
}
