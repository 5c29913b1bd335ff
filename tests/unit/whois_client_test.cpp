/*
 * Tests a port-43 whois client against fake servers on loopback and against replies read from
 * fixture files. The pure functions come first: reading a server name, wording a query, finding
 * the referral in a reply. The lookup tests then chain fakes, where the text one fake returns
 * carries the address of the next, so one lookup walks from server to server and the queries each
 * fake recorded show who was asked. An address must be known before the lookup that makes another
 * fake name it. The last test parses replies without a server.
 */
#include <client.h>
#include <fakes.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace {

// Ends in a slash because file names are appended to it as they stand.
const std::string fixtures = TESSIVO_FIXTURES "/whois/";

// A file that cannot be opened gives an empty string, not an error, so a test that could pass on
// empty text has to check for it.
std::string fixture(const std::string& name) {
    std::ifstream in(fixtures + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes the first occurrence only. Text without from comes back as it was, with no sign that
// nothing happened.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

whois::Options loopback(const fakes::WhoisFake& iana) {
    whois::Options o;
    o.iana = *whois::parse_server(iana.address());
    o.allow_private = true;  // every fake lives on 127.0.0.1
    o.any_referral_port = true;  // on a port of its own
    o.connect_timeout = 2;
    o.total_timeout = 3;
    return o;
}

// Empty text stands for an unset field and also for one that holds a date or a list, so a
// comparison with "" does not tell these apart.
std::string text_of(const whois::Record& r, const char* field) {
    const auto* t = std::get_if<std::string>(&r.at(field));
    return t ? *t : "";
}

}  // namespace

TEST(WhoisServers, HostsPortsAndWhatIsNoHost) {
    using whois::Server;
    // Port 43 is filled in when none is given, and scheme, closing slash, outer spaces and upper
    // case are dropped. No server results from a web address, inner spaces, a word without a dot
    // or a port above 65535.
    const std::pair<const char*, std::optional<Server>> cases[] = {
        {"whois.markmonitor.com", Server{"whois.markmonitor.com", 43}},
        {"whois://whois.ripe.net:43", Server{"whois.ripe.net", 43}},
        {"whois://whois.apnic.net/", Server{"whois.apnic.net", 43}},
        {"rwhois://rwhois.servernap.net:4321", Server{"rwhois.servernap.net", 4321}},
        {" WHOIS.Example.COM ", Server{"whois.example.com", 43}},
        {"127.0.0.1:4343", Server{"127.0.0.1", 4343}},
        {"https://www.example.com/whois", std::nullopt},
        {"whois example com", std::nullopt},
        {"", std::nullopt},
        {"whois.example.com:99999", std::nullopt},
        {"localhost-free-name", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(want, whois::parse_server(text)) << text;

    // The wording depends on the server and on the name: this server gets the prefix for
    // google.com but the bare name for google.co.uk.
    EXPECT_EQ("domain google.com\r\n", whois::query_text("whois.verisign-grs.com", "google.com"));
    EXPECT_EQ("google.co.uk\r\n", whois::query_text("whois.verisign-grs.com", "google.co.uk"));
    EXPECT_EQ("-T dn,ace google.de\r\n", whois::query_text("whois.denic.de", "google.de"));
    EXPECT_EQ("google.jp/e\r\n", whois::query_text("whois.jprs.jp", "google.jp"));
    EXPECT_EQ("n + 8.8.8.8\r\n", whois::query_text("whois.arin.net", "8.8.8.8"));
    EXPECT_EQ("example.org\r\n", whois::query_text("whois.pir.org", "example.org"));
}

TEST(WhoisServers, EveryReferralFixtureYieldsItsServer) {
    std::ifstream in(fixtures + "sources.json");
    const auto sources = nlohmann::json::parse(in);
    int seen = 0;
    for (const auto& [file, source] : sources.items()) {
        if (source["kind"] != "referral") continue;
        ++seen;
        const auto got = whois::referral(fixture(file));
        // A null referral marks a reply that must yield no server at all.
        if (source["referral"].is_null()) {
            EXPECT_FALSE(got) << file << " → " << got->text();
        } else {
            ASSERT_TRUE(got) << file;
            EXPECT_EQ(source["referral"]["host"].get<std::string>(), got->host) << file;
            EXPECT_EQ(source["referral"]["port"].get<int>(), got->port) << file;
        }
    }
    // Without this count the test would pass if the loop found no referral entries to check.
    EXPECT_EQ(7, seen);
    EXPECT_EQ(std::optional<whois::Server>(whois::Server{"whois.nic.live", 43}),
              whois::referral("% IANA WHOIS server\nrefer:        whois.nic.live\n\ndomain:       LIVE\nwhois:        whois.nic.live\n"));
}

TEST(WhoisLookup, IanaThenTheRegistryThenTheRegistrar) {
    fakes::WhoisFake registrar([](const std::string&) { return fixture("whois.markmonitor.com/status_registered.txt"); });
    fakes::WhoisFake registry([&](const std::string&) {
        // The recorded reply names a public server; putting the fake's address in its place keeps
        // the lookup on this machine.
        return replaced(fixture("whois.verisign-grs.com/com_status_registered.txt"), "whois.markmonitor.com",
                        registrar.address());
    });
    fakes::WhoisFake iana([&](const std::string&) { return "% IANA WHOIS server\nrefer:        " + registry.address() + "\n"; });
    // The closing dot is dropped before sending, as the queries below show.
    const auto r = whois::lookup_port43("google.com.", loopback(iana));
    EXPECT_EQ(std::vector<std::string>{"google.com\r\n"}, iana.queries());
    EXPECT_EQ(std::vector<std::string>{"google.com\r\n"}, registry.queries());
    EXPECT_EQ(1u, registrar.queries().size());
    EXPECT_EQ("google.com", text_of(r, "domain_name"));
    EXPECT_EQ("MarkMonitor Inc.", text_of(r, "registrar"));  // the registry's, first
    EXPECT_EQ("Dns Admin", text_of(r, "name"));              // only the registrar has the registrant
    EXPECT_EQ("Mountain View", text_of(r, "city"));
    EXPECT_TRUE(std::holds_alternative<whois::DateTime>(r.at("creation_date")));
}

TEST(WhoisLookup, ReferralsEndAtLoopsDeadServersAndTheHopLimit) {
    // Two registries that refer to each other: each is asked once.
    std::string b_address;
    fakes::WhoisFake a([&](const std::string&) {
        return "Domain Name: LOOP.COM\nRegistrar: A\nRegistrar WHOIS Server: " + b_address + "\n";
    });
    fakes::WhoisFake b([&](const std::string&) {
        return "Domain Name: LOOP.COM\nRegistrar: B\nRegistrar WHOIS Server: " + a.address() + "\n";
    });
    // The lambda of a holds b_address by reference, so it can be filled in once b exists, as long
    // as no query has arrived yet.
    b_address = b.address();
    fakes::WhoisFake iana([&](const std::string&) { return "refer: " + a.address() + "\n"; });
    auto r = whois::lookup_port43("loop.com", loopback(iana));
    EXPECT_EQ(1u, a.queries().size());
    EXPECT_EQ(1u, b.queries().size());
    // a was asked before b, and a later record does not replace a value that is already there.
    EXPECT_EQ("A", text_of(r, "registrar"));

    // A registrar that does not answer: the registry's record stands.
    fakes::WhoisFake lonely([](const std::string&) {
        return "Domain Name: ALONE.COM\nRegistrar: Registry Says\nRegistrar WHOIS Server: 127.0.0.1:" +
               std::to_string(fakes::refused_port()) + "\n";
    });
    fakes::WhoisFake iana2([&](const std::string&) { return "refer: " + lonely.address() + "\n"; });
    r = whois::lookup_port43("alone.com", loopback(iana2));
    EXPECT_EQ("Registry Says", text_of(r, "registrar"));

    // A query with a space is never referred on, not even by IANA.
    EXPECT_THROW(whois::lookup_port43("loop.com extra", loopback(iana)), whois::Error);
    // The one query is still that of the first lookup.
    EXPECT_EQ(1u, a.queries().size());
}

TEST(WhoisLookup, FailuresAreErrors) {
    fakes::WhoisFake iana_without_answer([](const std::string&) { return std::string("% no referral here\n"); });
    EXPECT_THROW(whois::lookup_port43("nowhere.zz", loopback(iana_without_answer)), whois::Error);

    fakes::SilentServer silent;
    auto o = loopback(iana_without_answer);
    o.iana = {"127.0.0.1", silent.port()};
    // Shortens the wait for a server that never replies from the 3 that loopback sets.
    o.total_timeout = 1;
    EXPECT_THROW(whois::lookup_port43("x.zz", o), whois::Error);

    // A reply over the size limit is no record, and a Latin-1 one within it comes back as UTF-8.
    fakes::WhoisFake huge([](const std::string&) { return "refer: nowhere\n" + std::string(3 << 20, '\xff'); });
    o.iana = *whois::parse_server(huge.address());
    // The 3 MiB reply has to arrive within this limit, above all for the call below that must
    // succeed.
    o.total_timeout = 5;
    EXPECT_THROW(whois::lookup_port43("x.zz", o), whois::Error);
    EXPECT_THROW(whois::ask(o.iana, "x\r\n", o), whois::Error);
    o.max_reply = 4 << 20;
    const std::string whole = whois::ask(o.iana, "x\r\n", o);
    // The byte ff is U+00FF in Latin-1, which UTF-8 writes as the two bytes c3 bf.
    EXPECT_EQ(0u, whole.find("refer: nowhere\n\xc3\xbf"));
    // The 15 ASCII bytes of the first line stay as they are and the 3 MiB of ff double to 6 MiB.
    // That is more than the 4 MiB allowed, so max_reply counts the bytes received, not the
    // converted text.
    EXPECT_EQ(15u + (6u << 20), whole.size());
    // The cases below go on using o, so the raised limit is taken back.
    o.max_reply = whois::Options{}.max_reply;

    // Control characters never reach a server.
    fakes::WhoisFake watched([](const std::string&) { return std::string("refer: nowhere\n"); });
    o.iana = *whois::parse_server(watched.address());
    // The explicit length 7 keeps the NUL byte; without it the string would end after x.
    for (const std::string& bad : {std::string("google.com\r\nhelp"), std::string("a\nb.com"), std::string("x\0y.com", 7)})
        EXPECT_THROW(whois::lookup_port43(bad, o), whois::Error);
    // watched takes IANA's place, so an empty list means the names were rejected before anything
    // was sent to it.
    EXPECT_TRUE(watched.queries().empty());

    // Here the first server is the one that refuses, so there is no earlier record to fall back on
    // as there was with the registrar.
    o.iana = {"127.0.0.1", fakes::refused_port()};
    EXPECT_THROW(whois::lookup_port43("x.zz", o), whois::Error);

    // Loopback is refused unless allowed: a referral cannot be turned against this machine.
    fakes::WhoisFake registry([](const std::string&) { return fixture("whois.pir.org/org_status_registered.txt"); });
    auto guarded = loopback(iana_without_answer);
    guarded.allow_private = false;
    // Keyed by the last label without its dot. The entry names the registry directly, so the
    // loopback rule has to hold for configured servers and not just for referrals.
    guarded.tld_servers = {{"org", *whois::parse_server(registry.address())}};
    EXPECT_THROW(whois::lookup_port43("google.org", guarded), whois::Error);
    EXPECT_TRUE(registry.queries().empty());

    // A reply cut off by a reset is a failure of that server, not a shorter record.
    fakes::WhoisFake cut_off([](const std::string&) {
        const std::string whole = fixture("whois.pir.org/org_status_registered.txt");
        return whole.substr(0, whole.size() / 2);
    });
    // With reset set, the fake ends its reply with a connection reset. The flag stays on for the
    // direct lookup and the one through IANA, then goes off to show that the half reply alone is
    // no error.
    cut_off.reset = true;
    auto o3 = loopback(iana_without_answer);
    o3.tld_servers = {{"org", *whois::parse_server(cut_off.address())}};
    EXPECT_THROW(whois::lookup_port43("google.org", o3), whois::Error);
    fakes::WhoisFake refers_to_cut_off([&](const std::string&) { return "refer: " + cut_off.address() + "\n"; });
    EXPECT_THROW(whois::lookup_port43("google.zz", loopback(refers_to_cut_off)), whois::Error);  // by way of IANA
    cut_off.reset = false;
    EXPECT_NO_THROW(whois::lookup_port43("google.org", o3));  // the same reply, closed in order

    // A throttled registry is a failure, not an empty record.
    fakes::WhoisFake throttled([](const std::string&) { return fixture("whois.denic.de/de_response_throttled.txt"); });
    auto o2 = loopback(iana_without_answer);
    o2.tld_servers = {{"de", *whois::parse_server(throttled.address())}};
    // EXPECT_THROW also accepts types derived from the one named, so this leaves open which of
    // them reports the refusal.
    EXPECT_THROW(whois::lookup_port43("google.de", o2), std::runtime_error);
}

TEST(WhoisLookup, ReferralsGoOnlyToTheWhoisPorts) {
    // A server on a port of its own (as a mail server would be) that a registry names.
    fakes::WhoisFake elsewhere([](const std::string&) { return std::string("Registrar: Somewhere Else\r\n"); });
    fakes::WhoisFake registry([&](const std::string&) {
        return "Domain Name: PORTS.ZZ\r\nRegistrar WHOIS Server: " + elsewhere.address() + "\r\n";
    });
    fakes::WhoisFake iana([](const std::string&) { return std::string("% no referral here\n"); });
    auto o = loopback(iana);
    o.tld_servers = {{"zz", *whois::parse_server(registry.address())}};
    // The registry is on a port of its own too and is still asked, because it comes from
    // tld_servers. The port rule concerns servers named in a reply.
    o.any_referral_port = false;
    auto r = whois::lookup_port43("ports.zz", o);
    EXPECT_EQ("ports.zz", text_of(r, "domain_name"));  // the registry's record stands
    // The registry's reply has no registrar, so text here could only have come from the server it
    // refers to.
    EXPECT_EQ("", text_of(r, "registrar"));
    EXPECT_TRUE(elsewhere.queries().empty());
    // The same referral where any port is let through (the fakes' setting) is followed.
    o.any_referral_port = true;
    r = whois::lookup_port43("ports.zz", o);
    EXPECT_EQ("Somewhere Else", text_of(r, "registrar"));
    // One query after two lookups: the first never reached this server.
    EXPECT_EQ(1u, elsewhere.queries().size());
}

TEST(WhoisReplies, RefusalsCountOnlyWhereTheRegistriesPutThem) {
    // Throttle and outage replies, as the servers sent them.
    for (const char* file : {"whois.nic.uk/uk_response_throttled.txt", "whois.denic.de/de_response_throttled.txt",
                             "whois.verisign-grs.com/response_unavailable.txt"}) {
        const std::string reply = fixture(file);
        // A missing fixture reads as empty text, which would otherwise show up as a puzzling parse
        // result.
        ASSERT_FALSE(reply.empty()) << file;
        EXPECT_THROW(whois::parse_reply(reply), whois::Refused) << file;
        // Still a refusal when more follows it.
        EXPECT_THROW(whois::parse_reply(reply + fixture("whois.nic.uk/uk_status_registered.txt")), whois::Refused)
            << file;
    }
    // Real records whose legal notice speaks of a query quota (Nominet's notice,
    // with its "query rate" so worded): records, not refusals.
    const std::string from = "exceeding query rate or volume", to = "exceeding the query quota or volume";
    const std::string registered = fixture("whois.nic.uk/uk_status_registered.txt");
    const std::string with_quota = replaced(registered, from, to);
    // replaced is silent when the phrase is not found, so this proves that the notice was reworded
    // and the checks below do not run on the unchanged reply.
    ASSERT_NE(registered, with_quota);
    const auto r = whois::parse_reply(with_quota);
    EXPECT_EQ("Google Inc.", text_of(r, "name"));
    // Rewording the notice must not alter what is read from the rest of the reply.
    EXPECT_EQ(text_of(whois::parse_reply(registered), "registrar"), text_of(r, "registrar"));
    const std::string available = replaced(fixture("whois.nic.uk/uk_status_available.txt"), from, to);
    ASSERT_NE(std::string::npos, available.find("query quota"));
    // A name that is not registered gives a record with every field unset, domain_name included,
    // and no exception.
    const auto none = whois::parse_reply(available);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(),
                            [](const auto& f) { return std::holds_alternative<std::monostate>(f.second); }));
}
