#include "trusting.h"

#include <fakes.h>
#include <lookup.h>
#include <utf8.h>
#include <whoistext.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

const std::string rdap_dir = TESSIVO_FIXTURES "/rdap/";

// A file that cannot be opened reads as empty text, not as an error, so a missing fixture shows up
// only in what the caller does with it.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A field of another type gives "" too, so comparing with a non-empty text also checks that the
// field holds text.
std::string text_of(const whois::Record& r, const char* field) {
    const auto* t = std::get_if<std::string>(&r.at(field));
    return t ? *t : "";
}

// An RDAP service and IANA's bootstrap on one HTTPS fake.
class RdapFake : public fakes::HttpFake {
public:
    // The handlers keep a pointer to this object, so it has to stay where it was built for as long
    // as the server runs. They are all registered before start().
    RdapFake() : HttpFake(&fakes::test_ca()) {
        server().Get("/bootstrap/dns.json", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The request is recorded before the refusal, so a failed fetch still counts. Only the
            // bootstrap goes down: the registry and registrar paths keep answering, which lets a
            // cached bootstrap carry a lookup through.
            if (down) {
                res.status = 503;
                return;
            }
            // For com and net a plain http address comes first and leads to a port where no reply
            // is expected, so a lookup succeeds only by choosing the https one after it. There is
            // no entry for uk or zz, which the tests of a missing service rely on.
            res.set_content(R"({"services":[[["com","net"],["http://127.0.0.1:1/insecure/",")" + base_url() +
                                R"(/verisign/"]],[["no"],[")" + base_url() + R"(/norid/"]]]})",
                            "application/json");
        });
        server().Get(R"(/verisign/domain/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The number in "rel" makes the whole RDAP reply a failure, although its name is
            // readable. This is the case that has to fall back to port 43.
            if (req.matches[1] == "rel-five.com") {  // a thin-registry reply with one malformed link
                res.set_content(R"({"objectClassName":"domain","ldhName":"REL-FIVE.COM",
                    "links":[{"value":"x","rel":5,"href":"https://127.0.0.1:1/","type":"application/rdap+json"}]})",
                                "application/rdap+json");
                return;
            }
            // Any other name is answered as not registered, which a lookup reports as an empty
            // record and not as an error.
            if (req.matches[1] != "google.com") {
                res.status = 404;
                return;
            }
            std::string body = read(rdap_dir + "domain/rdap.verisign.com/google.com.json");
            const std::string from = "https://rdap.markmonitor.com/rdap/domain/GOOGLE.COM";
            // Every mention of the registrar's address is turned to this fake, so the second step
            // never leaves the machine. The loop ends because the new text does not contain the
            // old one.
            for (size_t at; (at = body.find(from)) != std::string::npos;)
                body.replace(at, from.size(), base_url() + "/registrar/google.com");
            res.set_content(body, "application/rdap+json");
        });
        server().Get("/registrar/google.com", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The name is in small letters here and in capitals at the registry, so a test can
            // tell whose value won. The street is a list of two lines, of which the record keeps
            // the first.
            res.set_content(R"({"objectClassName":"domain","ldhName":"google.com","port43":"whois.markmonitor.com",
                "entities":[{"objectClassName":"entity","roles":["registrant"],"vcardArray":["vcard",[["version",{},"text","4.0"],
                ["fn",{},"text","Domain Administrator"],["org",{},"text","Google LLC"],
                ["adr",{},"text",["","",["1600 Amphitheatre Parkway","Building 1"],"Mountain View","CA","94043","US"]],
                ["email",{},"text","dns-admin@google.com"]]]}]})",
                            "application/rdap+json");
        });
        start();
    }
    // Atomic because the test sets it while the server's own threads read it.
    std::atomic<bool> down{false};
};

// RDAP through the fake, with a bootstrap cache in a fresh folder.
whois::rdap::Config cached_config(const RdapFake& fake) {
    whois::rdap::Config c;
    c.bootstrap_base = fake.base_url() + "/bootstrap/";
    c.cache_dir = fakes::make_temp_dir("tessivo-rdap-cache");
    c.http = trusting();
    c.allow_private = true;  // every fake lives on 127.0.0.1
    return c;
}

}  // namespace

TEST(RdapBootstrap, LongestMatchAndHttpsFirst) {
    const std::string dns = read(rdap_dir + "bootstrap/dns.json");
    EXPECT_EQ("https://rdap.verisign.com/com/v1/", whois::rdap::base_for_domain(dns, "GOOGLE.com"));
    EXPECT_EQ("https://rdap.norid.no/", whois::rdap::base_for_domain(dns, "norway.no"));
    EXPECT_FALSE(whois::rdap::base_for_domain(dns, "example.invalidtld"));
    // "notcom" ends in the letters of "com" but is a label of its own, so a plain comparison of
    // endings would wrongly find a service.
    EXPECT_FALSE(whois::rdap::base_for_domain(dns, "notcom"));  // whole labels only
    const std::string v4 = read(rdap_dir + "bootstrap/ipv4.json");
    const std::string v6 = read(rdap_dir + "bootstrap/ipv6.json");
    EXPECT_EQ("https://rdap.apnic.net/", whois::rdap::base_for_ip(v4, "1.1.1.1"));
    // 130.0.0.0/8 is ARIN's in the bootstrap; ARIN's server redirects to RIPE for this network.
    EXPECT_EQ("https://rdap.arin.net/registry/", whois::rdap::base_for_ip(v4, "130.59.31.80"));
    EXPECT_EQ("https://rdap.arin.net/registry/", whois::rdap::base_for_ip(v6, "2001:4860:4860::8888"));
    EXPECT_FALSE(whois::rdap::base_for_ip(v4, "not an address"));
    // An unreadable bootstrap gives no base here, the same as an unknown ending. The lookup itself
    // has to keep the two apart, as the cache test below shows.
    EXPECT_FALSE(whois::rdap::base_for_domain("garbage", "google.com"));
}

TEST(RdapReplies, EveryFixtureMapsAsExpected) {
    const auto expected = nlohmann::json::parse(read(rdap_dir + "expected.json"));
    for (const auto& [file, fields] : expected.items()) {
        const whois::Record r = whois::rdap::map_reply(read(rdap_dir + file));
        for (const auto& [field, want] : fields.items()) {
            const auto& got = r.at(field);
            if (want.is_array()) {
                std::vector<whois::Item> items;
                for (const auto& w : want) items.emplace_back(w.get<std::string>());
                EXPECT_EQ(whois::Value(items), got) << file << " " << field;
            } else if (const auto* d = std::get_if<whois::DateTime>(&got)) {
                std::string iso = tools::whois::date(*d);
                iso[10] = 'T';
                EXPECT_EQ(want.get<std::string>(), iso) << file << " " << field;
            } else {
                EXPECT_EQ(want.get<std::string>(), text_of(r, field.c_str())) << file << " " << field;
            }
        }
    }
    // The ARIN network reply keeps its -05:00 offsets and names its port-43 server.
    const auto arin = whois::rdap::map_reply(read(rdap_dir + "ip/rdap.arin.net/2001-4860-4860--8888.json"));
    EXPECT_EQ("whois.arin.net", text_of(arin, "whois_server"));
    const auto* created = std::get_if<whois::DateTime>(&arin.at("creation_date"));
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(-300, created->offset_minutes);
    EXPECT_THROW(whois::rdap::map_reply("<html>"), whois::rdap::Failure);
}

TEST(RdapLookup, RegistryThenRegistrarThroughTheBootstrapWithACache) {
    RdapFake fake;
    whois::rdap::Config c = cached_config(fake);
    const auto r = whois::rdap::lookup("google.com", c);
    // The registry's spelling stays: the registrar's "google.com" does not replace a field that is
    // already filled.
    EXPECT_EQ("GOOGLE.COM", text_of(r, "domain_name"));
    EXPECT_EQ("MarkMonitor Inc.", text_of(r, "registrar"));
    EXPECT_EQ("Domain Administrator", text_of(r, "name"));  // from the registrar's RDAP
    EXPECT_EQ("Google LLC", text_of(r, "org"));
    EXPECT_EQ("1600 Amphitheatre Parkway", text_of(r, "address"));
    EXPECT_EQ("94043", text_of(r, "zipcode"));
    EXPECT_EQ("whois.markmonitor.com", text_of(r, "whois_server"));
    EXPECT_TRUE(std::filesystem::exists(utf8::to_path(c.cache_dir + "/dns.json")));

    // Not registered: an empty record. The bootstrap now comes from the cache.
    fake.down = true;
    const auto none = whois::rdap::lookup("nosuchname.com", c);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(),
                            [](const auto& f) { return std::holds_alternative<std::monostate>(f.second); }));
    // The bootstrap was read and has no entry for zz, which is reported apart from a bootstrap
    // that could not be had.
    EXPECT_THROW(whois::rdap::lookup("example.zz", c), whois::rdap::NoService);
    std::filesystem::remove_all(c.cache_dir);

    // No cache and no bootstrap: a failure, which sends the lookup to port 43.
    c.cache_dir.clear();
    EXPECT_THROW(whois::rdap::lookup("google.com", c), whois::rdap::Failure);
}

TEST(RdapLookup, ACacheCutShortIsNotTrustedAndIsWrittenWhole) {
    RdapFake fake;
    whois::rdap::Config c = cached_config(fake);
    ASSERT_NO_THROW(whois::rdap::lookup("google.com", c));
    const std::string cached = c.cache_dir + "/dns.json";
    const std::string whole = read(cached);
    ASSERT_TRUE(nlohmann::json::accept(whole));
    // A leftover .tmp file would mean that the write was not brought to its end.
    EXPECT_FALSE(std::filesystem::exists(cached + ".tmp"));
    // Cut short (fresh, so once it would have been read back for a week): no
    // service would be found in it. It is fetched again, and replaced.
    for (const std::string& cut : {whole.substr(0, whole.size() / 2), std::string(), std::string(R"({"services":5})")}) {
        { std::ofstream(cached, std::ios::binary | std::ios::trunc) << cut; }
        // Three damaged forms are tried: half the file, an empty one, and valid JSON whose
        // "services" is a number. The last shows that being parseable is not enough. A cache
        // wrongly accepted would save the bootstrap request and give 2 instead of 3.
        const size_t before = fake.request_count();
        EXPECT_EQ("GOOGLE.COM", text_of(whois::rdap::lookup("google.com", c), "domain_name"));
        EXPECT_EQ(before + 3, fake.request_count());  // bootstrap, registry, registrar
        EXPECT_EQ(whole, read(cached));
    }
    // Cut short and the bootstrap down: a failure (port 43 takes over), never "no service".
    { std::ofstream(cached, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2); }
    fake.down = true;
    EXPECT_THROW(whois::rdap::lookup("google.com", c), whois::rdap::Failure);
    std::filesystem::remove_all(c.cache_dir);
}

TEST(RdapLookup, PortFortyThreeWhereRdapHasNoService) {
    RdapFake fake;
    // The fake gives the same reply whatever is asked, so the query count is what proves it was
    // used.
    fakes::WhoisFake registry([](const std::string&) { return read(TESSIVO_FIXTURES "/whois/whois.nic.uk/uk_status_registered.txt"); });
    whois::LookupConfig c;
    c.rdap.bootstrap_base = fake.base_url() + "/bootstrap/";
    c.rdap.http = trusting();
    c.rdap.allow_private = true;
    c.port43.allow_private = true;
    // The server is chosen by the last label, so google.co.uk goes to the one listed for "uk".
    c.port43.tld_servers = {{"uk", *whois::parse_server(registry.address())}};
    const auto r = whois::lookup("google.co.uk", c);
    EXPECT_EQ(1u, registry.queries().size());
    EXPECT_EQ("Google Inc.", text_of(r, "name"));
}

TEST(RdapLookup, AMalformedReplyOrAPrivateServerFallsBackToPortFortyThree) {
    RdapFake fake;
    fakes::WhoisFake registry([](const std::string&) {
        // The registrar named here appears in no RDAP reply of the fake, so finding it in the
        // record proves that port 43 supplied it.
        return std::string("Domain Name: REL-FIVE.COM\r\nRegistrar: Port Forty-Three Inc.\r\n");
    });
    whois::LookupConfig c;
    c.rdap.bootstrap_base = fake.base_url() + "/bootstrap/";
    c.rdap.http = trusting();
    c.rdap.allow_private = true;
    c.port43.allow_private = true;
    c.port43.tld_servers = {{"com", *whois::parse_server(registry.address())}};
    auto r = whois::lookup("rel-five.com", c);
    EXPECT_EQ(1u, registry.queries().size());
    EXPECT_EQ("Port Forty-Three Inc.", text_of(r, "registrar"));

    // Guarded, RDAP reaches no server on this machine: not even the bootstrap is asked.
    c.rdap.allow_private = false;
    const size_t asked = fake.request_count();
    EXPECT_THROW(whois::rdap::lookup("google.com", c.rdap), whois::rdap::Failure);
    // An unchanged count means the address was turned down before any request was sent, not after
    // a reply.
    EXPECT_EQ(asked, fake.request_count());
    r = whois::lookup("rel-five.com", c);
    EXPECT_EQ(2u, registry.queries().size());
    EXPECT_EQ("Port Forty-Three Inc.", text_of(r, "registrar"));
}

// The same name is asked for on every system: "ß" is not "ss" (another registration).
TEST(WhoisQueries, InternationalNamesTakeTheirNonTransitionalForm) {
    // Full-width letters fold to plain ones and the ideographic full stop separates labels like a
    // dot, so both spellings of "faß" end in the same ASCII name.
    const std::pair<const char*, const char*> cases[] = {
        {"faß.de", "xn--fa-hia.de"},
        {"Bücher.DE", "xn--bcher-kva.de"},
        {"ｆａß.de", "xn--fa-hia.de"},
        {"παράδειγμα.δοκιμή", "xn--hxajbheg2az3al.xn--jxalpdlp"},
        {"日本語。jp", "xn--wgv71a119e.jp"},
    };
    for (const auto& [name, ascii] : cases) EXPECT_EQ(ascii, whois::normalise(name)) << name;
    // A blank inside a label, a hyphen at its start or end, and bytes that are not UTF-8 are each
    // refused, not repaired.
    for (const char* bad : {"fa ß.de", "-faß.de", "faß-.de", "\xff\xfe.de"})
        EXPECT_THROW(whois::normalise(bad), whois::Error) << bad;
}

TEST(WhoisQueries, NamesAreNormalisedAndGarbageNeverCrashesTheReaders) {
    EXPECT_EQ("google.com", whois::normalise("google.com."));
    EXPECT_EQ("xn--bcher-kva.de", whois::normalise("bücher.de"));
    EXPECT_EQ("2001:db8::1", whois::normalise("2001:db8::1"));
    EXPECT_THROW(whois::normalise("\xff\xfe.de"), whois::Error);

    // Binary and truncated replies: read without a crash, whatever they yield.
    std::mt19937 rng(7);
    const std::string sample = read(TESSIVO_FIXTURES "/whois/whois.nic.it/it_status_registered.txt");
    // This has to stop the test, because the loop takes a remainder by the sample's size, which
    // must not be zero.
    ASSERT_FALSE(sample.empty()) << "the shared fixtures are missing";
    for (int i = 0; i < 300; ++i) {
        std::string junk(rng() % 4096, '\0');
        for (auto& c : junk) c = static_cast<char>(rng());
        // Odd rounds put a cut piece of a real reply in front, so the readers get into their
        // normal parsing before the junk begins. Even rounds are junk from the first byte.
        if (i % 2) junk = sample.substr(0, rng() % sample.size()) + junk;
        try {
            (void)whois::parse_reply(junk);
        } catch (const whois::Refused&) {
        }
        (void)whois::parse_date(junk.substr(0, 40));
        (void)whois::referral(junk);
    }
}
