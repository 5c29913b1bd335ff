// The installer's files on disk: the private folder, the checked file and the
// user's copy, and the check that decides whether it is opened.
#include <files.h>
#include <makerfake.h>
#include <testca.h>
#include <update.h>
#include <utf8.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

void write_all(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InstallerFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = fakes::make_temp_dir("tessivo-files"); }
    void TearDown() override { fs::remove_all(utf8::to_path(dir)); }

    bool exists(const std::string& path) const { return fs::exists(fs::symlink_status(utf8::to_path(path))); }

    std::string dir;
};

}  // namespace

TEST_F(InstallerFiles, ThePrivateFolderIsMadeForTheUserAloneAndTheDownloadsFolderBesideIt) {
    const std::string downloads = dir + "/home/Downloads", private_folder = dir + "/cache/tessivo/update";
    update::make_folders(downloads, private_folder);
    EXPECT_TRUE(fs::is_directory(utf8::to_path(downloads)));
    EXPECT_TRUE(fs::is_directory(utf8::to_path(private_folder)));
#ifndef _WIN32
    EXPECT_EQ(fs::perms::owner_all, fs::status(private_folder).permissions());
    // One that others could enter, from an older run or another program, is closed.
    fs::permissions(private_folder, fs::perms::all);
    update::make_folders(downloads, private_folder);
    EXPECT_EQ(fs::perms::owner_all, fs::status(private_folder).permissions());
#endif
    // Made again, nothing in them is lost.
    write_all(downloads + "/kept", "x");
    update::make_folders(downloads, private_folder);
    EXPECT_EQ("x", read_all(downloads + "/kept"));
}

TEST_F(InstallerFiles, WhatStandsInThePrivateFoldersPlaceIsRefused) {
    const std::string downloads = dir + "/Downloads", private_folder = dir + "/update";
    const std::string elsewhere = dir + "/elsewhere";
    fs::create_directories(utf8::to_path(elsewhere));
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a file", [&] { write_all(private_folder, "x"); }},
#ifndef _WIN32
        {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere, private_folder); }},
#endif
    };
    for (const auto& c : cases) {
        c.plant();
        EXPECT_ANY_THROW(update::make_folders(downloads, private_folder)) << c.what;
        fs::remove(utf8::to_path(private_folder));
    }
#ifndef _WIN32
    // The folder the link led to was left as it was.
    EXPECT_NE(fs::perms::owner_all, fs::status(elsewhere).permissions());
#endif
    // A downloads folder that cannot be made ends it before the private folder is made.
    write_all(dir + "/a file", "x");
    EXPECT_ANY_THROW(update::make_folders(dir + "/a file/Downloads", private_folder));
    EXPECT_FALSE(exists(private_folder));
}

TEST_F(InstallerFiles, KeepingRenamesTheCheckedFileAndPutsTheUsersCopyInPlaceWhole) {
    const std::string part = dir + "/setup.exe.part", ready = dir + "/setup.exe";
    const std::string downloads = dir + "/Downloads", saved = downloads + "/setup.exe";
    const std::string content = "installer\n" + std::string(300000, '\x7f') + "end";
    fs::create_directories(utf8::to_path(downloads));
    write_all(saved, "an older copy");
    write_all(part, content);
    update::keep(part, ready, saved);
    EXPECT_FALSE(exists(part));
    EXPECT_EQ(content, read_all(ready));
    EXPECT_EQ(content, read_all(saved));

    // Nothing received: nothing is kept, and the user's copy is not touched.
    EXPECT_ANY_THROW(update::keep(part, ready, saved));
    EXPECT_EQ(content, read_all(saved));

#ifndef _WIN32
    // A link planted under the copy's name is replaced, never written through.
    const std::string victim = dir + "/victim";
    write_all(victim, "not to be written");
    fs::remove(saved);
    fs::create_symlink(victim, saved);
    write_all(part, content);
    update::keep(part, ready, saved);
    EXPECT_EQ("not to be written", read_all(victim));
    EXPECT_FALSE(fs::is_symlink(saved));
    EXPECT_EQ(content, read_all(saved));
#endif
}

TEST_F(InstallerFiles, RemovingIgnoresWhatIsNotThere) {
    const std::string file = dir + "/setup.exe";
    write_all(file, "x");
    update::remove_file(file);
    EXPECT_FALSE(exists(file));
    EXPECT_NO_THROW(update::remove_file(file));
    EXPECT_NO_THROW(update::remove_file(""));
    // A folder is no file: it stays.
    fs::create_directories(utf8::to_path(dir + "/folder/inside"));
    EXPECT_NO_THROW(update::remove_file(dir + "/folder"));
    EXPECT_TRUE(exists(dir + "/folder/inside"));
}

TEST_F(InstallerFiles, OnlyTheMakersSignatureForTheInstallersNameVerifies) {
    const fakes::MinisignKey maker(fakes::MinisignKey::maker), stranger(fakes::MinisignKey::stranger);
    const std::string name = "Tessivo v1.3 setup.exe", file = dir + "/" + name;
    const std::string content = "installer\n" + std::string(1000, 'x');
    write_all(file, content);
    const std::string comment = "timestamp:1\tfile:" + name;
    struct Case {
        const char* what;
        std::string path, signature, name;
        bool verified;
    };
    const Case cases[] = {
        {"the maker's, for its name", file, maker.sign(content, false, comment), name, true},
        {"the maker's, for another name", file, maker.sign(content, false, comment), "Tessivo v1.4 setup.exe", false},
        {"the maker's, over another file", file, maker.sign(content + "!", false, comment), name, false},
        {"the maker's, not prehashed", file, maker.sign(content, true, comment), name, false},
        {"another key's", file, stranger.sign(content, false, comment), name, false},
        {"none", file, "", name, false},
        {"a file that is not there", dir + "/missing", maker.sign(content, false, comment), name, false},
    };
    for (const auto& c : cases) {
        bool verified = !c.verified;
        EXPECT_NO_THROW(verified = update::installer_verified(c.path, c.signature, maker.public_key_line(), c.name))
            << c.what;
        EXPECT_EQ(c.verified, verified) << c.what;
    }
    EXPECT_FALSE(update::installer_verified(file, maker.sign(content, false, comment), "", name)) << "no key";
}
