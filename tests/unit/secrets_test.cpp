#include <base64.h>
#include <secrets.h>
#include <testca.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [clear, text] : cases) {
        EXPECT_EQ(text, base64::encode(clear));
        EXPECT_EQ(clear, base64::decode(text));
    }
    // OpenSSL's own decoder would skip the blanks and line ends.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!", "Zg==Zg==", "=Zg=", " Zg==", "Zg==\n", "Zm 9v", "Zm9v\r\n"})
        EXPECT_FALSE(base64::decode(bad)) << bad;
}

#ifdef _WIN32

// DPAPI: sealed for this user on this machine; no key of ours anywhere.
TEST(Dpapi, SealsTokensThatOnlyThisUserCanOpen) {
    const std::string token = "1234567890-AbCdEfGhIjKlMnOpQrStUvWxYz";
    const std::string sealed = secrets::protect(token, {});
    EXPECT_EQ(std::string::npos, sealed.find(token));
    const auto blob = base64::decode(sealed);
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string::npos, blob->find(token));
    EXPECT_TRUE(secrets::sealed_form(sealed));
    EXPECT_EQ(token, secrets::unprotect(sealed, {}));
    EXPECT_NE(sealed, secrets::protect(token, {}));  // a fresh salt each time

    std::string tampered = *blob;
    tampered[tampered.size() - 8] ^= 1;
    for (const std::string& stored : {base64::encode(tampered), token, std::string("Zm9v"), std::string("")})
        EXPECT_FALSE(secrets::unprotect(stored, {})) << stored;
    for (const std::string& other : {token, std::string("Zm9v"), base64::encode(std::string(40, '\2'))})
        EXPECT_FALSE(secrets::sealed_form(other)) << other;
}

#else

class Protection : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fakes::make_temp_dir("tessivo-keys");
        file_only.key_file = dir + "/tessivo/settings.key";
        file_only.use_secret_service = false;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
    secrets::Options file_only;
};

TEST_F(Protection, TheKeyFileSealsTokensOnlyItCanOpen) {
    const std::string token = "1234567890-AbCdEfGhIjKlMnOpQrStUvWxYz";
    const std::string sealed = secrets::protect(token, file_only);
    EXPECT_EQ(std::string::npos, sealed.find(token));
    ASSERT_TRUE(base64::decode(sealed));
    EXPECT_EQ(token, secrets::unprotect(sealed, file_only));
    EXPECT_NE(sealed, secrets::protect(token, file_only));  // a fresh nonce each time

    struct stat st {};
    ASSERT_EQ(0, stat(file_only.key_file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Whatever was not sealed with this key is refused, never mangled.
    std::string tampered = *base64::decode(sealed);
    tampered[tampered.size() / 2] ^= 1;
    secrets::Options other = file_only;
    other.key_file = dir + "/other.key";
    const std::string foreign = secrets::protect(token, other);
    for (const std::string& stored : {base64::encode(tampered), token, std::string("Zm9v"), foreign,
                                      std::string("")})
        EXPECT_FALSE(secrets::unprotect(stored, file_only)) << stored;
    // With no key at all nothing opens.
    secrets::Options none = file_only;
    none.key_file = dir + "/missing.key";
    EXPECT_FALSE(secrets::unprotect(sealed, none));
}

TEST_F(Protection, TheSealedFormIsKnownWithoutTheKey) {
    const std::string sealed = secrets::protect("token-1234567890", file_only);
    std::filesystem::remove(file_only.key_file);
    EXPECT_FALSE(secrets::unprotect(sealed, file_only));
    EXPECT_TRUE(secrets::sealed_form(sealed));
    // Tokens in clear, and texts that are base64 but not ours.
    for (const std::string& other : {std::string("1234567890-AbCdEfGhIjKlMnOpQrStUvWxYz"),
                                     std::string("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefghi"), std::string("Zm9v"),
                                     base64::encode(std::string(40, '\2')), std::string("")})
        EXPECT_FALSE(secrets::sealed_form(other)) << other;
}

// A key file that cannot serve (a crash while it was written, a disk error)
// goes aside with a clear name and a new key takes its place.
TEST_F(Protection, ADamagedKeyFileIsSetAsideForANewKey) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {{"0 bytes", ""}, {"7 bytes", "1234567"}, {"33 bytes", std::string(33, 'k')}};
    for (const auto& c : cases) {
        const std::string sealed = secrets::protect("token-1234567890", file_only);
        EXPECT_FALSE(secrets::key_file_unusable(file_only)) << c.what;
        std::ofstream(file_only.key_file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_TRUE(secrets::key_file_unusable(file_only)) << c.what;
        EXPECT_FALSE(secrets::unprotect(sealed, file_only)) << c.what;

        const std::string again = secrets::protect("token-1234567890", file_only);
        EXPECT_EQ("token-1234567890", secrets::unprotect(again, file_only)) << c.what;
        EXPECT_EQ(32u, fs::file_size(file_only.key_file)) << c.what;
        struct stat st {};
        ASSERT_EQ(0, stat(file_only.key_file.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777) << c.what;
        const std::string aside = file_only.key_file + ".unreadable";
        std::ifstream in(aside, std::ios::binary);
        EXPECT_EQ(c.bytes, std::string(std::istreambuf_iterator<char>(in), {})) << c.what;
        // Only the key and what was kept aside: no temporary file stays.
        EXPECT_EQ(2, std::distance(fs::directory_iterator(fs::path(file_only.key_file).parent_path()), {}))
            << c.what;
        fs::remove(aside);
    }
    // No key file at all is nothing damaged: a first key is simply made.
    fs::remove(file_only.key_file);
    EXPECT_FALSE(secrets::key_file_unusable(file_only));
    EXPECT_THROW(secrets::set_key_file_aside(file_only), secrets::Error);
}

// A run killed while it makes the first key leaves no key file or a whole one,
// never one that blocks every later save.
TEST_F(Protection, KillingTheFirstSealLeavesNoKeyOrAWholeOne) {
    std::mt19937 rng(7);
    const fs::path folder = fs::path(file_only.key_file).parent_path();
    for (int round = 0; round < 20; ++round) {
        fs::remove_all(folder);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                secrets::protect("token", file_only);
                ::unlink(file_only.key_file.c_str());
            }
        }
        usleep(200 + rng() % 3000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::error_code ec;
        if (fs::exists(file_only.key_file, ec)) {
            EXPECT_EQ(32u, fs::file_size(file_only.key_file)) << "round " << round;
        }
        EXPECT_FALSE(secrets::key_file_unusable(file_only)) << "round " << round;
        // Whatever the kill left, sealing works.
        const std::string sealed = secrets::protect("token-after", file_only);
        EXPECT_EQ("token-after", secrets::unprotect(sealed, file_only)) << "round " << round;
    }
}

TEST_F(Protection, TheSecretServiceKeepsTheKeyWhenItAnswers) {
    if (!secrets::secret_service_available()) {
        if (std::getenv("TESSIVO_REQUIRE_SECRET_SERVICE")) FAIL() << "no Secret Service answered";
        GTEST_SKIP() << "no Secret Service on this session";
    }
    secrets::Options o;
    o.key_file = dir + "/fallback.key";
    o.profile = "test-" + std::to_string(::getpid());
    const std::string sealed = secrets::protect("token-in-the-keyring", o);
    EXPECT_FALSE(fs::exists(o.key_file));  // the key went to the Secret Service
    EXPECT_EQ("token-in-the-keyring", secrets::unprotect(sealed, o));
    secrets::forget_secret_service_key(o);
    EXPECT_FALSE(secrets::unprotect(sealed, o));
}

#endif
