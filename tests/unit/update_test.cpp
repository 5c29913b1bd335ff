/*
 * Exercises updating from end to end: fetch and parse the small text that names a release, compare
 * release numbers, build the installer's name and address, download it, and check its minisign
 * signature. Loopback fakes play the publisher's site and can stall, trickle, redirect or break
 * off. Downloads are read through next(), which waits for a full chunk, or take(), which returns
 * at once; an empty string means the end from the first but not from the second. Malformed texts
 * and bad signatures give false or no value, while failed transfers and unreadable files throw.
 */
#include <fakes.h>
#include <makerfake.h>
#include <update.h>

#include "trusting.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <unresolved.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace {

// Also the size of a full chunk from next(), which the expected piece sizes below rely on.
constexpr size_t MiB = 1048576;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a caller can read it back straight away. Existing content is replaced.
void write_all(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// up as a failed comparison later.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plain HTTP from a socket: answers every request with the same raw bytes, then
// closes. For replies no well-behaved server library would send.
class RawHttp : public fakes::TcpListener {
public:
    // The reply is stored before start(), because on_accept reads it as soon as a connection
    // arrives.
    explicit RawHttp(std::string reply) : reply_(std::move(reply)) { start(); }
    // Stopping here, not in the base class, matters: once this destructor has finished, reply_ and
    // this on_accept no longer exist for a late connection to use.
    ~RawHttp() override { stop(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/x"; }

protected:
    void on_accept(sock::socket_t fd) override {
        std::string got;
        char buf[4096];
        // A request head may arrive in several reads, so the search for the blank line covers all
        // that was gathered. A closed or failed connection ends the loop too. Reading the request
        // first also matters for the close below, since closing a socket with unread input can
        // reset the connection and lose the reply.
        while (got.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ::send(fd, reply_.data(), static_cast<int>(reply_.size()), sock::no_sigpipe);
        sock::close(fd);
    }

private:
    std::string reply_;
};

// Every chunk of a download until its end; sizes in order.
std::vector<size_t> drain(update::Download& d, std::string* body = nullptr) {
    // A failure to start throws here, before any chunk is asked for.
    d.wait_started();
    std::vector<size_t> sizes;
    for (std::string c = d.next(); !c.empty(); c = d.next()) {
        sizes.push_back(c.size());
        if (body) *body += c;
    }
    return sizes;
}

}  // namespace

TEST(VersionFile, FieldsAreCutAtEverySlashAndField0MustBeAVersion) {
    struct Case {
        std::string body;
        bool ok;
        const char* version;
        const char* description;
    };
    // Field 0 may hold letters, digits, dots, hyphens and underscores, as in "1.3-rc_2"; a space,
    // backslash, control character or empty field refuses the whole text. "1.3/a/b/c" splits into
    // four fields and only the second becomes the description. The description must be valid
    // UTF-8. The row with a NUL passes its length, 6, since the text would otherwise end after
    // "1.3".
    const Case cases[] = {
        {"1.3/Faster tests", true, "1.3", "Faster tests"},
        {"1.3/Fixes\n", true, "1.3", "Fixes\n"},  // nothing is trimmed
        {"1.3/a/b/c", true, "1.3", "a"},
        {"1.3-rc_2/ok", true, "1.3-rc_2", "ok"},
        {"1.3/", true, "1.3", ""},
        {"1.2/anything", true, "1.2", "anything"},
        {"1.3/Caf\xC3\xA9", true, "1.3", "Caf\xC3\xA9"},
        {"1.3", false, "", ""},  // no field 1
        {"", false, "", ""},
        {"/Fixes", false, "", ""},
        {"1.3 /Fixes", false, "", ""},
        {" 1.3/Fixes", false, "", ""},
        {"1\\3/Fixes", false, "", ""},
        {"1.3\r\n/Fixes", false, "", ""},
        {"..\\..\\evil/x", false, "", ""},
        {std::string("1.3\0/x", 6), false, "", ""},
        {"\x89PNG\r\n\x1a\n/x", false, "", ""},
        {"1.3/\xFF\xFE", false, "", ""},  // not text
        {"1.3/\xC3", false, "", ""},
        {"1.3/\xED\xA0\x80", false, "", ""},  // a surrogate
        {"1.3/\xC0\xAF", false, "", ""},      // an overlong "/"
    };
    for (const auto& c : cases) {
        const auto p = update::parse_version_file(c.body);
        ASSERT_EQ(c.ok, p.has_value()) << c.body;
        // Refused rows have no parsed value to compare; their empty texts are only fillers.
        if (!p) continue;
        EXPECT_EQ(c.version, p->version);
        EXPECT_EQ(c.description, p->description);
    }
}

TEST(VersionFile, IsFetchedFromTheEncodedPathAndAnErrorStatusIsStillRead) {
    fakes::MakerFake maker;
    maker.publish("1.3/Faster tests");
    auto p = update::fetch_published(maker.https_url(), trusting());
    ASSERT_TRUE(p);
    EXPECT_EQ("1.3", p->version);
    EXPECT_EQ("Faster tests", p->description);
    ASSERT_EQ(1u, maker.version_targets().size());
    EXPECT_EQ("/files/update%20files/Tessivo%20Version.txt", maker.version_targets()[0]);

    // The status is not consulted: the fake still sends the same body with its 404, and the body
    // alone decides whether there is a release.
    maker.version_status = 404;
    p = update::fetch_published(maker.https_url(), trusting());
    ASSERT_TRUE(p);
    EXPECT_EQ("1.3", p->version);

    // Moved to plain HTTP, where anyone on the path could write the offer: none is made.
    maker.version_redirect_to_http = true;
    // The same failure shows in two ways: the direct fetch throws, while the bounded one reports
    // no answer, so its caller needs no handler for it.
    EXPECT_THROW(update::fetch_published(maker.https_url(), trusting()), http::Error);
    EXPECT_FALSE(update::fetch_published_within(maker.https_url(), trusting(), std::chrono::seconds(5)));
    EXPECT_TRUE(maker.version_targets(false).empty());
}

// None of these may hang start-up: each ends, without a version.
TEST(VersionFile, HugeEndlessSilentAndMissingSitesGiveNoVersion) {
    fakes::MakerFake maker;
    maker.publish("1.3/" + std::string(64 * 1024, 'x'));
    EXPECT_THROW(update::fetch_published(maker.https_url(), trusting()), http::Error);

    // "1.3/" takes 4 bytes, so the body is exactly version_file_cap bytes long. The cap is
    // therefore inclusive.
    maker.publish("1.3/" + std::string(update::version_file_cap - 4, 'x'));  // just fits
    EXPECT_TRUE(update::fetch_published(maker.https_url(), trusting()));

    maker.version_drip = true;
    EXPECT_THROW(update::fetch_published(maker.https_url(), trusting(30, 30)), http::Error);

    fakes::SilentServer silent;
    // A server that stays silent and a port that refuses the connection both surface as
    // http::Error, so callers have one type to catch.
    EXPECT_THROW(update::fetch_published("http://127.0.0.1:" + std::to_string(silent.port()), trusting(30, 30)),
                 http::Error);
    EXPECT_THROW(update::fetch_published("http://127.0.0.1:" + std::to_string(fakes::refused_port()), trusting()),
                 http::Error);
}

TEST(VersionFile, OnlyDottedNumbersCompareAndTheyCompareNumerically) {
    struct Case {
        const char *a, *b;
        // Empty means the two cannot be ordered, which is not the same as 0 for equal.
        std::optional<int> order;
    };
    // Parts compare as numbers: in "1.10" against "1.9", 10 beats 9, where a text comparison would
    // say the opposite. Missing parts count as zero, so "1.3" equals "1.3.0", and leading zeros
    // don't matter. The 20-digit part is beyond a signed 64-bit integer and must still rank above
    // 9. One malformed side is enough to give no order.
    const Case cases[] = {
        {"1.3", "1.2", 1},       {"1.2", "1.3", -1},     {"1.2", "1.2", 0},
        {"1.10", "1.9", 1},      {"1.9", "1.10", -1},    {"2", "1.99.99", 1},
        {"1.3", "1.3.0", 0},     {"1.3.0.1", "1.3", 1},  {"1.03", "1.3", 0},
        {"1.1", "1.2", -1},      {"12345678901234567890.1", "9.1", 1},
        {"1.3-rc_1", "1.2", {}}, {"1.3", "1.2~x", {}},   {"1..3", "1.2", {}},
        {".3", "1.2", {}},       {"1.3.", "1.2", {}},    {"v1.3", "1.2", {}},
        {"", "1.2", {}},         {"1.3a", "1.2", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.order, update::compare_versions(c.a, c.b)) << c.a << " vs " << c.b;
}

// Start-up waits a bounded time for the answer, whatever the site does.
TEST(VersionFile, AnAnswerIsTakenOnlyWithinTheWait) {
    fakes::MakerFake maker;
    maker.publish("1.3/Faster tests");
    const auto p = update::fetch_published_within(maker.https_url(), trusting(), std::chrono::seconds(3));
    ASSERT_TRUE(p);
    EXPECT_EQ("1.3", p->version);

    // A server that takes the connection and says nothing: the wait ends, the thread is left to itself.
    fakes::SilentServer silent;
    const auto started = std::chrono::steady_clock::now();
    // The request's own limits are 30 s and the wait is 300 ms. Staying under the 20 s checked
    // below therefore shows that the wait ended the call, not a connection limit, with ample slack
    // for a slow machine.
    EXPECT_FALSE(update::fetch_published_within("https://127.0.0.1:" + std::to_string(silent.port()),
                                                trusting(30, 30), std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // With no time to wait there is no answer, even from a site that would give one.
    EXPECT_FALSE(update::fetch_published_within(maker.https_url(), trusting(), std::chrono::milliseconds(0)));
}

#ifdef __linux__
// Start-up with a resolver that never answers: the wait ends on time, the
// lookup left running. (That the program then exits without waiting for it,
// Binary.StartsWhileTheMakersNameNeverResolves shows with the real program.)
TEST(VersionFile, ANameLookupThatNeverEndsDoesNotHoldTheAnswer) {
    const std::string dir = fakes::make_temp_dir("tessivo-resolver");
    // The resolver setup happens in a child process, so the test process keeps its own name
    // lookup. The child reports through its exit status alone: 0 for success, 1 for failure, 77
    // when the setup is not possible.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int dns = fakes::unanswered_name_lookups(dir);
        if (dns < 0) _exit(77);
        const auto started = std::chrono::steady_clock::now();
        const auto p = update::fetch_published_within("https://maker.tessivo.test", trusting(30, 30),
                                                      std::chrono::seconds(update::check_seconds));
        const auto waited = std::chrono::steady_clock::now() - started;
        char query[512];
        // The query must already be waiting in the socket by now. MSG_DONTWAIT turns a missing one
        // into a failed check instead of blocking the child. Without this check, a lookup that
        // failed at once would look like a wait that ended on time.
        const bool asked = recv(dns, query, sizeof query, MSG_DONTWAIT) > 0;
        // Well before the resolver's own 30 s. _exit: the parent's test CA must outlive this copy of it.
        _exit(!p && asked && waited < std::chrono::seconds(10) ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    // Polls up to 200 times at 100 ms, about 20 s in all, so a child that hangs cannot hang the
    // whole test run.
    for (int i = 0; i < 200 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        // After the kill a second waitpid reaps the child. The variable done stays 0, which is how
        // the assertion below learns of the timeout.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // Cleaned up before the assertions, because a failed ASSERT or a skip leaves the function at
    // once.
    std::filesystem::remove_all(dir);
    ASSERT_NE(0, done) << "the wait did not end while the name lookup went on";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace here (needs root)";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "an answer came, no query reached the resolver, or the wait was not bounded";
}
#endif

TEST(Installer, NameAddressAndPathCarryTheVersionUnchanged) {
#ifdef _WIN32
    const std::string ext = ".exe", sep = "\\";
#else
    const std::string ext = ".deb", sep = "/";
#endif
    // The release text goes in unchanged, and only the spaces around it are escaped in the
    // address. The path on disk keeps real spaces and uses the platform's separator.
    EXPECT_EQ("Tessivo v1.3-rc_1 setup" + ext, update::installer_name("1.3-rc_1"));
    EXPECT_EQ("https://maker.test/files/Tessivo%20v1.3-rc_1%20setup" + ext,
              update::installer_url("https://maker.test", "1.3-rc_1"));
    EXPECT_EQ("/home/u/Downloads" + sep + "Tessivo v1.3 setup" + ext, update::installer_path("/home/u/Downloads", "1.3"));
}

TEST(Download, HandsOutTheBodyInWholeChunksWithOrWithoutALength) {
    fakes::MakerFake maker;
    const std::string url = update::installer_url(maker.https_url(), "1.3");
    for (bool with_length : {true, false}) {
        maker.set_installer(5 * MiB / 2, with_length);
        update::Download d(url, trusting());
        d.wait_started();
        EXPECT_EQ(200, d.status());
        // A size of 0 stands for a length the server did not announce, not for an empty body.
        EXPECT_EQ(with_length ? static_cast<std::int64_t>(5 * MiB / 2) : 0, d.size());
        std::string body;
        // 5 * MiB / 2 is 2621440 bytes: two full chunks of 1048576 and a last one of 524288.
        // Network reads come in other sizes, so next() has to gather them.
        EXPECT_EQ((std::vector<size_t>{MiB, MiB, MiB / 2}), drain(d, &body)) << with_length;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
        EXPECT_TRUE(body == maker.installer()) << with_length;
        EXPECT_TRUE(d.ended());
        EXPECT_EQ("", d.take());  // and stays ended
    }
}

TEST(Download, TakeNeverWaitsAndHandsOutWhatHasArrived) {
    fakes::MakerFake maker;
    maker.set_installer(3 * MiB);
    update::Download d(update::installer_url(maker.https_url(), "1.3"), trusting());
    std::string body;
    // Polled like the window's ticks: pieces of at most the asked size, until the end.
    for (int i = 0; i < 20000 && !d.ended(); ++i) {
        const std::string piece = d.take(300000);
        EXPECT_LE(piece.size(), 300000u);
        body += piece;
        if (piece.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(d.ended());
    EXPECT_TRUE(body == maker.installer());
}

TEST(Download, ABrokenOrStalledTransferFailsAfterTheBytesThatCame) {
    fakes::MakerFake maker;
    maker.set_installer(5 * MiB / 2);
    maker.after_chunks = 2;
    update::Download::Limits quick;
    // The shortened limit lets the stalled case fail after about a second.
    quick.slow_seconds = 1;
    for (auto mode : {fakes::MakerFake::Installer::CloseAfter, fakes::MakerFake::Installer::StallAfter}) {
        maker.mode = mode;
        update::Download d(update::installer_url(maker.https_url(), "1.3"), trusting(3, 1), false, quick);
        std::string got;
        // The string is declared outside the macro so that the bytes received before the exception
        // can still be counted. Data that arrived ahead of the failure must be handed out first:
        // both modes send two chunks, and both give exactly 2 MiB.
        EXPECT_THROW(for (std::string c = d.next(); !c.empty(); c = d.next()) got += c, update::Error);
        EXPECT_EQ(2 * MiB, got.size());
        // A failed transfer never counts as ended, so a caller can tell a truncated file from a
        // complete one.
        EXPECT_FALSE(d.ended());
        if (mode == fakes::MakerFake::Installer::StallAfter) {
            // The failure is remembered: asking again throws again, and a stall keeps its own type
            // so that it can be told from other errors.
            EXPECT_THROW(d.take(), update::Stalled);
        }
    }
}

// 2 bytes a second never trips a "no byte at all" limit; this one ends it.
TEST(Download, ATrickleStopsAndTakeStaysPrompt) {
    fakes::MakerFake maker;
    maker.set_installer(5 * MiB);
    maker.mode = fakes::MakerFake::Installer::Trickle;
    update::Download::Limits quick;
    // The stall limit passed below is 30 s, out of reach here because bytes keep coming. The limit
    // on slow transfers, 2 s, is what has to stop this one.
    quick.slow_seconds = 2;
    update::Download d(update::installer_url(maker.https_url(), "1.3"), trusting(3, 30), false, quick);
    d.wait_started();
    EXPECT_EQ(static_cast<std::int64_t>(5 * MiB), d.size());
    size_t got = 0;
    bool stalled = false;
    // Bounds the test itself, so that a transfer which is never stopped fails the check on stalled
    // instead of looping for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stalled && std::chrono::steady_clock::now() < give_up) {
        try {
            got += d.take().size();
        } catch (const update::Stalled&) {
            stalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(stalled);
    // A few bytes must have come through before the stop, and far fewer than the 5 MiB announced.
    // This proves that the trickle really ran and was cut short.
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 1024u);
}

TEST(Download, HeadersThatDoNotComeStopTheTransfer) {
    fakes::SilentServer silent;
    // The third argument admits plain HTTP, which a download otherwise refuses; the raw loopback
    // servers need it.
    update::Download d("http://127.0.0.1:" + std::to_string(silent.port()) + "/x", trusting(1, 1), true);
    EXPECT_THROW(d.wait_started(), update::Stalled);
    EXPECT_FALSE(d.started());
}

TEST(Download, AnEndlessBodyEndsAtTheCapAndHeldBytesStayBounded) {
    fakes::MakerFake maker;
    maker.mode = fakes::MakerFake::Installer::Endless;
    update::Download::Limits capped;
    capped.max_size = 6 * MiB;
    update::Download d(update::installer_url(maker.https_url(), "1.3"), trusting(), false, capped);
    d.wait_started();
    EXPECT_EQ(0, d.size());
    // Nobody takes for a while: reading pauses at the buffer's bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Asking for 100 MiB takes whatever is held at that moment. The result may exceed the buffer's
    // limit by up to 65536 bytes, but must not grow with the time nobody was reading.
    EXPECT_LE(d.take(100 * MiB).size(), capped.buffer + 65536);
    size_t got = 0;
    // No length was announced, so the cap of 6 MiB can only take effect while the body is being
    // read, and the error comes from next() rather than from the start.
    EXPECT_THROW(for (std::string c = d.next(); !c.empty(); c = d.next()) got += c.size(), update::Error);
    EXPECT_LE(got, 6 * MiB);
}

TEST(Download, NoReplyAnErrorStatusOrARedirectToPlainHttpFailsTheStart) {
    fakes::MakerFake maker;
    maker.set_installer(1000);
    const std::string url = update::installer_url(maker.https_url(), "1.3");
    // A refused start must show in three ways: waiting throws, started() stays false, and a caller
    // that only polls with take() gets the error as well.
    const auto refused = [](const std::string& url, const http::Options& o) {
        update::Download d(url, o);
        EXPECT_THROW(d.wait_started(), update::Error) << url;
        EXPECT_FALSE(d.started());
        EXPECT_THROW(d.take(), update::Error);
    };

    maker.mode = fakes::MakerFake::Installer::Missing;
    refused(url, trusting());

    maker.mode = fakes::MakerFake::Installer::RedirectToHttp;
    refused(url, trusting());
    EXPECT_EQ(0u, maker.plain.request_count());  // the plain-HTTP copy was never asked for

    maker.mode = fakes::MakerFake::Installer::Whole;
    // A plain HTTP address is refused even when asked for directly, not just after a redirect, and
    // even though this site has the whole file to give.
    refused(update::installer_url(maker.http_url(), "1.3"), trusting());
    auto other = trusting();
    other.ca_bundle.clear();  // the fake's certificate is then no one's
    refused(url, other);
    refused("https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/x", trusting());
}

TEST(Download, AContentLengthThatIsNoWholeNumberOrTooLargeIsRefused) {
    // The length is passed as text so that values which are no number can be sent too.
    const auto reply = [](const std::string& length, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nConnection: close\r\n\r\n" + body;
    };
    update::Download::Limits capped;
    capped.max_size = 5000;
    // The last value is one above the cap of 5000, and the row of nines is too large for 64 bits.
    // Each is refused at the headers, before a byte of the body is handed out.
    for (const char* bad : {"-5", "abc", "12abc", "", "99999999999999999999999", "5001"}) {
        // Declared before the download, so it is destroyed after it and the address stays served
        // for the download's whole life.
        RawHttp server(reply(bad, "0123456789"));
        update::Download d(server.url(), trusting(), true, capped);
        EXPECT_THROW(d.wait_started(), update::Error) << bad;
    }
    // Announces 1000 bytes, sends 10 and closes. The announced size is reported as given, the ten
    // bytes are delivered, and only then does the shortfall raise an error.
    RawHttp larger(reply("1000", "0123456789"));
    update::Download d(larger.url(), trusting(), true);
    d.wait_started();
    EXPECT_EQ(1000, d.size());
    std::string got;
    EXPECT_THROW(for (std::string c = d.next(); !c.empty(); c = d.next()) got += c, update::Error);
    EXPECT_EQ("0123456789", got);

    RawHttp fits(reply("10", "0123456789"));
    update::Download ok(fits.url(), trusting(), true);
    // Ten bytes are far less than a chunk, so next() must return what is left once the announced
    // length is reached.
    EXPECT_EQ("0123456789", ok.next());
    EXPECT_EQ("", ok.next());
    EXPECT_TRUE(ok.ended());
}

// The signature's transfer: the whole of a small body, within a cap, over HTTPS.
std::string fetch_small(const std::string& url, const http::Options& options, size_t cap) {
    update::Download::Limits limits;
    // The cap becomes the download's own size limit, so a longer body throws rather than being cut
    // to fit.
    limits.max_size = static_cast<std::int64_t>(cap);
    update::Download d(url, options, false, limits);
    std::string body;
    // Asking for one byte more than the cap lets a body that fits arrive in a single piece; the
    // loop then ends on the empty string.
    for (std::string piece = d.next(cap + 1); !piece.empty(); piece = d.next(cap + 1)) body += piece;
    return body;
}

TEST(Download, SmallFilesAreCappedAndTakeHttpsOnly) {
    fakes::MakerFake maker;
    maker.set_installer(10);
    maker.set_signature("untrusted comment: x\nshort\n");
    const std::string sig = update::signature_url(update::installer_url(maker.https_url(), "1.3"));
    // The text is 27 bytes long, so it fits a cap of 100 and breaks the cap of 10 on the next
    // line.
    EXPECT_EQ("untrusted comment: x\nshort\n", fetch_small(sig, trusting(), 100));
    EXPECT_THROW(fetch_small(sig, trusting(), 10), update::Error);
    maker.set_signature("");
    EXPECT_THROW(fetch_small(sig, trusting(), 100), update::Error);  // 404
    maker.set_signature(std::string(3 * MiB, 'A'));
    EXPECT_THROW(fetch_small(sig, trusting(), update::signature_cap), update::Error);
    EXPECT_THROW(fetch_small(update::signature_url(update::installer_url(maker.http_url(), "1.3")),
                                     trusting(), 100),
                 update::Error);
}

class Minisign : public ::testing::Test {
protected:
    // The two keys are made once for the whole suite and shared by its tests, which only read
    // them. The files are made anew for each test, because several tests overwrite them.
    static void SetUpTestSuite() {
        signer = new fakes::MinisignKey(fakes::MinisignKey::maker);
        stranger = new fakes::MinisignKey(fakes::MinisignKey::stranger);
    }
    static void TearDownTestSuite() {
        delete signer;
        delete stranger;
    }
    void SetUp() override {
        dir = fakes::make_temp_dir("tessivo-sig");
        file = dir + "/Tessivo v1.3 setup.deb";
        // The long middle run puts byte 100000, which a later test changes, well away from both
        // ends.
        content = "installer\n" + std::string(200000, '\x7f') + "end";
        write_all(file, content);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The signature text with one base64 character of the given line changed.
    static std::string altered(const std::string& sig, int line, size_t from_end) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(sig.substr(start, nl - start));
        std::string& l = lines.at(static_cast<size_t>(line));
        // Counts back from the first '=' or, without padding, from the end of the line. A distance
        // of 3 hits a data character and avoids the last one, some of whose bits may not reach the
        // decoded bytes.
        const size_t at = l.find('=') == std::string::npos ? l.size() - from_end : l.find('=') - from_end;
        // The swap always changes the character and leaves valid base64, so the altered text still
        // parses and the refusal has to come from verification.
        l[at] = l[at] == 'A' ? 'B' : 'A';
        std::string out;
        for (const auto& x : lines) out += x + "\n";
        return out;
    }

    static fakes::MinisignKey* signer;
    static fakes::MinisignKey* stranger;
    std::string dir, file, content;
};
// Static members need a definition outside the class; both stay null until SetUpTestSuite has run.
fakes::MinisignKey* Minisign::signer = nullptr;
fakes::MinisignKey* Minisign::stranger = nullptr;

TEST_F(Minisign, BothAlgorithmsOfTheReferenceSignerVerify) {
    for (bool legacy : {false, true}) {
        const std::string sig = signer->sign(content, legacy, "timestamp:1\tfile:Tessivo v1.3 setup.deb");
        const auto parsed = update::parse_signature(sig);
        ASSERT_TRUE(parsed) << sig;
        EXPECT_EQ(!legacy, parsed->prehashed);
        EXPECT_EQ("timestamp:1\tfile:Tessivo v1.3 setup.deb", parsed->trusted_comment);
        // The key is accepted in two forms: the full text of a public key file here, and its bare
        // base64 line on the next line.
        EXPECT_TRUE(update::verify_file(file, sig, signer->public_key())) << "legacy " << legacy;
        EXPECT_TRUE(update::verify_file(file, sig, signer->public_key_line())) << "legacy " << legacy;
    }
    // An empty file is signed and verified as well.
    write_all(file, "");
    EXPECT_TRUE(update::verify_file(file, signer->sign(""), signer->public_key()));
}

TEST_F(Minisign, AnyChangeOrAnotherKeyFailsVerification) {
    for (bool legacy : {false, true}) {
        const std::string sig = signer->sign(content, legacy, "trusted");
        SCOPED_TRACE(legacy ? "Ed" : "ED");

        std::string flipped = content;
        // Flips the lowest bit of one byte, 0x7f to 0x7e, and keeps the length the same.
        flipped[100000] ^= 0x01;
        write_all(file, flipped);
        EXPECT_FALSE(update::verify_file(file, sig, signer->public_key())) << "file";
        // The original file is put back so that each check below has just one thing wrong.
        write_all(file, content);

        EXPECT_FALSE(update::verify_file(file, altered(sig, 1, 3), signer->public_key())) << "signature";
        EXPECT_FALSE(update::verify_file(file, altered(sig, 3, 3), signer->public_key())) << "global signature";
        std::string comment = sig;
        // The search includes the comment's value because "untrusted comment:" on the first line
        // also contains "trusted comment:". Both texts are 24 characters long, 17 for the label
        // and 7 for the value, so nothing else moves.
        comment.replace(comment.find("trusted comment: trusted"), 24, "trusted comment: trustee");
        EXPECT_FALSE(update::verify_file(file, comment, signer->public_key())) << "trusted comment";
        EXPECT_FALSE(update::verify_file(file, sig, stranger->public_key())) << "another key";

        // Another key that claims the signer's key id still cannot make the signature hold.
        auto impostor = update::parse_public_key(stranger->public_key());
        const auto real = update::parse_public_key(signer->public_key());
        ASSERT_TRUE(impostor && real);
        // With equal ids, comparing them can no longer be what refuses the signature; the Ed25519
        // check itself has to do it. The last line of the loop shows the same texts pass with the
        // real key.
        impostor->key_id = real->key_id;
        EXPECT_FALSE(update::verify_file(file, *update::parse_signature(sig), *impostor)) << "forged key id";
        EXPECT_TRUE(update::verify_file(file, *update::parse_signature(sig), *real));
    }
}

TEST_F(Minisign, MalformedTextsAreRejected) {
    const std::string sig = signer->sign(content);
    const std::string pub = signer->public_key();
    // Takes the second line without its newline: it starts one past the first newline and is as
    // long as the gap between the two.
    const std::string good_line1 = sig.substr(sig.find('\n') + 1, sig.find('\n', sig.find('\n') + 1) - sig.find('\n') - 1);
    // Each text breaks one stage of parsing. The rfind starts before the final newline, so it
    // finds the end of the third line and cuts off the fourth. Removing four base64 characters
    // takes three bytes off the 74 that a signature line decodes to. The 88 letters A without
    // padding decode to 66 bytes where a global signature has 64, and 86 with "==" give exactly
    // 64.
    const std::string bad_sigs[] = {
        "",
        std::string(update::signature_cap + 1, 'A'),
        "untrusted comment: x\n",
        sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1),  // no global signature
        "untrusted comment: x\n" + good_line1 + "\ncomment: t\nAAAA\n",
        "untrusted comment: x\n!!!!\ntrusted comment: t\n" + std::string(88, 'A') + "\n",
        "untrusted comment: x\n" + good_line1.substr(4) + "\ntrusted comment: t\n" + std::string(86, 'A') + "==\n",
        std::string("\0\xff\xfe garbage", 11),
    };
    for (const auto& bad : bad_sigs) {
        EXPECT_FALSE(update::parse_signature(bad)) << bad.substr(0, 80);
        // Unreadable signature text counts as not verified and does not throw.
        EXPECT_FALSE(update::verify_file(file, bad, pub));
    }
    // An unknown algorithm tag ("Ex") in an otherwise sound signature.
    std::string ex = sig;
    const size_t l1 = ex.find('\n') + 1;
    ex[l1 + 1] = 'V';  // "RU.." / "RW.." becomes "RV..": the second tag byte changes
    EXPECT_FALSE(update::parse_signature(ex));

    // Text after the key line is refused, not ignored, and a signature is no key although its
    // layout is similar. The megabyte of letters checks that an oversized text is turned away as
    // well.
    for (const std::string& bad_key : {std::string(), std::string("RWQ"), std::string("not base64 at all"),
                                       pub + "extra line\n", std::string(1 << 20, 'A'), sig}) {
        EXPECT_FALSE(update::parse_public_key(bad_key)) << bad_key.substr(0, 40);
        EXPECT_FALSE(update::verify_file(file, sig, bad_key));
    }
    const auto a = update::parse_public_key(pub), b = update::parse_public_key(signer->public_key_line());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->key, b->key);
    EXPECT_EQ(a->key_id, b->key_id);
    // A file that cannot be read throws, so a caller can tell "could not check" from "checked and
    // wrong".
    EXPECT_THROW(update::verify_file(dir + "/missing", *update::parse_signature(sig), *a), update::Error);
}

TEST(TrustedComment, NamesTheFileOnceInMinisignsOwnForm) {
    const std::string name = "Tessivo v1.3 setup.deb";
    struct Case {
        std::string comment;
        bool names;
    };
    // Fields are separated by tabs, so the row with a space before "file:" has one field and names
    // nothing. The name must match exactly, including case and leading spaces. A further field
    // such as "hashed" is allowed, but a second "file:" is not, even with the same name.
    const Case cases[] = {
        {"timestamp:1700000000\tfile:Tessivo v1.3 setup.deb", true},
        {"timestamp:1700000000\tfile:Tessivo v1.3 setup.deb\thashed", true},
        {"timestamp:1\tfile:Tessivo v1.1 setup.deb", false},  // an older release
        {"timestamp:1\tfile:Tessivo v1.3 setup.deb.old", false},
        {"timestamp:1\tfile:tessivo v1.3 setup.deb", false},
        {"timestamp:1\tfile: Tessivo v1.3 setup.deb", false},
        {"timestamp:1\tfile:Tessivo v1.3 setup.deb\tfile:Tessivo v1.3 setup.deb", false},  // twice
        {"timestamp:1\tfile:Tessivo v1.3 setup.deb\tfile:other", false},
        {"timestamp:1", false},  // no file field
        {"file:Tessivo v1.3 setup.deb", false},  // not after timestamp:
        {"timestamp:1 file:Tessivo v1.3 setup.deb", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.names, update::names_file(c.comment, name)) << c.comment;
}

TEST_F(Minisign, AnInstallerIsAcceptedOnlyUnderTheNameItsSignatureGives) {
    const std::string name = "Tessivo v1.3 setup.deb";
    struct Case {
        const char* what;
        std::string comment;
        bool accepted;
    };
    const Case cases[] = {
        {"its own name", "timestamp:1700000000\tfile:" + name, true},
        {"another version's name", "timestamp:1700000000\tfile:Tessivo v1.1 setup.deb", false},
        {"minisign's default comment (the signer's own file name)", "", false},
        {"no file field", "timestamp:1700000000", false},
        {"two file fields", "timestamp:1700000000\tfile:" + name + "\tfile:" + name, false},
    };
    // The legacy form verifies as a signature but is never taken for an
    // installer: checking it would read the whole file into memory.
    for (bool legacy : {false, true})
        for (const auto& c : cases) {
            const std::string sig = signer->sign(content, legacy, c.comment);
            // The signature itself holds in all ten runs, so every refusal on the next line is due
            // to the comment or the legacy form. Only one run, the file's own name without legacy,
            // is accepted.
            EXPECT_TRUE(update::verify_file(file, sig, signer->public_key())) << c.what;
            EXPECT_EQ(c.accepted && !legacy, update::verify_installer(file, sig, signer->public_key_line(), name))
                << c.what << (legacy ? ", legacy" : "");
        }
    // The name is checked only behind a valid signature.
    const std::string sig = signer->sign(content, false, "timestamp:1\tfile:" + name);
    // The comment names the right file here, yet under the other key it counts for nothing.
    EXPECT_FALSE(update::verify_installer(file, sig, stranger->public_key_line(), name));
    EXPECT_FALSE(update::verify_installer(file, "nonsense", signer->public_key_line(), name));
}

// The fakes sign in the test process: what they make must be what minisign makes.
TEST(MinisignFake, SignsAsTheReferenceToolDoes) {
    const std::string keys = TESSIVO_FAKE_KEYS "/";
    for (auto [which, name] : {std::pair{fakes::MinisignKey::maker, "maker"}, {fakes::MinisignKey::stranger, "stranger"}}) {
        const fakes::MinisignKey key(which);
        // The fake's key text must equal the key file byte for byte, since that same file is
        // handed to the tool below.
        EXPECT_EQ(read_all(keys + name + ".pub"), key.public_key());
#ifndef _WIN32
        // Where the reference tool runs, it accepts the fake's signatures of both kinds.
        const std::string dir = fakes::make_temp_dir("tessivo-fakesig");
        write_all(dir + "/data", "installer\n" + std::string(70000, '\x7f'));
        for (bool legacy : {false, true}) {
            // The tool looks for a signature beside the data under the same name plus ".minisig",
            // so this file name must not change.
            write_all(dir + "/data.minisig", key.sign(read_all(dir + "/data"), legacy, "timestamp:1\tfile:x"));
            // Quotes keep paths with spaces whole, and the output is thrown away because the exit
            // status carries the verdict.
            const std::string verify = "minisign -V -q -p '" + keys + name + ".pub' -m '" + dir + "/data' >/dev/null 2>&1";
            EXPECT_EQ(0, std::system(verify.c_str())) << name << (legacy ? " legacy" : "");
        }
        std::filesystem::remove_all(dir);
#endif
    }
}

// Signatures made once by the reference tool (tests/unit/minisign/README): the
// same checks where the tool cannot run.
TEST(MinisignFixtures, TheReferenceToolsSignaturesDecideAsTheyShould) {
    const std::string at = TESSIVO_MINISIGN_FIXTURES "/";
    const std::string name = "Tessivo v1.3 setup.deb";
    const std::string signer = read_all(at + "signer.pub"), stranger = read_all(at + "stranger.pub");
    // The first flag needs a sound signature over that very file. The second also needs the
    // prehashed form and a comment with the right name, so it is true only in rows where the first
    // is.
    const struct {
        const char* signature;
        const char* file;
        bool by_signer;     // verifies under the signer's key
        bool as_installer;  // accepted as the named installer
    } cases[] = {
        {"named.minisig", "installer.bin", true, true},
        {"named-legacy.minisig", "installer.bin", true, false},  // not prehashed
        {"empty.minisig", "empty.bin", true, true},
        {"older.minisig", "installer.bin", true, false},
        {"default.minisig", "installer.bin", true, false},
        {"no-file.minisig", "installer.bin", true, false},
        {"twice.minisig", "installer.bin", true, false},
        {"stranger.minisig", "installer.bin", false, false},
        {"named.minisig", "empty.bin", false, false},
    };
    for (const auto& c : cases) {
        const std::string sig = read_all(at + c.signature), file = at + c.file;
        EXPECT_EQ(c.by_signer, update::verify_file(file, sig, signer)) << c.signature << " over " << c.file;
        // The name is compared with the signature's comment, not with the path on disk, which is
        // why a file called installer.bin can be accepted.
        EXPECT_EQ(c.as_installer, update::verify_installer(file, sig, signer, name)) << c.signature;
    }
    // The stranger's signature is sound under its own key, so its refusal in the table comes from
    // the key and not from a damaged fixture.
    EXPECT_TRUE(update::verify_file(at + "installer.bin", read_all(at + "stranger.minisig"), stranger));
    EXPECT_FALSE(update::parse_signature(read_all(at + "named-legacy.minisig"))->prehashed);
    EXPECT_TRUE(update::parse_signature(read_all(at + "named.minisig"))->prehashed);

    // One byte changed anywhere in the installer.
    const std::string dir = fakes::make_temp_dir("tessivo-fixture");
    std::string bytes = read_all(at + "installer.bin");
    // The first, middle and last bytes are tried, so a hash that missed either end of the file
    // would be noticed.
    for (size_t i : {size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
        std::string changed = bytes;
        // XOR with a non-zero value always changes the byte, whatever it held.
        changed[i] ^= 0x20;
        write_all(dir + "/" + name, changed);
        EXPECT_FALSE(update::verify_installer(dir + "/" + name, read_all(at + "named.minisig"), signer, name)) << i;
    }
    std::filesystem::remove_all(dir);
}
