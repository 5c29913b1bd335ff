/*
 * Checks how three settings, a mode and two tokens, travel between the global g and a small binary
 * file. encode and decode turn a list into bytes and back and refuse what lies outside a narrow
 * format. load and save add the choice between an installed and a portable file, the sealing of
 * tokens and the replacement of a file in one step. g, the home folder and the current folder
 * belong to the whole process, so a fixture sets them up for each test and puts the folders back.
 * The tests of damaged files depend on the order load, take_warnings, save.
 */
#include <settingsfile.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <testca.h>
#include <utf8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using appstate::Value;

namespace {

// Takes ints because values above 0x7F would be a narrowing error in a list of signed chars.
// Appending one at a time keeps zero bytes, which a string literal would end at.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// A file that is missing or cannot be opened gives an empty string, so a comparison with the
// expected bytes fails without an exception.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream of the list with the given body between MARK and APPENDS.
std::string stream_with(const std::string& items) {
    // The format is Python's pickle, protocol 4. The frame length is eight bytes, lowest first,
    // and counts what follows it. Three zeros are 6 bytes of items, so the body is 3 + 6 + 2 = 11,
    // written 0B and seven zeros, and the whole stream is 3 + 8 + 11 = 22 bytes.
    std::string body = bytes({0x5D, 0x94, 0x28}) + items + bytes({0x65, 0x2E});
    std::string out = bytes({0x80, 0x04, 0x95});
    for (int i = 0; i < 8; ++i) out += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    return out + body;
}

// Tokens sealed with the key file alone, as where no Secret Service answers.
struct KeyFileOnly {
    // The switch is global, so an object of this type must live as long as the test needs it. The
    // destructor sets it to true whatever it was before, even when an ASSERT leaves the test
    // early, so two of these must not be nested.
    KeyFileOnly() { settingsfile::secret_service_allowed = false; }
    ~KeyFileOnly() { settingsfile::secret_service_allowed = true; }
};

}  // namespace

TEST(SettingsCodec, WritesTheExactStream) {
    struct Case {
        std::vector<Value> values;
        std::string expected;
    };
    // An integer takes the shortest form that holds it: 255 is 4B FF, 256 is 4D 00 01, and 65536
    // needs four bytes after 4A. Negative numbers go straight to the four-byte form, as it alone
    // is signed. A text's length counts UTF-8 bytes, so "é" has length 2. The first stream is
    // spelled out whole, so it also checks the frame without the helper.
    const Case cases[] = {
        {{0, 0, 0}, bytes({0x80, 0x04, 0x95, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0x5D, 0x94, 0x28, 0x4B, 0x00, 0x4B, 0x00,
                           0x4B, 0x00, 0x65, 0x2E})},
        {{1, "ab", 0}, stream_with(bytes({0x4B, 0x01, 0x8C, 0x02, 'a', 'b', 0x94, 0x4B, 0x00}))},
        {{255, 256, 65536}, stream_with(bytes({0x4B, 0xFF, 0x4D, 0x00, 0x01, 0x4A, 0x00, 0x00, 0x01, 0x00}))},
        {{-1, "", "é"}, stream_with(bytes({0x4A, 0xFF, 0xFF, 0xFF, 0xFF, 0x8C, 0x00, 0x94, 0x8C, 0x02, 0xC3, 0xA9,
                                           0x94}))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, settingsfile::encode(c.values));
        EXPECT_EQ(c.values, settingsfile::decode(c.expected));
    }
    EXPECT_EQ(22u, cases[0].expected.size());
}

TEST(SettingsCodec, LongTextsUseBinunicodeWithAFourByteLength) {
    // Over 255 bytes the one-byte length no longer fits. 300 is 0x12C, so the four length bytes
    // are 2C 01 00 00.
    const std::string text(300, 'k');
    const std::string s = settingsfile::encode({0, text, 0});
    EXPECT_EQ(stream_with(bytes({0x4B, 0x00, 0x58, 0x2C, 0x01, 0x00, 0x00}) + text + bytes({0x94, 0x4B, 0x00})), s);
    EXPECT_EQ(text, settingsfile::decode(s)[1].text());
    // Only integers and texts can be stored. Another kind of value must throw, not be rounded or
    // turned into text.
    EXPECT_THROW(settingsfile::encode({0, 33.5, 0}), settingsfile::FormatError);
    EXPECT_THROW(settingsfile::encode({0, appstate::Lines{"x"}, 0}), settingsfile::FormatError);
}

// decode() gives back as many values as were written and does not insist on three. What a short
// list means is settled in load().
TEST(SettingsCodec, ShortAndLongListsDecodeAsTheyAre) {
    EXPECT_EQ((std::vector<Value>{1, "k"}), settingsfile::decode(settingsfile::encode({1, "k"})));
    EXPECT_EQ((std::vector<Value>{0, 0, 0, "extra"}), settingsfile::decode(settingsfile::encode({0, 0, 0, "extra"})));
}

TEST(SettingsCodec, RejectsAnythingElse) {
    const std::string good = settingsfile::encode({1, "token", "secret"});
    // The declared lengths must be checked against the bytes that are there before anything is
    // read or reserved: one text claims 0xFFFFFFFF bytes and has two. C3 28 is not UTF-8, because
    // C3 needs a continuation byte after it. Each case must end in FormatError and in no other
    // exception.
    std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"unknown opcode", stream_with(bytes({0x4B, 0x00, 0x49, '1', '\n'}))},
        {"other protocol", bytes({0x80, 0x03}) + good.substr(2)},
        {"text longer than the data", stream_with(bytes({0x8C, 0xFF, 'a'}))},
        {"huge declared length", stream_with(bytes({0x58, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}))},
        {"frame past the end", bytes({0x80, 0x04, 0x95, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x5D})},
        {"not UTF-8", stream_with(bytes({0x8C, 0x02, 0xC3, 0x28, 0x94}))},
        {"value outside the list", bytes({0x80, 0x04, 0x4B, 0x00, 0x2E})},
        {"stop before appends", bytes({0x80, 0x04, 0x5D, 0x28, 0x4B, 0x00, 0x2E})},
        {"junk", "not a settings file at all"},
    };
    // Every proper prefix of a good stream ends early.
    for (size_t n = 0; n < good.size(); ++n) cases.emplace_back("truncated", good.substr(0, n));
    for (const auto& [what, data] : cases)
        EXPECT_THROW(settingsfile::decode(data), settingsfile::FormatError) << what << " (" << data.size() << " bytes)";
}

// Each test gets an empty home and an empty working folder, so no real settings are read or
// overwritten.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd = fs::current_path();
        home = fakes::make_temp_dir("tessivo-home");
        work = fakes::make_temp_dir("tessivo-work");
        old_home = fakes::set_home(home);
        // The portable file's path is relative, so the current folder decides where it goes.
        fs::current_path(utf8::to_path(work));
        installed = settingsfile::installed_path(home);
#ifdef _WIN32
        EXPECT_EQ(home + "\\appdata\\Roaming\\Tessivo Settings.dat", installed);
#else
        EXPECT_EQ(home + "/.config/Tessivo Settings.dat", installed);
#endif
        // put() makes no folders, and an ofstream into a missing one would fail without a word.
        fs::create_directories(utf8::to_path(installed).parent_path());
        g.portable = 0;
        g.userkey = 0;
        g.usertoken = 0;
    }
    void TearDown() override {
        // The current folder is left before it is deleted, since Windows refuses to remove a
        // folder that a process is in.
        fs::current_path(old_cwd);
        fakes::restore_home(old_home);
        fs::remove_all(utf8::to_path(home));
        fs::remove_all(utf8::to_path(work));
        g.portable = 0;
        g.userkey = 0;
        g.usertoken = 0;
    }
    static void put(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

    std::string old_home, home, work, installed;
    fs::path old_cwd;
};

TEST_F(SettingsFiles, LoadingFollowsThePrecedenceAndStopsAtTheFirstFailure) {
    using settingsfile::encode;
    // The full stream has 26 bytes. The first 15 are the 11-byte start and four bytes of the list,
    // ending on the 4B whose number is cut off.
    const std::string corrupt = encode({1, "a", "b"}).substr(0, 15);
    struct Case {
        const char* what;
        std::optional<std::string> installed_file, portable_file;
        Value portable, userkey, usertoken;
    };
    // The installed file is read first and settings.dat second, so the later one wins when both
    // are whole. A missing file is passed over, but one that does not decode, an empty one
    // included, ends the loading. A two-element list fills mode and key, leaves the third slot
    // alone and also ends the loading: {1, "ik"} gives 1, "ik", "start" although settings.dat is
    // there.
    const Case cases[] = {
        {"no file anywhere", std::nullopt, std::nullopt, 0, 0, "start"},
        {"installed only", encode({0, "ik", "is"}), std::nullopt, 0, "ik", "is"},
        {"portable only", std::nullopt, encode({1, "pk", "ps"}), 1, "pk", "ps"},
        {"both: settings.dat wins", encode({0, "ik", "is"}), encode({1, "pk", "ps"}), 1, "pk", "ps"},
        {"corrupt installed stops before settings.dat", corrupt, encode({1, "pk", "ps"}), 0, 0, "start"},
        {"two elements set two slots and stop", encode({1, "ik"}), encode({0, "pk", "ps"}), 1, "ik", "start"},
        {"a bad settings.dat keeps the installed values", encode({0, "ik", "is"}), "garbage", 0, "ik", "is"},
        {"an empty installed file", "", encode({1, "pk", "ps"}), 0, 0, "start"},
        {"clear tokens are read as they are", std::nullopt, encode({1, "clear-token", "clear-secret"}), 1,
         "clear-token", "clear-secret"},
    };
    for (const auto& c : cases) {
        fs::remove(utf8::to_path(installed));
        fs::remove(utf8::to_path(settingsfile::portable_path));
        if (c.installed_file) put(installed, *c.installed_file);
        if (c.portable_file) put(settingsfile::portable_path, *c.portable_file);
        g.portable = 0;
        g.userkey = 0;
        // A value no file contains, so that a slot load() did not touch can be told from one it
        // set to 0.
        g.usertoken = "start";
        settingsfile::load();
        EXPECT_EQ(c.portable, g.portable) << c.what;
        EXPECT_EQ(c.userkey, g.userkey) << c.what;
        EXPECT_EQ(c.usertoken, g.usertoken) << c.what;
    }
}

TEST_F(SettingsFiles, SavingWritesOnlyTheFileOfTheModeWithTokensProtected) {
    // Recognisable contents show which of the two files a save has touched.
    put(installed, "old installed");
    put(settingsfile::portable_path, "old portable");

    g.portable = 1;
    g.userkey = "user-token-1234567890";
    g.usertoken = "user-secret-abcdefghij";
    settingsfile::save();
    EXPECT_EQ("old installed", read_all(installed));
    const std::string written = read_all(settingsfile::portable_path);
    EXPECT_EQ(std::string::npos, written.find("user-token-1234567890"));
    EXPECT_EQ(std::string::npos, written.find("user-secret-abcdefghij"));
    const auto list = settingsfile::decode(written);
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(Value(1), list[0]);
    EXPECT_TRUE(list[1].is_text());

    g.portable = 2;  // anything but 1 is installed mode
    settingsfile::save();
    EXPECT_EQ(written, read_all(settingsfile::portable_path));
    EXPECT_EQ(Value(2), settingsfile::decode(read_all(installed))[0]);

    g.userkey = 0;
    g.usertoken = 0;
    g.portable = 0;
    // load() would read this file after the installed one, and its values would win. With it gone,
    // the tokens below can only come from the installed file.
    fs::remove(utf8::to_path(settingsfile::portable_path));
    settingsfile::load();
    EXPECT_EQ(Value("user-token-1234567890"), g.userkey);
    EXPECT_EQ(Value("user-secret-abcdefghij"), g.usertoken);

    g.userkey = 0;
    g.usertoken = 0;
    // The load above set g.portable to the 2 that was stored, so this save goes to the installed
    // file and the list begins with 2, not with the 0 assigned earlier.
    settingsfile::save();
    EXPECT_EQ(settingsfile::encode({2, 0, 0}), read_all(installed));  // 0 is stored as the integer
}

TEST_F(SettingsFiles, AFailedWriteLeavesTheOldFileAndNoLitter) {
    g.portable = 1;
    fs::create_directory(utf8::to_path(settingsfile::portable_path));  // nothing can be renamed over a folder
    EXPECT_THROW(settingsfile::save(), std::runtime_error);
    // The folder must go before the listing, or it would itself be reported. The current folder
    // was empty at the start, so whatever remains is a temporary file of the failed save.
    fs::remove(utf8::to_path(settingsfile::portable_path));
    for (const auto& e : fs::directory_iterator(".")) ADD_FAILURE() << "left behind: " << e.path();
}

#ifdef _WIN32
// A virus scanner or an indexer that has the file open refuses Windows' replace for
// a moment; the save waits that out instead of failing.
TEST_F(SettingsFiles, AReplaceRefusedForAMomentIsTriedAgain) {
    const std::string path = work + "/Tessivo Settings.dat";
    settingsfile::write_replacing(path, "old");
    // Sharing for reading alone, without FILE_SHARE_DELETE, makes Windows refuse to replace the
    // file while the handle is open.
    HANDLE held = CreateFileW(utf8::to_path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::thread scanner([held] {
        Sleep(300);
        CloseHandle(held);
    });
    // EXPECT_NO_THROW catches an exception, so the join below is reached. Destroying a thread that
    // was not joined would end the whole program.
    EXPECT_NO_THROW(settingsfile::write_replacing(path, "new"));
    scanner.join();
    EXPECT_EQ("new", read_all(path));
    for (const auto& e : fs::directory_iterator(utf8::to_path(work)))
        EXPECT_EQ("Tessivo Settings.dat", e.path().filename().string()) << "left behind";
}
#endif

#ifndef _WIN32
// fork: POSIX only.
TEST_F(SettingsFiles, KillingASaveLeavesTheOldOrTheNewFileWhole) {
    // The two contents differ in length and in letters, so a file that was cut short or mixed from
    // both equals neither.
    const std::string a = settingsfile::encode({0, std::string(5000, 'a'), "A"});
    const std::string b = settingsfile::encode({1, std::string(7000, 'b'), "B"});
    const std::string path = work + "/Tessivo Settings.dat";
    settingsfile::write_replacing(path, a);
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child stays in this loop until it is killed, so it never returns into the test
        // framework and runs the remaining tests a second time.
        if (child == 0) {
            for (int i = 0;; ++i) settingsfile::write_replacing(path, i % 2 ? a : b);
        }
        // Between 1 and 21 milliseconds, so that the kill falls at different points of a write.
        // The fixed seed gives the same delays in each run.
        usleep(1000 + rng() % 20000);
        kill(child, SIGKILL);
        // Waits until the child is really gone, so that nothing writes while the file is read, and
        // leaves no zombie process.
        waitpid(child, nullptr, 0);
        const std::string now = read_all(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}
#endif

#ifndef _WIN32
// The key that sealed the tokens may be missing in one run (no Secret Service
// and no key file that time) and back in the next. (DPAPI's key is the user's
// own on Windows: it cannot go missing between runs.)
TEST_F(SettingsFiles, SealedTokensThatCannotBeOpenedAreKeptAsTheyAre) {
    // Sealed with the key file alone, so that moving this file away takes away the only key that
    // opens the tokens.
    secrets::Options key_file_only = settingsfile::token_protection();
    key_file_only.use_secret_service = false;
    const std::string sealed_key = secrets::protect("token-1234567890", key_file_only);
    const std::string sealed_secret = secrets::protect("secret-abcdefghij", key_file_only);
    const std::string stored = settingsfile::encode({0, sealed_key, sealed_secret});
    put(installed, stored);
    const std::string key_file = key_file_only.key_file, away = home + "/key-away";

    struct Run {
        const char* what;
        bool key_present;
        Value userkey, usertoken;
    };
    // The runs build on each other: the second moves the key away and the third needs it back.
    const Run runs[] = {
        {"the key is there", true, "token-1234567890", "secret-abcdefghij"},
        {"the key is missing", false, 0, 0},
        {"the key is back", true, "token-1234567890", "secret-abcdefghij"},
    };
    for (const auto& r : runs) {
        if (r.key_present && fs::exists(utf8::to_path(away))) fs::rename(utf8::to_path(away), utf8::to_path(key_file));
        if (!r.key_present) fs::rename(utf8::to_path(key_file), utf8::to_path(away));
        // Old values in g must not pass for loaded ones: a token that cannot be opened has to
        // become 0.
        g.userkey = "left from before";
        g.usertoken = "left from before";
        settingsfile::load();
        EXPECT_EQ(r.userkey, g.userkey) << r.what;
        EXPECT_EQ(r.usertoken, g.usertoken) << r.what;
        // The 0 left for a token that could not be opened does not mean that there is none, so
        // save() writes back the sealed texts it had read. After a load that opened the tokens a 0
        // is stored as 0, as the test of saving shows.
        if (!r.key_present) {
            settingsfile::save();  // at Exit
            EXPECT_EQ(stored, read_all(installed)) << r.what << ": written back unchanged";
            EXPECT_FALSE(fs::exists(utf8::to_path(key_file))) << r.what << ": no new key was made";
        }
    }

    // A new authorisation in a run without the key replaces the pair.
    fs::rename(utf8::to_path(key_file), utf8::to_path(away));
    // This load leaves the unopened pair to be kept. Values in g that are no longer 0 take
    // precedence over it at the next save.
    settingsfile::load();
    g.userkey = "new-token";
    g.usertoken = "new-secret";
    settingsfile::save();
    g.userkey = 0;
    g.usertoken = 0;
    settingsfile::load();
    EXPECT_EQ(Value("new-token"), g.userkey);
    EXPECT_EQ(Value("new-secret"), g.usertoken);
}
#endif

#ifndef _WIN32
// Without a Secret Service the key file seals the tokens. A damaged one (a
// crash while it was first written, a disk error) never blocks saving: it is
// kept aside, the user hears once that Twitter must be authorised again, and
// a new authorisation comes back after a restart.
TEST_F(SettingsFiles, ADamagedKeyFileNeverBlocksSaving) {
    KeyFileOnly key_file_only;
    const std::string key_file = settingsfile::token_protection().key_file;
    const std::string aside = key_file + ".unreadable";
    struct Case {
        const char* what;
        std::string key_bytes;
        bool tokens_stored;
    };
    const Case cases[] = {
        {"7-byte key file", "1234567", true},
        {"0-byte key file", "", true},
        {"7-byte key file, no tokens stored", "1234567", false},
    };
    // Each round seals with a working key, damages the key file and then goes through a start, a
    // closing save, a new authorisation and a restart.
    for (const auto& c : cases) {
        g.userkey = "token-1234567890";
        g.usertoken = "secret-abcdefghij";
        if (!c.tokens_stored) g.userkey = g.usertoken = 0;
        settingsfile::save();
        std::ofstream(key_file, std::ios::binary | std::ios::trunc) << c.key_bytes;

        settingsfile::load();
        EXPECT_EQ(Value(0), g.userkey) << c.what;
        EXPECT_EQ(Value(0), g.usertoken) << c.what;
        const auto told = settingsfile::take_warnings();
        // ASSERT, because the lines after it index the first warning. A find() result of 0 means
        // that the message starts with the text.
        if (c.tokens_stored) {
            ASSERT_EQ(1u, told.size()) << c.what;
            EXPECT_EQ(0u, told[0].find("The stored Twitter authorisation could not be opened")) << told[0];
            EXPECT_NE(std::string::npos, told[0].find("authorise Twitter again")) << told[0];
            EXPECT_NE(std::string::npos, told[0].find("kept as " + aside + ".")) << told[0];
            EXPECT_EQ(c.key_bytes, read_all(aside)) << c.what;
        } else {
            // With no tokens stored, the damaged key cost the user nothing, so there is nothing to
            // tell.
            EXPECT_TRUE(told.empty()) << c.what << ": nothing was lost";
        }
        EXPECT_TRUE(settingsfile::take_warnings().empty()) << c.what << ": told once";
        settingsfile::save();  // the closing save

        // Authorised again, saved, and back after a restart.
        g.userkey = "new-token";
        g.usertoken = "new-secret";
        EXPECT_NO_THROW(settingsfile::save()) << c.what;
        // This holds for the round without tokens too: by the time new tokens have been sealed,
        // the damaged key has been moved aside and a new one of 32 bytes made.
        EXPECT_EQ(c.key_bytes, read_all(aside)) << c.what;
        EXPECT_EQ(32u, fs::file_size(utf8::to_path(key_file))) << c.what;
        g.userkey = g.usertoken = 0;
        settingsfile::load();
        EXPECT_EQ(Value("new-token"), g.userkey) << c.what;
        EXPECT_EQ(Value("new-secret"), g.usertoken) << c.what;
        EXPECT_TRUE(settingsfile::take_warnings().empty()) << c.what;
        // Removed so that the next round cannot pass on the copy this one left.
        fs::remove(utf8::to_path(aside));
    }
}
#endif

// The key that sealed the tokens of earlier runs is found where they made it;
// on Windows DPAPI keeps it, and no file is named.
TEST_F(SettingsFiles, TheTokenKeyFileIsWhereEarlierRunsKeptIt) {
    KeyFileOnly key_file_only;
#ifdef _WIN32
    EXPECT_EQ("", settingsfile::token_protection().key_file);
#else
    const std::string key_file = home + "/.local/share/tessivo/settings.key";
    EXPECT_EQ(key_file, settingsfile::token_protection().key_file);
    // The save makes the key file at the path named above, and the load that follows finds it
    // there again.
    g.userkey = "token-1234567890";
    g.usertoken = "secret-abcdefghij";
    settingsfile::save();
    EXPECT_EQ(32u, fs::file_size(utf8::to_path(key_file)));
    g.userkey = g.usertoken = 0;
    settingsfile::load();
    EXPECT_EQ(Value("token-1234567890"), g.userkey);
#endif
}

TEST_F(SettingsFiles, AnUnreadableFileIsKeptBesideItselfBeforeTheFirstSave) {
    auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // The default logger belongs to the whole process, so the sink is taken out again at the end
    // of the test. It keeps the last 16 messages.
    spdlog::default_logger()->sinks().push_back(log);
    struct Case {
        const char* what;
        int portable;
        std::string path;
    };
    const Case cases[] = {
        {"installed mode", 0, installed},
        {"portable mode", 1, work + "/settings.dat"},
    };
    for (const auto& c : cases) {
        const std::string unreadable = settingsfile::encode({1, "a", "b"}).substr(0, 15);
        const std::string aside = c.path + ".unreadable";
        // A copy from an earlier failure is replaced by the newer one.
        put(aside, "an older one");
        put(c.path, unreadable);
        g.portable = c.portable;
        settingsfile::load();
        // Kept aside at once, and the user is told where, once.
        EXPECT_EQ(unreadable, read_all(aside)) << c.what;
        const auto told = settingsfile::take_warnings();
        ASSERT_EQ(1u, told.size()) << c.what;
        // The warning shows an absolute, normalised path in the system's own spelling, even for
        // the portable file, whose path is relative.
        const auto shown = [](const std::string& p) { return fs::absolute(utf8::to_path(p)).lexically_normal().string(); };
        EXPECT_EQ("Your settings could not be read from " + shown(c.path) +
                      ", so the default settings are used, and Twitter may need to be authorised again. "
                      "The old file was kept as " + shown(aside) + ".",
                  told[0]);
        EXPECT_TRUE(settingsfile::take_warnings().empty()) << c.what;
        // Set again so that the save goes to the file that could not be read, whatever load() left
        // in the mode.
        g.portable = c.portable;
        settingsfile::save();
        EXPECT_EQ(unreadable, read_all(aside)) << c.what;
        EXPECT_EQ(Value(c.portable), settingsfile::decode(read_all(c.path))[0]) << c.what;
        // The last message logged must be the error that names the copy, which also shows that the
        // save logged nothing after it.
        const auto logged = log->last_formatted();
        ASSERT_FALSE(logged.empty()) << c.what;
        EXPECT_NE(std::string::npos, logged.back().find("[error]")) << logged.back();
        EXPECT_NE(std::string::npos, logged.back().find(utf8::to_path(aside).filename().string())) << logged.back();
        // Only the first save: later ones write over the new file.
        settingsfile::save();
        EXPECT_EQ(unreadable, read_all(aside)) << c.what;
        // The installed file has to be gone before the portable round, because load() reads it
        // first.
        fs::remove(utf8::to_path(c.path));
        fs::remove(utf8::to_path(aside));
    }
    // A readable file is simply written over.
    put(installed, settingsfile::encode({0, 0, 0}));
    g.portable = 0;
    settingsfile::load();
    settingsfile::save();
    EXPECT_FALSE(fs::exists(utf8::to_path(installed + ".unreadable")));
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::find(sinks.begin(), sinks.end(), log));
}

TEST_F(SettingsFiles, SavesRemoveTheirOwnStaleTemporaryFiles) {
    const auto two_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // A temporary file is named with a dot, the name of the file it will replace, another dot and
    // six characters. A save may remove only those that carry its own file's name and are old
    // enough, here two minutes.
    const std::string dir = utf8::to_path(installed).parent_path().string() + "/";
    const std::string stale = dir + ".Tessivo Settings.dat.Ab3dE9";
    const std::string young = dir + ".Tessivo Settings.dat.Zz9yX1";
    const std::string other = dir + ".other.dat.Ab3dE9";
    for (const auto& p : {stale, young, other}) put(p, "partial");
    // The times are set after the files are written, as writing would make them new again.
    fs::last_write_time(utf8::to_path(stale), two_minutes_ago);
    fs::last_write_time(utf8::to_path(other), two_minutes_ago);
    g.portable = 0;
    settingsfile::save();
    EXPECT_FALSE(fs::exists(utf8::to_path(stale)));
    EXPECT_TRUE(fs::exists(utf8::to_path(young)));  // perhaps another save's, in progress
    EXPECT_TRUE(fs::exists(utf8::to_path(other)));
    EXPECT_TRUE(fs::exists(utf8::to_path(installed)));
}
