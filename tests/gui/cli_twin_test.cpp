// The window and tessivo-cli show the same lines for the same services: one
// function makes them for both.
#include "frame_test.h"

#include <run.h>

#include <fakes.h>
#include <speedfake.h>

#include <wx/textctrl.h>

#include <fstream>
#include <regex>

namespace {

// The figures of a measurement, which differ from run to run, masked.
std::vector<std::string> masked(std::vector<std::string> lines) {
    // Group 1 keeps the lead-in and group 3 the unit, so a differing label or unit still fails: ":
    // 12.5 MS" becomes ": # MS". A number without ": " or "of " before it stays as it is.
    static const std::regex figure(R"((: |of )\d+(\.\d+)?( MS| megabits)?)");
    for (auto& line : lines) line = std::regex_replace(line, figure, "$1#$3");
    return lines;
}

// Points the window and the command line at the same local fakes: the window reads g.services, the
// command line an ini file made from the map. An address given to one side must be given to the
// other too, or the two no longer answer from the same source.
class CliTwin : public FrameTest {
protected:
    void SetUp() override {
        // The list names no RDAP service, so no domain finds one here and the WHOIS fakes supply
        // the record.
        bootstrap.server().Get(R"(/rdap/(.*)\.json)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"services":[]})", "application/json");
        });
        bootstrap.start();
        for (const auto& [key, value] : services()) ini[key] = value;
        g.services.ca_bundle = fakes::test_ca().ca_cert;
        g.services.geo = geo.base_url();
        g.services.echo1 = echo1.base_url() + "/";
        g.services.echo2 = echo2.base_url() + "/";
        g.services.speedtest = speed.base_url();
        g.services.rdap_bootstrap = bootstrap.base_url() + "/rdap/";
        g.services.whois_server = iana.address();
        g.services.whois_private = true;
        // Comes last so that the window is created with the fakes' addresses already in
        // g.services.
        FrameTest::SetUp();
    }
    std::map<std::string, std::string> services() const {
        return {{"ca_bundle", fakes::test_ca().ca_cert}, {"geo", geo.base_url()},
                {"echo1", echo1.base_url() + "/"},       {"echo2", echo2.base_url() + "/"},
                {"speedtest", speed.base_url()},         {"rdap_bootstrap", bootstrap.base_url() + "/rdap/"},
                {"whois_server", iana.address()},        {"whois_allow_private", "yes"}};
    }
    // The results list's rows, then the summary box's lines.
    std::vector<std::string> window_lines() const {
        std::vector<std::string> out;
        for (long i = 0; i < frame->info->row_count(); ++i) out.push_back(frame->info->row_text(i).utf8_string());
        // A screen without a summary box gives its rows alone.
        if (frame->t1)
            for (const auto& line : clitest::lines(frame->t1->GetValue().utf8_string())) out.push_back(line);
        return out;
    }
    std::vector<std::string> cli_lines(const std::vector<std::string>& args) {
        clitest::Home home(ini);
        const auto r = clitest::run(args, home.path());
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; after a failed run the lines are still returned and compared.
        EXPECT_EQ(0, r.status) << r.err;
        return clitest::lines(r.out);
    }
    // Relies on info being null until results are shown; a list left from an earlier case would
    // end the wait at once.
    bool results_up() { return RunLoopUntil([&] { return frame->info != nullptr; }, 15000); }

    // Declared first, so it saves the settings before SetUp overwrites them and restores them
    // after the other members are gone.
    ServicesKept kept;
    std::map<std::string, std::string> ini;
    fakes::GeoFake geo;
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    fakes::SpeedtestFake speed{{fakes::SpeedtestFake::vienna()}};
    fakes::HttpFake bootstrap{&fakes::test_ca()};
    // Gives the same registered-domain record whatever name is asked for, which is why google.zz
    // works as a query.
    fakes::WhoisFake registry{[](const std::string&) {
        std::ifstream in(TESSIVO_FIXTURES "/whois/whois.nic.uk/uk_status_registered.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }};
    // The first server asked only refers to the registry fake, so a lookup takes two steps. The
    // address is read at query time, through this.
    fakes::WhoisFake iana{[this](const std::string&) { return "refer:        " + registry.address() + "\n"; }};
    fakes::TcpAcceptor pingable;
};

}  // namespace

TEST_F(CliTwin, EveryToolShowsTheSameLinesInBoth) {
    struct Case {
        const char* entry;
        const char* typed;  // nullptr: no prompt
        std::vector<std::string> args;
        bool measured;  // figures that differ between runs
    };
    // Must outlive the cases, since the ping case keeps a pointer into it.
    const std::string target = "127.0.0.1:" + std::to_string(pingable.port());
    const Case cases[] = {
        {"What is my IP?", nullptr, {"ip"}, false},
        {"Query Geo Location about an IP address or Domain.", "8.8.8.8", {"geo", "8.8.8.8"}, false},
        {"Perform a whois lookup.", "google.zz", {"whois", "google.zz"}, false},
        {"Ping a Server.", target.c_str(), {"ping", target}, true},
        {"Speed Test.", nullptr, {"speedtest"}, true},
    };
    for (const auto& c : cases) {
        if (c.typed) {
            // Activating these entries opens a modal prompt, so the typed answer has to be
            // arranged around the call itself.
            wxTEST_DIALOG(activate(c.entry), ExpectTextEntry(c.typed));
        } else {
            activate(c.entry);
        }
        ASSERT_TRUE(results_up()) << c.entry;
        // Read before endsettings below, while the results are still on the screen.
        const auto window = window_lines();
        const auto cli = cli_lines(c.args);
        // Keeps two empty or nearly empty outputs from passing as equal.
        ASSERT_GE(window.size(), 4u) << c.entry;
        if (c.measured) EXPECT_EQ(masked(window), masked(cli)) << c.entry;
        else EXPECT_EQ(window, cli) << c.entry;
        // All cases share one window, so each has to be back on the menu before the next entry is
        // activated.
        frame->endsettings();
        ASSERT_TRUE(back_on_menu()) << c.entry;
    }
}
