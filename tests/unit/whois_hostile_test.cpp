// Replies written to hurt: over-long values, malformed JSON members, odd bytes,
// replies at the size caps, servers that point at this machine.
#include <address.h>
#include <client.h>
#include <fakes.h>
#include <rdap.h>
#include <whoistext.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <iostream>

namespace {

// Any field that holds no text, be it a date, a list or nothing, gives "" here, so "" alone does
// not tell an absent value from an empty one. The tests that need absence look for std::monostate
// instead.
std::string text_of(const whois::Record& r, const char* field) {
    const auto* t = std::get_if<std::string>(&r.at(field));
    return t ? *t : "";
}

// A field holding a single value counts as 0, not 1: only a real list has a size here.
size_t list_size(const whois::Record& r, const char* field) {
    const auto* l = std::get_if<std::vector<whois::Item>>(&r.at(field));
    return l ? l->size() : 0;
}

// Reported, never asserted: how long the readers take on the caps.
void report(const std::string& what, std::chrono::steady_clock::time_point since) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - since;
    std::cout << "[ time     ] " << what << ": " << took.count() << " s\n";
}

// IANA is set to a port that refuses, so the one server that can answer is the fake, registered
// for "org". Names under another ending would not reach it. allow_private has to be true because
// these addresses are on this machine, and the short timeouts keep a stuck exchange from holding
// up the run.
whois::Options loopback(const fakes::WhoisFake& server) {
    whois::Options o;
    o.iana = {"127.0.0.1", fakes::refused_port()};
    o.tld_servers = {{"org", *whois::parse_server(server.address())}};
    o.allow_private = true;
    o.connect_timeout = 2;
    o.total_timeout = 5;
    return o;
}

}  // namespace

TEST(HostileWhois, AnOverlongDateTailIsNoDateAndNoCrash) {
    // The nines follow straight on the seconds or on a blank, so each text starts as a good date
    // and goes wrong only in its tail. A reader that stopped after the part it knows would wrongly
    // accept both.
    const std::string tail(60000, '9');
    EXPECT_FALSE(whois::parse_date("2020-01-02T03:04:05" + tail));
    EXPECT_FALSE(whois::parse_date("02-Jan-2020 03:04:05 " + tail));
    // Nine digits of fraction are more than microseconds can hold, yet this is still a date: a
    // long fraction alone is no reason to refuse one.
    EXPECT_TRUE(whois::parse_date("2017-07-07T17:24:23.746123456+05:30"));

    // Through port 43: the record comes back, the date as the text it was.
    fakes::WhoisFake registry([&](const std::string&) {
        return "Domain Name: example.org\r\nCreation Date: 2020-01-02T03:04:05" + tail + "\r\n";
    });
    const auto r = whois::lookup_port43("example.org", loopback(registry));
    EXPECT_EQ("example.org", text_of(r, "domain_name"));
    // text_of gives "" for a parsed date, so this equality also shows that the field was left as
    // text, with its 60000 digits uncut.
    EXPECT_EQ("2020-01-02T03:04:05" + tail, text_of(r, "creation_date"));

    // Through RDAP: the event is skipped, the rest of the record stands.
    const nlohmann::json reply = {
        {"ldhName", "example.org"},
        {"events", {{{"eventAction", "registration"}, {"eventDate", "2020-01-02T03:04:05" + tail}}}}};
    const auto rdap = whois::rdap::map_reply(reply.dump());
    EXPECT_EQ("example.org", text_of(rdap, "domain_name"));
    // The two readers differ here: port 43 keeps an unreadable date as text, while RDAP leaves the
    // field empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rdap.at("creation_date")));
}

TEST(HostileWhois, RepliesAtTheCapsAreReadWithDuplicatesDroppedInFirstSeenOrder) {
    // Port 43: 1 MiB of distinct e-mail lines, each address also repeated once.
    std::string reply = "Domain Name: example.org\n";
    size_t distinct = 0;
    // Only holder0 comes back, once after every thousandth new address, and those repeats are not
    // counted in distinct. A reader that failed to drop them would return a longer list than
    // distinct says.
    while (reply.size() < (1u << 20) - 64) {
        const std::string line = "Registrant Email: holder" + std::to_string(distinct++) + "@example.org\n";
        reply += line;
        if (distinct % 1000 == 0) reply += "Registrant Email: holder0@example.org\n";
    }
    auto start = std::chrono::steady_clock::now();
    const auto r = whois::parse_reply(reply);
    report("port-43 reply of 1 MiB", start);
    // This must stop the test when it fails, since the next lines take the list out of the field
    // and read its first and last items.
    ASSERT_EQ(distinct, list_size(r, "emails"));
    const auto& emails = std::get<std::vector<whois::Item>>(r.at("emails"));
    EXPECT_EQ("holder0@example.org", std::get<std::string>(emails.front()));
    // The counter is raised after each use, so the highest number written is distinct - 1. Finding
    // it last, and holder0 first, shows that a repeat does not move an address.
    EXPECT_EQ("holder" + std::to_string(distinct - 1) + "@example.org", std::get<std::string>(emails.back()));

    // RDAP: 8 MiB of entities with distinct addresses, every tenth one a repeat.
    nlohmann::json entities = nlohmann::json::array();
    std::string body;
    size_t n = 0, unique = 0;
    // The address number stands still on each tenth pass. For n = 0 to 8 the loop writes contact0
    // to contact8, n = 9 writes contact0 again, and n = 10 goes on with contact9, so unique is 9
    // after ten entities.
    for (size_t bytes = 0; bytes < (8u << 20) - 256; ++n) {
        const std::string email = "contact" + std::to_string(n % 10 == 9 ? 0 : unique++) + "@example.org";
        nlohmann::json entity = {{"roles", {"abuse"}},
                                 {"vcardArray", {"vcard", {{"email", nlohmann::json::object(), "text", email}}}}};
        // The extra byte is the comma between array elements. With it the sum follows the size of
        // the final text, and the 256 bytes held back leave room for the wrapper and the last
        // entity.
        bytes += entity.dump().size() + 1;
        entities.push_back(std::move(entity));
    }
    body = nlohmann::json({{"ldhName", "example.org"}, {"entities", entities}}).dump();
    ASSERT_LE(body.size(), size_t(8) << 20);
    start = std::chrono::steady_clock::now();
    const auto rdap = whois::rdap::map_reply(body);
    report("RDAP reply of " + std::to_string(body.size() >> 20) + " MiB", start);
    EXPECT_EQ(unique, list_size(rdap, "emails"));
}

TEST(HostileWhois, MalformedRdapMembersFailTheServerInsteadOfThrowingJsonErrors) {
    // Each row is sound JSON with one member of the wrong type, so the parser itself accepts it
    // and the fault shows only when that member is read.
    const char* bad[] = {
        R"({"links":[{"rel":5,"type":"application/rdap+json","href":"https://x.example/"}]})",
        R"({"links":[{"rel":"related","type":["application/rdap+json"],"href":"https://x.example/"}]})",
        R"({"links":[{"rel":"related","type":"application/rdap+json","href":7}]})",
        R"({"links":{"rel":"related"}})",
        R"({"links":["https://x.example/"]})",
        R"({"ldhName":3})",
        R"({"port43":{}})",
        R"({"events":"yesterday"})",
        R"({"events":[{"eventAction":1,"eventDate":"2020-01-01"}]})",
        R"({"nameservers":[{"ldhName":false}]})",
        R"({"entities":[{"roles":"registrar"}]})",
        R"({"entities":[{"vcardArray":{"fn":"x"}}]})",
        R"({"entities":[{"entities":[7]}]})",
        R"({"country":["NO"]})",
    };
    for (const char* reply : bad) {
        // Both readers share one block, so a row passes when either of them throws Failure, and
        // related runs only if map_reply let the reply through. A JSON library exception escaping
        // instead would fail the row.
        EXPECT_THROW(
            {
                (void)whois::rdap::map_reply(reply);
                (void)whois::rdap::related(reply);
            },
            whois::rdap::Failure)
            << reply;
    }
    // Null is absence, not a malformed member.
    EXPECT_NO_THROW(whois::rdap::map_reply(R"({"ldhName":null,"links":[{"rel":null}]})"));
    EXPECT_FALSE(whois::rdap::related(R"({"links":[{"rel":"related","type":"application/rdap+json","href":null}]})"));
}

TEST(HostileWhois, PrivateAddressesInEveryForm) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},        {"127.255.0.9", true},     {"10.1.2.3", true},        {"172.16.0.1", true},
        {"172.31.255.255", true},   {"192.168.1.1", true},     {"169.254.169.254", true}, {"100.64.0.1", true},
        {"100.127.255.255", true},  {"0.0.0.0", true},         {"0.1.2.3", true},         {"224.0.0.1", true},
        {"255.255.255.255", true},  {"192.0.0.8", true},       {"::", true},              {"::1", true},
        {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", true}, {"::ffff:100.64.1.1", true}, {"::127.0.0.1", true},
        {"fe80::1", true},          {"fc00::1", true},         {"fd12:3456::1", true},    {"ff02::1", true},
        {"fec0::1", true},          {"64:ff9b::7f00:1", true}, {"2002:7f00:1::1", true},  {"2002:c0a8:101::1", true},
        {"8.8.8.8", false},         {"1.1.1.1", false},        {"100.63.255.255", false}, {"100.128.0.0", false},
        {"172.32.0.1", false},      {"192.169.0.1", false},    {"::ffff:8.8.8.8", false}, {"2001:4860:4860::8888", false},
        {"2002:808:808::1", false}, {"64:ff9b::808:808", false},
    };
    for (const auto& [text, is_private] : cases) {
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        const sockaddr* sa = nullptr;
        // IPv4 is tried first, as inet_pton refuses any text with colons for AF_INET. The family
        // must be set by hand, because inet_pton fills in the address alone and the family tells
        // what kind of address the pointer leads to.
        if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            sa = reinterpret_cast<const sockaddr*>(&v4);
        } else {
            ASSERT_EQ(1, inet_pton(AF_INET6, text, &v6.sin6_addr)) << text;
            v6.sin6_family = AF_INET6;
            sa = reinterpret_cast<const sockaddr*>(&v6);
        }
        EXPECT_EQ(is_private, http::private_address(sa)) << text;
    }
}

TEST(HostileWhois, PortFortyThreeRepliesThatAreNotStrictUtf8AreReadAsLatin1) {
    // Latin-1 turns each high byte into a character of its own: E9 becomes C3 A9, and C0 AF
    // becomes C3 80 C2 AF. The literals are split before "B" because a hex escape would otherwise
    // take that letter as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"A\xC0\xAF" "B", "A\xC3\x80\xC2\xAF" "B"},               // overlong "/"
        {"A\xF5\x80\x80\x80", "A\xC3\xB5\xC2\x80\xC2\x80\xC2\x80"},  // lead byte past U+10FFFF
        {"A\xED\xA0\x80", "A\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                              // UTF-8 stays as it is
        {"Caf\xE9", "Caf\xC3\xA9"},
    };
    for (const auto& [sent, read] : cases) {
        fakes::WhoisFake server([&](const std::string&) { return "Registrant Name: " + sent + "\r\n"; });
        EXPECT_EQ("Registrant Name: " + read + "\r\n", whois::ask(*whois::parse_server(server.address()), "x\r\n",
                                                                  loopback(server)));
    }
}

TEST(HostileWhois, ListItemsEscapeC0AndC1Controls) {
    const std::vector<whois::Item> items = {std::string("a\xC2\x85" "b"), std::string("c\x1b" "d\xC2\x9F"),
                                            std::string("nbsp\xC2\xA0" "e\xC3\xA9")};
    EXPECT_EQ("['a\\x85b', 'c\\x1bd\\x9f', 'nbsp\xC2\xA0" "e\xC3\xA9']", tools::whois::value(whois::Value(items)));
}
