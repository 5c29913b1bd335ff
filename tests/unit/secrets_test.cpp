#include <secrets.h>
#include <testca.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [clear, text] : cases) {
        EXPECT_EQ(text, secrets::base64_encode(clear));
        EXPECT_EQ(clear, secrets::base64_decode(text));
    }
    for (const char* bad : {"Zg=", "Z===", "Zm9v!", "Zg==Zg==", "=Zg="})
        EXPECT_FALSE(secrets::base64_decode(bad)) << bad;
}

#ifdef _WIN32

// DPAPI: sealed for this user on this machine; no key of ours anywhere.
TEST(Dpapi, SealsTokensThatOnlyThisUserCanOpen) {
    const std::string token = "1234567890-AbCdEfGhIjKlMnOpQrStUvWxYz";
    const std::string sealed = secrets::protect(token, {});
    EXPECT_EQ(std::string::npos, sealed.find(token));
    const auto blob = secrets::base64_decode(sealed);
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string::npos, blob->find(token));
    EXPECT_TRUE(secrets::sealed_form(sealed));
    EXPECT_EQ(token, secrets::unprotect(sealed, {}));
    EXPECT_NE(sealed, secrets::protect(token, {}));  // a fresh salt each time

    std::string tampered = *blob;
    tampered[tampered.size() - 8] ^= 1;
    for (const std::string& stored : {secrets::base64_encode(tampered), token, std::string("Zm9v"), std::string("")})
        EXPECT_FALSE(secrets::unprotect(stored, {})) << stored;
    for (const std::string& other : {token, std::string("Zm9v"), secrets::base64_encode(std::string(40, '\2'))})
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
    ASSERT_TRUE(secrets::base64_decode(sealed));
    EXPECT_EQ(token, secrets::unprotect(sealed, file_only));
    EXPECT_NE(sealed, secrets::protect(token, file_only));  // a fresh nonce each time

    struct stat st {};
    ASSERT_EQ(0, stat(file_only.key_file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Whatever was not sealed with this key is refused, never mangled.
    std::string tampered = *secrets::base64_decode(sealed);
    tampered[tampered.size() / 2] ^= 1;
    secrets::Options other = file_only;
    other.key_file = dir + "/other.key";
    const std::string foreign = secrets::protect(token, other);
    for (const std::string& stored : {secrets::base64_encode(tampered), token, std::string("Zm9v"), foreign,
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
                                     secrets::base64_encode(std::string(40, '\2')), std::string("")})
        EXPECT_FALSE(secrets::sealed_form(other)) << other;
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
