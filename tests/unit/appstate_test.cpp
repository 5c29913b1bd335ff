/*
 * Checks the values and slots that threads share, and how a services file changes the built-in
 * settings. A worker fills slots and a polling reader empties them, with zero standing for
 * "nothing there yet", so the comparison with zero has to be exact. The services tests write a
 * small file into a temporary folder, read it over a fresh set of defaults and compare the result.
 * A refused file must leave those defaults as they were. The start-up test works on the global
 * state and puts it back afterwards.
 */
#include <appstate.h>
#include <testca.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using appstate::Value;

TEST(Value, ZeroMeansEmptyAndOnlyNumbersCompare) {
    struct Case {
        Value v;
        bool equals_zero, equals_one;
    };
    // Value(0.0) equals 0 just as Value() does, but an empty text or an empty list does not: a
    // slot holding either counts as filled. Value(2) equals neither 0 nor 1, so the comparison is
    // by number and not by truth.
    const Case cases[] = {
        {Value(), true, false},
        {Value(0), true, false},
        {Value(1), false, true},
        {Value(2), false, false},
        {Value(0.0), true, false},
        {Value(33.7), false, false},
        {Value("0"), false, false},  // a text is never the integer 0
        {Value(""), false, false},
        {Value(appstate::Lines{}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.equals_zero, c.v == 0);
        EXPECT_EQ(c.equals_one, c.v == 1);
    }
    EXPECT_DOUBLE_EQ(33.7, Value(33.7).number());
}

TEST(State, StartValuesLetTheFirstPollAndScreenCompareWithZero) {
    const appstate::State s;
    EXPECT_EQ("1.2", s.version);
    EXPECT_TRUE(s.portable == 0);
    EXPECT_TRUE(s.userkey == 0);
    // The token is held only to its kind here, while the key above must be zero.
    EXPECT_TRUE(s.usertoken.is_integer() || s.usertoken.is_text());
    for (const auto* slot : {&s.message, &s.showinfo, &s.summary, &s.share}) EXPECT_TRUE(*slot == 0);
    EXPECT_EQ(nullptr, s.frame);
}

// One run could miss a wrong order by luck, so the race is repeated 200 times with a new thread
// each round.
TEST(Exchange, TakeLeavesZeroAndAWorkerPublishesInOrder) {
    appstate::State s;
    // A worker stores summary and share, then showinfo last; whoever sees showinfo
    // must see the other two as well.
    for (int round = 0; round < 200; ++round) {
        // Without these resets a round could pass on the texts left by the round before.
        s.summary.store(0);
        s.share.store(0);
        s.showinfo.store(0);
        std::thread worker([&] {
            s.summary.store(appstate::Lines{"sum"});
            s.share.store("post me");
            s.showinfo.store(appstate::Lines{"line"});
        });
        Value got;
        // take() empties the slot as it reads it, so the value must be kept in got; 0 means the
        // worker has not published yet.
        while ((got = s.showinfo.take()) == 0) {
        }
        // Checked before join(), which would itself make the worker's writes visible and hide a
        // fault in the slots' own ordering.
        EXPECT_TRUE(s.summary.load().is_lines());
        EXPECT_EQ("post me", s.share.load().text());
        EXPECT_EQ(appstate::Lines{"line"}, got.lines());
        EXPECT_TRUE(s.showinfo == 0);
        worker.join();
    }
}

class ServicesFile : public ::testing::Test {
protected:
    void SetUp() override { dir = fakes::make_temp_dir("tessivo-ini"); }
    void TearDown() override { fs::remove_all(dir); }
    // Each call replaces the same file. The temporary stream closes at the end of its statement,
    // so the text is on disk before the path is returned.
    std::string write(const std::string& text) {
        const std::string p = dir + "/services.ini";
        std::ofstream(p) << text;
        return p;
    }
    std::string dir;
};

TEST_F(ServicesFile, OverridesOnlyWhatItNames) {
    const std::string ca = dir + "/ca.pem";
    // The bundle must exist to be accepted, but its content is not examined at this point: a
    // single "x" will do.
    std::ofstream(ca) << "x";
    auto s = appstate::default_services();
    std::string key = "k0", token = "t0";
    // Also covers the syntax: a comment, a section heading, "=" with or without spaces, quotes
    // that are stripped from the value, and an unknown key that does not fail the read.
    ASSERT_TRUE(appstate::read_services(write("# fakes\n[services]\n"
                                              "maker_https = https://127.0.0.1:4443\n"
                                              "geo=\"http://127.0.0.1:81\"\n"
                                              "ca_bundle = " + ca + "\n"
                                              "stall_timeout = 3\n"
                                              "appkey = ck\n"
                                              "future_key = ignored\n"),
                                        s, key, token));
    EXPECT_EQ("https://127.0.0.1:4443", s.maker_https);
    EXPECT_EQ("http://127.0.0.1:81", s.geo);
    EXPECT_EQ(ca, s.ca_bundle);
    EXPECT_EQ(3, s.stall_timeout);
    // Keys the file leaves out keep what the caller passed in, including the token "t0".
    EXPECT_EQ(appstate::default_services().echo1, s.echo1);
    EXPECT_EQ(10, s.connect_timeout);
    EXPECT_EQ("ck", key);
    EXPECT_EQ("t0", token);
}

TEST_F(ServicesFile, BadFilesLeaveTheDefaults) {
    const char* bad[] = {
        "maker_https https://no-equals-sign\n",
        "connect_timeout = soon\n",
        "stall_timeout = -4\n",
        "ca_bundle = /no/such/ca.pem\n",
        "[services\nmaker_https = x\n",
        "update_check = off\n",
    };
    for (const char* text : bad) {
        // A good line comes before each bad one. If values were applied as they were read,
        // maker_https would already have changed when the bad line was met.
        auto s = appstate::default_services();
        std::string key, token;
        EXPECT_FALSE(appstate::read_services(write(std::string("maker_https = https://evil\n") + text), s, key,
                                             token))
            << text;
        EXPECT_EQ(appstate::default_services().maker_https, s.maker_https) << text;
    }
    auto s = appstate::default_services();
    std::string key, token;
    EXPECT_FALSE(appstate::read_services(dir + "/missing.ini", s, key, token));
}

TEST_F(ServicesFile, UpdateCheckIsASwitchOverTheBuiltInDefault) {
    EXPECT_EQ(TESSIVO_UPDATE_CHECK_DEFAULT != 0, appstate::default_services().update_check);
    for (bool on : {false, true}) {
        auto s = appstate::default_services();
        // Starting from the opposite value proves that the file set the switch, whichever way the
        // build's default goes.
        s.update_check = !on;
        std::string key, token;
        ASSERT_TRUE(appstate::read_services(write(std::string("update_check = ") + (on ? "yes" : "no") + "\n"), s,
                                            key, token));
        EXPECT_EQ(on, s.update_check);
    }
}

TEST_F(ServicesFile, UnusableCaBundlePathsLeaveTheDefaults) {
    // A file that exists but whose name holds a control character or is no UTF-8 is refused as well.
    const std::string odd = dir + "/ca\x01-bundle.pem", latin1 = dir + "/ca-\xe9.pem";
    // Both files are created so that the refusal comes from the name and not from a missing file.
    std::ofstream(odd) << "x";
    std::ofstream(latin1) << "x";
    const std::string paths[] = {"/" + std::string(5000, 'a') + "/ca.pem", odd, dir + "/ca\x1b[2J.pem", latin1};
    for (const auto& path : paths) {
        auto s = appstate::default_services();
        std::string key, token;
        // Starts as true so that a throw, which leaves it unassigned, fails the check below as
        // well.
        bool read = true;
        // Failures print the path's length, since the path itself may hold control characters or
        // run to thousands of letters.
        EXPECT_NO_THROW(read = appstate::read_services(write("maker_https = https://evil\nca_bundle = " + path + "\n"),
                                                       s, key, token))
            << path.size();
        EXPECT_FALSE(read) << path.size();
        EXPECT_EQ(appstate::default_services().maker_https, s.maker_https) << path.size();
    }
}

TEST_F(ServicesFile, StartUpKeepsTheDefaultsWhenTheCaBundlePathIsTooLong) {
    // configure() writes to the global state, so both fields are saved here and restored at the
    // end for the tests that follow.
    const auto old_services = appstate::g.services;
    const auto old_downloads = appstate::g.downloads;
    const std::string old_home = fakes::set_home(dir);
    const auto ini = fs::path(appstate::services_path(dir));
    // The temporary home starts empty, and opening a stream does not create missing folders.
    fs::create_directories(ini.parent_path());
    std::ofstream(ini) << "geo = http://127.0.0.1:9\nca_bundle = " << std::string(5000, 'c') << "\n";
    EXPECT_NO_THROW(appstate::configure());
    fakes::restore_home(old_home);
    // The geo line is valid by itself but is dropped along with the bad bundle line.
    EXPECT_EQ(appstate::default_services().geo, appstate::g.services.geo);
#ifndef _WIN32
    // The downloads folder is still set from the home folder although the services file was
    // refused.
    EXPECT_EQ(dir + "/Downloads", appstate::g.downloads);
#endif
    appstate::g.services = old_services;
    appstate::g.downloads = old_downloads;
}

#ifndef _WIN32
// Windows asks the shell for its Downloads folder; there is no file to follow.
TEST_F(ServicesFile, DownloadsFolderFollowsTheDesktopsChoice) {
    // With no user-dirs.dirs yet, the answer is the plain Downloads folder under the given home.
    EXPECT_EQ(dir + "/Downloads", appstate::downloads_folder(dir));
    // Updates are received apart from it, in the user's own cache.
    EXPECT_EQ(dir + "/.cache/tessivo/update", appstate::updates_folder(dir));
    fs::create_directories(dir + "/.config");
    // $HOME becomes the folder passed in, the quotes and the final slash go, and the accented
    // letters stay as they are.
    std::ofstream(dir + "/.config/user-dirs.dirs") << "# xdg\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements/\"\n";
    EXPECT_EQ(dir + "/Téléchargements", appstate::downloads_folder(dir));
}
#endif
