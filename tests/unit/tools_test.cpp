/*
 * Exercises the check library without outside services: text handling first, then each network
 * check, then the results the checks hand back. Pure functions run over tables of input and
 * expected output, and the label given with each expectation tells which row failed. Network
 * checks take their addresses, time limits and cancel flag from a context, so the tests point it
 * at fakes or at a refused port on 127.0.0.1. The fakes count the requests they receive, which
 * shows whether a check asked anything. The last tests switch the language for the whole process
 * and have to put English back afterwards.
 */
#include <fakes.h>
#include <speedfake.h>
#include <text.h>
#include <geo.h>
#include <i18n.h>
#include <ipreport.h>
#include <labels.h>
#include <messages.h>
#include <pingreport.h>
#include <pseudotext.h>
#include <speedreport.h>
#include <utf8.h>
#include <whoistext.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

// Controls and broken bytes are replaced by U+FFFD, so the reader sees that something stood there,
// while bidi overrides, embeddings and isolates vanish without a trace. Whitespace controls become
// a space each, except that CR LF gives two. Broken input is replaced byte by byte: the overlong
// C0 9B gives two marks, whereas the valid two-byte character C2 9B gives one.
TEST(Printable, OutsideTextIsShownWithNoControlOrBidiCharacterLeft) {
    // U+FFFD in UTF-8. Some literals below are split in two because a hex escape takes in every
    // hex digit that follows: unsplit, 9B and the 31 after it would be read as one escape.
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain text and other scripts", "Zürich 東京 مرحبا", "Zürich 東京 مرحبا"},
        {"an escape sequence retitling the terminal", "\x1b]0;owned\x07x", fffd + "]0;owned" + fffd + "x"},
        {"CSI in its 8-bit form (C1)", "\xC2\x9B" "31mred", fffd + "31mred"},
        {"backspaces and DEL", "ab\b\bc\x7F", "ab" + fffd + fffd + "c" + fffd},
        {"line breaks, tab, vertical tab and form feed", "a\r\nb\tc\vd\fe", "a  b c d e"},
        {"NUL inside", std::string("a\0b", 3), "a" + fffd + "b"},
        {"a right-to-left override", "photo\xE2\x80\xAEgnp.exe", "photognp.exe"},
        {"embeddings and isolates", "\xE2\x80\xAA" "a\xE2\x80\xAC\xE2\x81\xA6" "b\xE2\x81\xA9", "ab"},
        {"marks that reorder nothing stay", "a\xE2\x80\x8F" "b", "a\xE2\x80\x8F" "b"},
        {"bytes that are not UTF-8", "Caf\xE9 Net\xFF", "Caf" + fffd + " Net" + fffd},
        {"an overlong form of ESC", "\xC0\x9B", fffd + fffd},
        {"a truncated sequence at the end", "ok\xE2\x80", "ok" + fffd + fffd},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = text::printable(c.in);
        EXPECT_EQ(c.out, shown) << c.what;
        // Text may pass through here more than once on its way to the screen, so a second pass has
        // to leave the first result as it is.
        EXPECT_EQ(shown, text::printable(shown)) << c.what << ": twice is once";
        EXPECT_FALSE(utf8::has_control(shown)) << c.what;
        EXPECT_TRUE(utf8::valid(shown)) << c.what;
    }
}

TEST(Printable, JoinedLinesEachEndAndHoldNoBreakOfTheirOwn) {
    // Each item is made printable before its terminator is added, so the only line breaks in the
    // result are the terminators. The last item gets one too, and an empty list gives an empty
    // string rather than a lone break.
    EXPECT_EQ("a b\r\n\xEF\xBF\xBD" "c\r\n", text::joined({"a\nb", "\x1b" "c"}, "\r\n"));
    EXPECT_EQ("one\n", text::joined({"one"}, "\n"));
    EXPECT_EQ("", text::joined({}, "\n"));
}

// Inserted values are not scanned again, so a value holding %s or %1$s comes out literally.
// Whatever can't be filled stays as written: position 0, position 3 of two values, an unknown
// letter, a lone percent sign at the end. The position of 21 digits is there because reading it
// must not overflow into a valid index.
TEST(TextFormat, PlaceholdersAreFilledInOrderOrByPositionAndValuesAreNeverPatterns) {
    const struct {
        const char* pattern;
        std::vector<std::string_view> values;
        const char* out;
    } cases[] = {
        {"Attempt %d: failed.", {"3"}, "Attempt 3: failed."},
        {"%s: %s", {"Country", "100% %s %1$s"}, "Country: 100% %s %1$s"},
        {"%2$s, %1$s and %2$s", {"one", "two"}, "two, one and two"},
        {"%s%s", {"a", "b"}, "ab"},
        {"50%% done", {}, "50% done"},
        {"%s and %s", {"one"}, "one and %s"},  // a placeholder without a value stays
        {"%0$s %3$s %x %", {"a", "b"}, "%0$s %3$s %x %"},
        {"%123456789012345678901$s", {"a"}, "%123456789012345678901$s"},
        {"no placeholder", {"unused"}, "no placeholder"},
        {"", {"a"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, text::format(c.pattern, c.values)) << c.pattern;
}

// The inverse of format. An earlier placeholder takes as little text as it can and the last takes
// the rest: "--json = x = y" splits at the first " = " into "--json" and "x = y", and two adjacent
// placeholders over "ab" give "" and "ab". An empty list means the text matched a pattern without
// placeholders; nullopt means it did not match.
TEST(TextFormat, ValuesInReadsBackWhatAPatternWasFilledWith) {
    const struct {
        const char* pattern;
        const char* text;
        std::optional<std::vector<std::string>> values;
    } cases[] = {
        {"%s excludes %s", "--json excludes --csv", std::vector<std::string>{"--json", "--csv"}},
        {"The following arguments were not expected: %s", "The following arguments were not expected: b a",
         std::vector<std::string>{"b a"}},
        {"%s is required", "A subcommand is required", std::vector<std::string>{"A subcommand"}},
        {"Could not convert: %s = %s", "Could not convert: --json = x = y", std::vector<std::string>{"--json", "x = y"}},
        {"%s%s", "ab", std::vector<std::string>{"", "ab"}},
        {"A subcommand is required", "A subcommand is required", std::vector<std::string>{}},
        {"A subcommand is required", "A subcommand is required!", std::nullopt},
        {"%s is required", "is required", std::nullopt},
        {"%s is required", "target is required too", std::nullopt},
        {"%s: too many inputs for a flag", "--json: too many inputs", std::nullopt},
        {"Could not convert: %s = %s", "Could not convert: --json", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto values = text::values_in(c.pattern, c.text);
        EXPECT_EQ(c.values, values) << c.pattern << " / " << c.text;
        if (!values) continue;
        // And filled back in, the pattern gives the text again.
        EXPECT_EQ(c.text, text::format(c.pattern, std::vector<std::string_view>(values->begin(), values->end())))
            << c.pattern;
    }
}

// Rounding works on the binary value actually stored, not on the decimal as typed. 2.675 is stored
// slightly below itself and gives 2.67, while 0.125 and 0.375 are exact ties and go to 0.12 and
// 0.38. A trailing zero is dropped, but one decimal stays, so 50 gives "50.0".
TEST(NumberForms, TwoPlaceFormRoundsTheExactValueAndKeepsOneDecimal) {
    const std::pair<double, const char*> cases[] = {
        {23.456, "23.46"}, {50, "50.0"}, {12.5, "12.5"}, {0.048828125, "0.05"}, {0.125, "0.12"},
        {0.375, "0.38"},  // exact ties go to the even hundredth
        {15.0, "15.0"},    {15.63, "15.63"},  {0.5, "0.5"}, {2.675, "2.67"}, {1234.005, "1234.01"}, {0.0, "0.0"},
    };
    for (const auto& [value, text_form] : cases) EXPECT_EQ(text_form, text::two_place(value)) << value;
    EXPECT_DOUBLE_EQ(23.46, text::round2(23.456));
}

// The form uses the fewest digits that read back to the same double, which is why
// 20.599999999999998 keeps all of its digits. Whole numbers in positional form get ".0"; in
// exponent form they do not, as 1e+16 shows.
TEST(NumberForms, ShortestFormReadsBackAndAlwaysHasAPoint) {
    const std::pair<double, const char*> cases[] = {
        {19.4375, "19.4375"}, {20.599999999999998, "20.599999999999998"}, {40.0, "40.0"},
        {37.751, "37.751"},   {-122.4194, "-122.4194"},                   {0.1, "0.1"},
        // Positional from 1e-4 up to 1e16, an exponent of at least two digits outside.
        {100000.0, "100000.0"}, {0.0001, "0.0001"}, {-0.00012, "-0.00012"}, {123456789.0, "123456789.0"},
        {9999999999999998.0, "9999999999999998.0"}, {1e16, "1e+16"}, {1e-5, "1e-05"}, {1.5e300, "1.5e+300"},
        {-2.5e-7, "-2.5e-07"}, {0.0, "0.0"},
    };
    for (const auto& [value, text_form] : cases) EXPECT_EQ(text_form, text::shortest(value)) << value;
}

TEST(NumberForms, TheMeanIsSummedInOrderAndNotRounded) {
    // The sum is 77.75, and a quarter of it is exactly 19.4375.
    EXPECT_EQ("19.4375", text::shortest(tools::mean({15.0, 15.5, 16.0, 31.25})));
    // On paper the mean is 20.6. Adding the doubles from left to right leaves an error in the last
    // bit, and the shortest form makes it visible. Another order of summing, or rounding at the
    // end, could change these digits.
    EXPECT_EQ("20.599999999999998", text::shortest(tools::mean({20.31, 20.47, 21.02})));
    EXPECT_EQ(7.0, tools::mean({7.0}));
}

// Parsing only decides whether the text after the first colon is a number; it does not check the
// port's range. So 70000 and -5 come through here and are turned down later by the attempt.
// Without a colon the port is 80. "::1" splits into an empty host and the port text ":1", which is
// no number, so it is invalid.
TEST(PingInput, SpacesAreTrimmedAndThePortSplitAtTheFirstColon) {
    EXPECT_EQ("example.org", tools::ping::trim_spaces("  example.org "));
    EXPECT_EQ("\texample.org", tools::ping::trim_spaces("\texample.org  "));  // only spaces go
    EXPECT_EQ("", tools::ping::trim_spaces("    "));

    constexpr long long huge = -999;  // any value above the port range will do
    struct Case {
        const char* input;
        bool valid;
        const char* host;
        long long port;
    };
    const Case cases[] = {
        {"example.org", true, "example.org", 80},
        {"example.org:8080", true, "example.org", 8080},
        {":80", true, "", 80},
        {"example.org: +443 ", true, "example.org", 443},
        {"example.org:70000", true, "example.org", 70000},
        {"example.org:-5", true, "example.org", -5},
        {"example.org:", false, "", 0},
        {"::1", false, "", 0},
        {"example.org:8a", false, "", 0},
        {"example.org:1:2", false, "", 0},
        {"example.org:+", false, "", 0},
        {"example.org:99999999999999999999999", true, "example.org", huge},
    };
    for (const auto& c : cases) {
        const auto t = tools::ping::parse_target(c.input);
        ASSERT_EQ(c.valid, t.has_value()) << c.input;
        if (!t) continue;
        EXPECT_EQ(c.host, t->host) << c.input;
        // A run of digits too long for the type still counts as a number. The exact result is left
        // open; it only has to lie above 65535, so that the attempt refuses it.
        if (c.port == huge) EXPECT_GT(t->port, 65535) << c.input;
        else EXPECT_EQ(c.port, t->port) << c.input;
    }
}

TEST(PingReport, SummaryAndShareText) {
    const std::vector<double> times = {15.0, 15.5, 16.0, 31.25};
    EXPECT_EQ((std::vector<std::string>{"Ping summary of example.org:80:", "Minimum: 15.0 MS", "Maximum: 31.25 MS",
                                        "Average: 19.4375 MS"}),
              tools::ping::summary("example.org", 80, times));
    EXPECT_EQ("I just pinged example.org using the Tessivo by Corvalen. My Average was 19.4375 MS. Download at "
              "http://www.corvalen.com/corvalensoftware.php #Corvalen",
              tools::ping::share_text("example.org", times, "http://www.corvalen.com/corvalensoftware.php"));
    EXPECT_EQ("Attempt 2: 15.63 MS", tools::ping::success_line(2, 15.63));
    EXPECT_EQ("Attempt 3: failed.", tools::ping::failure_line(3));
}

// An attempt returns the connect time or nothing, with no reason given: a refused connection, a
// bad port, an empty host and an unusable name all look alike to the caller.
TEST(PingAttempt, ConnectsOrFails) {
    fakes::TcpAcceptor open_port;
    const auto ok = tools::ping::attempt("127.0.0.1", open_port.port(), 5);
    ASSERT_TRUE(ok.has_value());
    EXPECT_GE(*ok, 0.0);
    // The time is rounded to two places before it is returned, so rounding it again must change
    // nothing. Averages are therefore built from rounded times.
    EXPECT_EQ(*ok, text::round2(*ok));
    EXPECT_FALSE(tools::ping::attempt("127.0.0.1", fakes::refused_port(), 5));
    // The number must be checked before it is narrowed to 16 bits: 70000 would otherwise wrap to
    // 4464 and a different port would be tried.
    EXPECT_FALSE(tools::ping::attempt("127.0.0.1", 70000, 5));
    EXPECT_FALSE(tools::ping::attempt("127.0.0.1", -1, 5));
    EXPECT_FALSE(tools::ping::attempt("", open_port.port(), 5));
    // A non-ASCII name reaches the resolver in its ASCII form: full-width "localhost" maps to it.
    EXPECT_TRUE(tools::ping::attempt("\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C"
                              "\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94",
                              open_port.port(), 5)
                    .has_value());
    // These bytes are not valid UTF-8, so the name has no ASCII form to look up and the attempt
    // fails.
    EXPECT_FALSE(tools::ping::attempt("\xff\xfe.example", open_port.port(), 5));
}

TEST(PingAttempt, ResolvesAHostName) {
    // A minimal system may have no hosts file: then no name resolves without a network.
    addrinfo hints{};
    // Only an IPv4 answer counts in this probe, since the tests reach the fake listener at
    // 127.0.0.1.
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    // The system resolver is asked directly first, so a machine that can't resolve the name skips
    // the test and a failure further down points at the attempt itself.
    if (::getaddrinfo("localhost", nullptr, &hints, &res) != 0 || !res)
        GTEST_SKIP() << "the name localhost does not resolve on this machine";
    ::freeaddrinfo(res);
    fakes::TcpAcceptor open_port;
    EXPECT_TRUE(tools::ping::attempt("localhost", open_port.port(), 5).has_value());
}

namespace {

// A TCP listener on 127.0.0.1 at a port of the system's choice, given in address.
sock::socket_t loopback_listener(int backlog, sockaddr_in& address) {
    const auto fd = sock::open(AF_INET, SOCK_STREAM);
    // Zeroing the structure leaves the port at 0, which bind takes as a request for any free port.
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    // The order matters: the port is known only after bind, and getsockname then writes it back
    // into the caller's address. The chain stops at the first call that fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        // On failure nothing is left open and the caller gets the invalid value; on success the
        // caller owns the socket and has to close it.
        sock::close(fd);
        return sock::invalid;
    }
    return fd;
}

}  // namespace

TEST(PingAttempt, ACancelEndsAConnectThatWouldWaitForTheLimit) {
    // A listener whose backlog is full leaves further connects pending.
    sockaddr_in a{};
    // A backlog of 0 keeps the queue of waiting connections as short as the system allows, and
    // nothing here ever accepts from it, so a few connects are enough to fill it.
    const auto fd = loopback_listener(0, a);
    ASSERT_NE(sock::invalid, fd);
    const int port = ntohs(a.sin_port);
    std::vector<sock::socket_t> fillers;
    for (int i = 0; i < 8; ++i) {
        const auto c = sock::open(AF_INET, SOCK_STREAM);
        // Without this the first filler to find the queue full would block the test itself. The
        // result of the connect is ignored because a pending connection serves the purpose as well
        // as a completed one.
        sock::set_nonblocking(c);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The fillers stay open until the end, since closing one early could make room for the
        // connect under test.
        fillers.push_back(c);
    }
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // Starts out holding a value, so that finding it empty later proves the attempt ran and
    // returned nothing.
    std::optional<double> result = 1.0;
    // The same through the context's flag: the four attempts of a ping end as failures.
    tools::Context context;
    context.connect_timeout = 600;
    tools::Outcome outcome;
    // The thread writes result and outcome and sets done last, so once done reads true both are
    // complete. Everything it uses is captured by reference.
    std::thread t([&] {
        result = tools::ping::attempt("127.0.0.1", port, 600, &cancel);
        outcome = tools::ping::run(context, {"127.0.0.1", port});
        done = true;
    });
    // The flags may be set before the thread has begun or while it is inside a connect. Both must
    // end the same way, so the test does not wait for a particular moment.
    cancel = true;
    context.cancel->store(true);
    // Without the cancel each attempt would wait ten minutes for its limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read once into a local, so that the choice between joining and detaching and the assertion
    // after it rest on the same answer even if the thread finishes in between.
    const bool ended = done;
    if (!ended) t.detach();
    else t.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(result);
    // The size is asserted before the loop below indexes the lines. A cancelled ping still reports
    // all four attempts, each with its own number.
    ASSERT_EQ(4u, outcome.lines.size());
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(tools::ping::failure_line(n), outcome.lines[n - 1]);
    EXPECT_TRUE(outcome.failed());
    for (const auto c : fillers) sock::close(c);
    sock::close(fd);
}

// The upload's count of what the server took: the socket tells what it still holds.
TEST(SocketQueue, WhatThePeerHasReadIsNoLongerHeld) {
    sockaddr_in a{};
    const auto listener = loopback_listener(1, a);
    ASSERT_NE(sock::invalid, listener);
    const auto sender = sock::open(AF_INET, SOCK_STREAM);
    // The connect completes before accept is called, because the system finishes the handshake for
    // connections waiting in the listener's queue.
    ASSERT_EQ(0, ::connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a));
    const auto peer = ::accept(listener, nullptr, nullptr);
    ASSERT_NE(sock::invalid, peer);
    // A negative count means the platform can't tell. The sockets are closed first because the
    // skip returns from the test at once.
    if (sock::unacknowledged(sender) < 0) {
        for (auto s : {peer, sender, listener}) sock::close(s);
        GTEST_SKIP() << "this system does not tell (Wine answers SIO_TCP_INFO with WSAEOPNOTSUPP)";
    }
    EXPECT_EQ(0, sock::unacknowledged(sender));

    // The peer reads nothing until the sender's buffers are full.
    sock::set_nonblocking(sender);
    const std::string chunk(16384, 'x');
    long long sent = 0;
    for (;;) {
        const auto n = ::send(sender, chunk.data(), static_cast<int>(chunk.size()), sock::no_sigpipe);
        if (n <= 0) break;
        // A send may take only part of the chunk, so the total adds up what was accepted, not the
        // number of rounds times 16384.
        sent += n;
    }
    // Asked directly after the failed send, while the last error is still that of the send. It
    // shows the loop ended because the buffers were full and not because the connection broke.
    ASSERT_TRUE(sock::try_again());
    const long long held = sock::unacknowledged(sender);
    // The count can be lower than what was sent: bytes already in the peer's receive buffer may
    // have been acknowledged although the peer has read none of them.
    EXPECT_LE(held, sent);
#ifdef __linux__
    EXPECT_GT(held, 0) << "what waits unsent is held too";
#endif

    std::vector<char> buf(65536);
    long long got = 0;
    // TCP keeps no message boundaries, so reads go on until the byte total matches. The peer's
    // socket still blocks, so each recv waits for data; 0 or an error would mean the connection
    // ended too soon.
    while (got < sent) {
        const auto n = ::recv(peer, buf.data(), static_cast<int>(buf.size()), 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Acknowledgements can arrive shortly after the peer has read the data, so the count is polled
    // for up to ten seconds instead of being checked once.
    while (sock::unacknowledged(sender) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(0, sock::unacknowledged(sender));
    for (auto s : {peer, sender, listener}) sock::close(s);
}

// Anything that could end the path segment or start a query is percent-encoded byte by byte: a
// slash becomes %2F and ü its two UTF-8 bytes, %C3%BC. A percent sign is encoded too, so "x%2F"
// turns into "x%252F" and is not taken as already encoded. An empty query leaves the path ending
// in a slash.
TEST(GeoQuery, TheQueryStaysOnePathSegment) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "http://geo/json/"},
        {"8.8.8.8", "http://geo/json/8.8.8.8"},
        {" a b/c?d#e ", "http://geo/json/%20a%20b%2Fc%3Fd%23e%20"},
        {"bücher.de", "http://geo/json/b%C3%BCcher.de"},
        {"x%2F..~_-", "http://geo/json/x%252F..~_-"},
    };
    for (const auto& [query, url] : cases) EXPECT_EQ(url, tools::geo::url("http://geo", query));
}

// The order is part of the contract: other tests here pick out the country code at index 6 and the
// latitude at index 9.
TEST(GeoReply, ThirteenLabelledLinesInOrder) {
    const auto r = tools::geo::read(fakes::GeoFake::success_json("8.8.8.8"));
    ASSERT_EQ(tools::geo::Reply::Lines, r.kind);
    EXPECT_EQ((std::vector<std::string>{
                  "Organisation: Fake Org", "Zip: 1010", "City: Wien", "Region: 9", "Region name: Wien",
                  "Country: Österreich", "Country code: AT", "Ip: 8.8.8.8", "Isp: Fake Telekom Austria",
                  "Latitude: 48.2049", "Longitude: 16.3662", "Timezone: Europe/Vienna", "As: AS8447 Fake"}),
              r.lines);
}

// A number is shown as the kind it was sent as: 40 stays an integer, 40.0 keeps its point, and
// -0.5e1 is read as a double and shown as -5.0. The 18-digit integer has more digits than a double
// can hold, so it must not pass through one.
TEST(GeoReply, NumbersKeepTheirForm) {
    auto with = [](const std::string& lat) {
        std::string body = fakes::GeoFake::success_json("x");
        // The 7 is the length of the text being replaced. If the fake's reply no longer held it,
        // find would give npos and replace would throw, so the test can't quietly run on an
        // unchanged body.
        body.replace(body.find("48.2049"), 7, lat);
        return tools::geo::read(body);
    };
    const std::pair<const char*, const char*> cases[] = {
        {"40", "Latitude: 40"}, {"40.0", "Latitude: 40.0"}, {"37.751", "Latitude: 37.751"},
        {"-0.5e1", "Latitude: -5.0"}, {"123456789012345678", "Latitude: 123456789012345678"},
        {"1e400", ""},  // not a number a double can hold
    };
    for (const auto& [lat, line] : cases) {
        const auto r = with(lat);
        // An empty expected line marks a number that must make the whole reply unusable for
        // display, not just drop one line.
        if (!*line) {
            EXPECT_NE(tools::geo::Reply::Lines, r.kind) << lat;
            continue;
        }
        ASSERT_EQ(tools::geo::Reply::Lines, r.kind) << lat;
        EXPECT_EQ(line, r.lines[9]) << lat;
    }
}

// Fail is the service's own well-formed answer that it has no result; Unusable covers everything
// that can't be trusted to be an answer. A single missing or wrongly typed member is enough to
// reject the whole reply.
TEST(GeoReply, FailAndUnusableReplies) {
    EXPECT_EQ(tools::geo::Reply::Fail, tools::geo::read(fakes::GeoFake::fail_json).kind);
    // Ten thousand open brackets: the reader must reject them without running out of stack.
    std::string nested(10000, '[');
    const std::string ok = fakes::GeoFake::success_json("x");
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string b = ok;
        b.replace(b.find(from), from.size(), to);
        return b;
    };
    // The city is replaced together with the "zip" key after it, because "Wien" also appears as
    // the region name and the text has to match one particular place.
    const std::pair<const char*, std::string> cases[] = {
        {"HTML error page", "<html><body>502 Bad Gateway</body></html>"},
        {"empty", ""},
        {"not an object", "[1,2,3]"},
        {"no status", replaced(R"("status":"success",)", "")},
        {"a shown member missing", replaced(R"("zip":"1010",)", "")},
        {"object where text belongs", replaced(R"("Wien","zip")", R"({"a":1},"zip")")},
        {"true where text belongs", replaced(R"("Fake Org")", "true")},
        {"null where text belongs", replaced(R"("AT")", "null")},
        {"deeply nested", nested},
        {"not UTF-8", replaced("Wien\",\"zip", "W\xff\xfe" "en\",\"zip")},
        {"truncated", ok.substr(0, ok.size() / 2)},
    };
    for (const auto& [what, body] : cases) EXPECT_EQ(tools::geo::Reply::Unusable, tools::geo::read(body).kind) << what;
}

TEST(EchoReply, OnlyAnAddressOfTheExpectedFamilyIsOne) {
    struct Case {
        long status;
        std::string body;
        bool ipv6_too;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {200, "203.0.113.7", false, "203.0.113.7"},
        {200, " 203.0.113.7\r\n", false, "203.0.113.7"},
        {204, "\t2001:db8::7\n", true, "2001:db8::7"},
        {200, "203.0.113.7\n", true, "203.0.113.7"},  // no IPv6 here: the dual-stack service sees IPv4
        {200, "2001:db8::7", false, std::nullopt},
        {503, "203.0.113.7", false, std::nullopt},
        {500, "<h1>Service Unavailable</h1>", false, std::nullopt},
        {200, "<html><body>203.0.113.7</body></html>", true, std::nullopt},
        {200, std::string(4096, 'x'), true, std::nullopt},
        {200, "203.0.113.7 198.51.100.1", false, std::nullopt},
        {200, "203.0.113", false, std::nullopt},
        {200, "", true, std::nullopt},
        {200, std::string("203.0.113.7\0", 12), false, std::nullopt},
    };
    // The status must be a success, 204 included, and the body nothing but one address with
    // optional whitespace around it. When IPv6 is allowed an IPv4 address still counts, but not
    // the other way round. The last row is built with length 12 to take in the NUL after the
    // eleven characters, since a C string comparison would overlook it.
    for (const auto& c : cases)
        EXPECT_EQ(c.address, tools::ip::echoed_address(c.status, c.body, c.ipv6_too)) << c.status << " " << c.body;
}

// What can be expected depends on the machine, so the route is looked up first and both outcomes
// are covered. With a route, the answer must be that interface's address and must not begin with
// 127.
TEST(LocalAddress, ALoopbackResolutionGivesWayToTheRoutedInterface) {
    const auto routed = tools::ip::default_route_address();
    const std::string local = tools::ip::local_address("127.0.0.1");
    if (routed) {
        EXPECT_EQ(*routed, local);
        EXPECT_NE(0u, local.rfind("127.", 0));
    } else {
        EXPECT_EQ("127.0.0.1", local);  // nothing better to say on a machine with no route out
    }
    EXPECT_EQ("203.0.113.9", tools::ip::local_address("203.0.113.9"));  // a real address is kept
    // The two unknown cases are told apart by the argument: nullopt when the name itself could not
    // be read, an empty string when it was read but did not resolve.
    EXPECT_EQ("Unknown: the computer's name could not be read.", tools::ip::local_address(std::nullopt));
    EXPECT_EQ("Unknown: the computer's name does not resolve to an address.", tools::ip::local_address(""));
}

namespace {

// Every service a closed port on 127.0.0.1.
tools::Context refused_everywhere() {
    // One refused port serves for all services. A refusal comes back at once, so the checks fail
    // quickly, and the two-second limits only cap the wait should it not.
    const std::string closed = "127.0.0.1:" + std::to_string(fakes::refused_port());
    tools::Context c;
    c.ca_bundle = fakes::test_ca().ca_cert;
    c.connect_timeout = 2;
    c.stall_timeout = 2;
    c.geo = "http://" + closed;
    c.echo1 = c.echo2 = "https://" + closed + "/";
    c.speedtest = "https://" + closed;
    c.rdap_bootstrap = "https://" + closed + "/rdap/";
    c.whois_server = closed;
    c.whois_private = true;
    c.version = "1.2";
    return c;
}

}  // namespace

// One shape for every check that failed: why, and the lines the window still
// shows (none where it shows the why in a box), with nothing to summarise or share.
TEST(Outcomes, EveryFailedCheckSaysWhyAndKeepsTheLinesTheWindowShows) {
    const tools::Context context = refused_everywhere();
    const std::string unattainable = "Unattainable at the current time.";
    struct Case {
        const char* check;
        tools::Outcome outcome;
        std::vector<std::string> starts;  // how each line the window shows starts
        std::string failure;              // empty: the lines, one to a line
    };
    // The checks run while this table is being built, one after the other, so every outcome exists
    // before the first expectation is tested.
    const Case cases[] = {
        {"geo", tools::geo::run(context, "8.8.8.8"), {}, messages::unable_to_query},
        {"whois", tools::whois::run(context, "example.zz"), {}, messages::unable_to_query},
        {"speed test", tools::speed::run(context), {messages::speed_test_failed}, messages::speed_test_failed},
        {"ping",
         tools::ping::run(context, {"127.0.0.1", fakes::refused_port()}),
         {"Attempt 1: failed.", "Attempt 2: failed.", "Attempt 3: failed.", "Attempt 4: failed."},
         ""},
        {"ip",
         tools::ip::run(context),
         {"Computer Name: ", "Local IP Address: ", "Public IP V4 Address: " + unattainable,
          "Public IP V6 Address: " + unattainable},
         ""},
    };
    for (const auto& c : cases) {
        const auto& o = c.outcome;
        ASSERT_EQ(c.starts.size(), o.lines.size()) << c.check;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The name and local address differ between machines, which leaves only the start of
        // those lines to compare.
        for (size_t i = 0; i < o.lines.size(); ++i) EXPECT_EQ(0u, o.lines[i].rfind(c.starts[i], 0)) << c.check;
        EXPECT_TRUE(o.failed()) << c.check;
        // Ping and ip have no separate message: their failure text is their own lines joined, each
        // ending in a line break, as the ping text spelled out below shows.
        EXPECT_EQ(c.failure.empty() ? text::joined(o.lines, "\n") : c.failure, o.failure) << c.check;
        EXPECT_TRUE(o.summary.empty()) << c.check;
        EXPECT_EQ("", o.share) << c.check;
        EXPECT_TRUE(o.csv_header.empty() && o.csv_row.empty()) << c.check;
    }
    EXPECT_EQ("Attempt 1: failed.\nAttempt 2: failed.\nAttempt 3: failed.\nAttempt 4: failed.\n", cases[3].outcome.failure);
}

// Each check asks its services through the context it is given: with the
// context's flag set it asks nothing and fails; with a fresh one it succeeds.
TEST(Outcomes, ACheckAsksItsServicesOnlyWhileItsContextIsNotCancelled) {
    fakes::GeoFake geo;
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    fakes::SpeedtestFake speed{{fakes::SpeedtestFake::vienna()}};
    fakes::HttpFake bootstrap{&fakes::test_ca()};
    // The empty services list names no RDAP server for any domain, which leaves the answer to the
    // whois servers below. The handler is registered before the server starts.
    bootstrap.server().Get(R"(/rdap/(.*)\.json)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"services":[]})", "application/json");
    });
    bootstrap.start();
    fakes::WhoisFake registry{[](const std::string&) {
        std::ifstream in(TESSIVO_FIXTURES "/whois/whois.nic.uk/uk_status_registered.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }};
    // This server refers every query to the registry fake. It holds the registry by reference, so
    // the registry is declared first and destroyed last.
    fakes::WhoisFake iana{[&](const std::string&) { return "refer:        " + registry.address() + "\n"; }};
    tools::Context context;
    context.ca_bundle = fakes::test_ca().ca_cert;
    context.connect_timeout = 5;
    context.stall_timeout = 5;
    // The geo address gets no trailing slash because the query path is appended starting with one;
    // the echo addresses are requested as they stand and get theirs here.
    context.geo = geo.base_url();
    context.echo1 = echo1.base_url() + "/";
    context.echo2 = echo2.base_url() + "/";
    context.speedtest = speed.base_url();
    context.rdap_bootstrap = bootstrap.base_url() + "/rdap/";
    context.whois_server = iana.address();
    context.whois_private = true;
    context.version = "1.2";
    // Adds up the requests at the first point of contact of each check. For the speed test that is
    // the directory, for whois the bootstrap and the referring server, so the registry need not be
    // counted.
    const auto asked = [&] {
        return geo.request_count() + echo1.request_count() + echo2.request_count() + speed.directory.request_count() +
               bootstrap.request_count() + iana.queries().size();
    };
    // Each entry reads the context when it is called, not when the table is built, so the same
    // entries run with the cancelled flag and later with the fresh one.
    const std::pair<const char*, std::function<tools::Outcome()>> checks[] = {
        {"geo", [&] { return tools::geo::run(context, "8.8.8.8"); }},
        {"whois", [&] { return tools::whois::run(context, "google.zz"); }},
        {"ip", [&] { return tools::ip::run(context); }},
        {"speed test", [&] { return tools::speed::run(context); }},
    };

    context.cancel->store(true);
    for (const auto& [check, run] : checks) EXPECT_TRUE(run().failed()) << check;
    EXPECT_EQ(0u, asked());

    // A new flag replaces the old one rather than being reset, so anything still holding the old
    // flag stays cancelled.
    context.cancel = std::make_shared<std::atomic<bool>>(false);
    for (const auto& [check, run] : checks) {
        // Counted around each check separately, so a check that answered without asking its
        // service can't hide behind the requests of the others.
        const size_t before = asked();
        const auto outcome = run();
        EXPECT_EQ("", outcome.failure) << check;
        EXPECT_FALSE(outcome.lines.empty()) << check;
        EXPECT_FALSE(outcome.fields.empty()) << check;
        EXPECT_GT(asked(), before) << check;
    }
    EXPECT_EQ("Tessivo/1.2", geo.requests().at(0).user_agent);
}

namespace {

// The tools in the pseudo-language, and in English again afterwards.
class InThePseudoLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        i18n::init({TESSIVO_TEST_LOCALE}, {TESSIVO_PSEUDO_LANGUAGE});
        // If the catalogue could not be loaded the tests would compare English with English. A
        // fatal failure here skips the test body.
        ASSERT_EQ(TESSIVO_PSEUDO_LANGUAGE, i18n::language());
    }
    // The language belongs to the process, not to the test, and other tests expect English text.
    // This also runs when a test has failed.
    void TearDown() override { i18n::init({}, {}); }
};

}  // namespace

// Every line a check makes, its summary, its share text and its message come
// out in the user's language, the values in them as they came.
TEST_F(InThePseudoLanguage, EveryTextTheToolsMakeIsInTheLanguage) {
    const std::vector<double> times = {15.0, 15.5, 16.0, 31.25};
    const std::string page = "http://maker.example/corvalensoftware.php";
    // url, lat, lon, name, country, cc, sponsor, id, host
    const speedtest::Server server{"http://speed.example:8080/speedtest/upload.php", "48.2082", "16.3738", "Wien",
                                   "Austria", "AT", "Fake ISP", "1", "speed.example:8080"};
    const speedtest::Results r{1048576, 524288, 23.456, 123456, 654321,
                               {{"ip", "203.0.113.7"}, {"lat", "48.1936"}, {"lon", "16.3726"}}, server};
    // A copy with neither server nor client data, so that the texts for missing values are checked
    // as well.
    speedtest::Results unknown = r;
    unknown.server.reset();
    unknown.client.clear();

    whois::Record record;
    record["domain_name"] = std::string("EXAMPLE.ZZ");
    record["name_servers"] = std::vector<whois::Item>{std::string("ns1.example.zz")};
    // An empty value, next to a single string and a list, so the record covers three shapes a
    // field can have.
    record["emails"] = std::string("");

    // Read after the language was switched, since the labels are translated while the reply is
    // read. The field values are gathered as data that may appear unchanged.
    const auto geo = tools::geo::read(fakes::GeoFake::success_json("8.8.8.8"));
    std::vector<std::string> geo_values;
    for (const auto& f : geo.fields) geo_values.push_back(f.value);

    const tools::Context refused = refused_everywhere();
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    tools::Context echoing = refused;
    echoing.echo1 = echo1.base_url() + "/";
    echoing.echo2 = echo2.base_url() + "/";
    // The computer's name shows up in the ip lines and may look like an English word, so it is
    // passed along as data. If it can't be read, an empty string takes its place.
    const std::string host = tools::ip::host_name().value_or("");

    const struct {
        const char* what;
        std::vector<std::string> texts;
        std::vector<std::string> kept;  // data in them
    } cases[] = {
        {"ping lines", {tools::ping::success_line(2, 15.63), tools::ping::failure_line(3)}, {}},
        {"ping summary", tools::ping::summary("127.0.0.1", 80, times), {}},
        {"ping share", {tools::ping::share_text("127.0.0.1", times, page)}, {page}},
        {"ping failure", {tools::ping::run(refused, {"127.0.0.1", fakes::refused_port()}).failure}, {}},
        {"speed report", tools::speed::lines(r), {server.name, server.url, server.country, server.cc, server.sponsor}},
        {"speed report without a server", tools::speed::lines(unknown), {}},
        {"speed summary", tools::speed::summary(r), {}},
        {"speed share", {tools::speed::share_text(r)}, {}},
        {"speed failure", {tools::speed::run(refused).failure}, {}},
        {"geo lines", geo.lines, geo_values},
        {"geo failure", {tools::geo::run(refused, "8.8.8.8").failure}, {}},
        {"whois lines", tools::whois::lines(record), {"EXAMPLE.ZZ", "ns1.example.zz"}},
        {"whois failure", {tools::whois::run(refused, "example.zz").failure}, {}},
        {"ip lines", tools::ip::run(echoing).lines, {host, "2001:db8::7"}},
        {"ip lines without a public address", tools::ip::run(refused).lines, {host}},
        {"ip failure", {tools::ip::run(refused).failure}, {host}},
        {"local address unknown", {tools::ip::local_address(std::nullopt), tools::ip::local_address("")}, {}},
        {"field labels", {tools::translate("countryCode"), tools::translate("zipcode")}, {}},
    };
    for (const auto& c : cases) {
        // An empty list would pass the loop below without checking anything.
        ASSERT_FALSE(c.texts.empty()) << c.what;
        for (const auto& t : c.texts) {
            EXPECT_FALSE(t.empty()) << c.what;
            EXPECT_EQ("", pseudo::english_left(t, c.kept)) << c.what << ": " << t;
        }
    }
    // The texts as the catalogue has them, the values put in their places.
    EXPECT_EQ(text::format(i18n::tr("Attempt %d: failed."), {"3"}), tools::ping::failure_line(3));
    // The label and the pattern around it are translated separately and then put together; only
    // the value "AT" comes from the reply.
    EXPECT_EQ(text::format(i18n::tr("%s: %s"), {i18n::tr("Country code"), "AT"}), geo.lines[6]);
    EXPECT_EQ(i18n::tr(messages::unable_to_query), tools::geo::run(refused, "8.8.8.8").failure);
}

// What a check names for --json and --csv is the same in every language.
TEST_F(InThePseudoLanguage, TheNamedFieldsStayAsInEnglish) {
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    fakes::GeoFake geo;
    fakes::TcpAcceptor pingable;
    tools::Context context = refused_everywhere();
    context.echo1 = echo1.base_url() + "/";
    context.echo2 = echo2.base_url() + "/";
    context.geo = geo.base_url();
    // Runs ip, geo and ping in that order, so index 2 below is the ping. The same three checks run
    // once in each language against the same fakes.
    const auto outcomes = [&] {
        return std::vector<tools::Outcome>{tools::ip::run(context), tools::geo::run(context, "8.8.8.8"),
                                           tools::ping::run(context, {"127.0.0.1", pingable.port()})};
    };
    const auto pseudo_outcomes = outcomes();
    // Switches back to English in the middle of the test; the second run below depends on it.
    i18n::init({}, {});
    const auto english_outcomes = outcomes();
    for (size_t i = 0; i < english_outcomes.size(); ++i) {
        const auto& english = english_outcomes[i];
        const auto& translated = pseudo_outcomes[i];
        // The shown lines have to differ, otherwise both runs were in one language and the equal
        // headers and fields would prove nothing.
        EXPECT_NE(english.lines, translated.lines) << i;
        EXPECT_EQ(english.csv_header, translated.csv_header) << i;
        if (i == 2) {  // the ping's times differ from run to run; their names do not
            for (const auto& [key, value] : english.fields.items()) EXPECT_TRUE(translated.fields.contains(key)) << key;
            continue;
        }
        EXPECT_EQ(english.fields, translated.fields) << i;
    }
}
