#include <record.h>
#include <whoistext.h>

#include <gtest/gtest.h>

using whois::DateTime;

namespace {

// Without an offset the time is a wall clock of unknown zone, which is not the same as 0 for UTC.
// Offsets are in minutes, fractions in microseconds.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0, std::optional<int> off = {}) {
    return DateTime{y, mo, d, h, mi, s, us, off};
}

void expect_read(std::initializer_list<std::pair<const char*, DateTime>> cases) {
    for (const auto& [text, expected] : cases) {
        const auto got = whois::parse_date(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(expected, *got) << text << " read as " << tools::whois::date(*got);
    }
}

void expect_no_date(std::initializer_list<const char*> texts) {
    for (const char* text : texts) EXPECT_FALSE(whois::parse_date(text)) << text;
}

}  // namespace

TEST(WhoisDates, EveryLayoutTheServersUse) {
    // A fraction is scaled to microseconds by its place, so .746 is 746000 and .77 is 770000. Zone
    // names and numeric offsets both end as minutes: -0400 is -240, CLST is -180 and JST is 540. A
    // date without a time gets midnight and no offset.
    expect_read({
        {"2013-10-23T18:42:52Z", at(2013, 10, 23, 18, 42, 52, 0, 0)},
        {"2017-07-07T17:24:23.746Z", at(2017, 7, 7, 17, 24, 23, 746000, 0)},
        {"2025-03-10T15:22:23.0Z", at(2025, 3, 10, 15, 22, 23, 0, 0)},
        {"2025-12-03T10:12:00.351952Z", at(2025, 12, 3, 10, 12, 0, 351952, 0)},
        {"2018-03-12T21:44:25+01:00", at(2018, 3, 12, 21, 44, 25, 0, 60)},
        {"2009-08-26T00:00:00-0400", at(2009, 8, 26, 0, 0, 0, 0, -240)},
        {"2012-05-16 09:28:56 -0400", at(2012, 5, 16, 9, 28, 56, 0, -240)},
        {"2014-11-01 20:38:55 +02:00", at(2014, 11, 1, 20, 38, 55, 0, 120)},
        {"2003-03-28 00:00:00+01:00", at(2003, 3, 28, 0, 0, 0, 0, 60)},
        {"2013-08-07 23:52:35", at(2013, 8, 7, 23, 52, 35)},
        {"2006-01-27 11:14:47.77", at(2006, 1, 27, 11, 14, 47, 770000)},
        {"2001-11-10 15:23:42 GMT", at(2001, 11, 10, 15, 23, 42, 0, 0)},
        {"2002-10-22 17:48:23 CLST", at(2002, 10, 22, 17, 48, 23, 0, -180)},
        {"2010-09-13 06:40:28 (GMT+0:00)", at(2010, 9, 13, 6, 40, 28, 0, 0)},
        {"2013-12-14 16:53:27Z", at(2013, 12, 14, 16, 53, 27, 0, 0)},
        {"2008-10-20", at(2008, 10, 20)},
        {"1997-09-15.", at(1997, 9, 15)},
        {"14-Feb-1999", at(1999, 2, 14)},
        {"20-feb-2000", at(2000, 2, 20)},
        {"05-Oct-1997 04:00:00 UTC", at(1997, 10, 5, 4, 0, 0, 0, 0)},
        {"29-APR-05", at(2005, 4, 29)},
        {"24 Oct 1997 00:00:00", at(1997, 10, 24)},
        {"31 Jan 2012 22:12:44 UTC", at(2012, 1, 31, 22, 12, 44, 0, 0)},
        {"18 Apr 2003 00:00 EAT", at(2003, 4, 18, 0, 0, 0, 0, 180)},
        {"17 April 2012", at(2012, 4, 17)},
        {"Tue Oct 04 21:44:27 GMT 2005", at(2005, 10, 4, 21, 44, 27, 0, 0)},
        {"Mon Aug 15 12:15:10 BST 2005", at(2005, 8, 15, 12, 15, 10, 0, 60)},
        {"Thu Aug 03 2006", at(2006, 8, 3)},
        {"May 22 2002", at(2002, 5, 22)},
        {"2005/05/30", at(2005, 5, 30)},
        {"2013/06/01 01:05:07 (JST)", at(2013, 6, 1, 1, 5, 7, 0, 540)},
        {"2002-10-22 17:48:23 XYZT", at(2002, 10, 22, 17, 48, 23)},  // unknown zone name: wall clock only
    });
    // The day is checked against the month, so 30 February is refused, and so is an offset of 99
    // hours. A server name or a bare number must not pass for a date either, as such texts can
    // stand where a date is expected.
    expect_no_date({"", "never", "2013-13-01", "2013-02-30", "31-Foo-2012", "ns1.google.com",
                    "2013-10-23T18:42:52+99:00", "1234"});
}

TEST(WhoisDates, TheEdgesOfEachLayout) {
    // The offset's minutes are not held below 60: +0199 is 1 * 60 + 99 = 159. Empty brackets count
    // as no zone, text after a compact date is ignored, and a second of 60 is kept as it is, not
    // carried into the next minute.
    expect_read({
        {"2006-01-27 11:14:47,77", at(2006, 1, 27, 11, 14, 47, 770000)},
        {"2013-10-23T18:42:52+0199", at(2013, 10, 23, 18, 42, 52, 0, 159)},
        {"2013-10-23 18:42:52 ()", at(2013, 10, 23, 18, 42, 52)},
        {"20180518\t#7", at(2018, 5, 18)},
        {"01-Jan-69", at(2069, 1, 1)},  // two-digit years turn at 70
        {"01-Jan-70", at(1970, 1, 1)},
        {"17 Sept 2012", at(2012, 9, 17)},  // a month by its first three letters
        {"17-Juli-2012", at(2012, 7, 17)},
        {"Tue  Oct  4 21:44:27 GMT 2005", at(2005, 10, 4, 21, 44, 27, 0, 0)},
        {"Wed Oct 04 2005", at(2005, 10, 4)},  // the weekday is not held against the date
        {"2013-02-29", at(2013, 2, 29)},       // nor the day against the year, only its month
        {"2016-12-31T23:59:60Z", at(2016, 12, 31, 23, 59, 60, 0, 0)},
    });
    // These mark where leniency ends. Loosening a width, a blank or the zone rule to accept a new
    // layout may let one of them through, so they should be run after any change to the date
    // patterns.
    expect_no_date({
        "2013-10-23T24:00:00Z",
        // every field in its own width, unsigned, one blank apart
        "13-10-23", "+2013-10-23", "2013-+1-05", "2013-10-23T18:4", "2013-10-23T18:42:5", "2018051", "27/07/200",
        "14-Feb-199", "2013-10-2318:42", "2013-10-23\t18:42", "2013-10-23  18:42", "14Feb1999",
        "2013-10-23T18:42:52.Z",
        // a zone name has up to five letters; before the year it is a name only
        "2002-10-22 17:48:23 Decemb", "Tue Oct 04 21:44:27 Decemb 2005", "Tue Oct 04 21:44:27 +0200 2005",
        // fractions of a second in ISO dates only
        "05-Oct-1997 04:00:00.5 UTC",
        // a time cut off where its seconds should be
        "2022-03-16T17:07:Inaccuracy Complaint Form", "2013-10-23 18:42:", "Tue Oct 04 21:44: GMT 2005",
    });
}

TEST(WhoisText, DatesTextsAndListsReadAsTheResultsScreenShowsThem) {
    EXPECT_EQ("2013-06-29 09:26:18", tools::whois::date(at(2013, 6, 29, 9, 26, 18)));
    EXPECT_EQ("2013-06-29 09:26:18+00:00", tools::whois::date(at(2013, 6, 29, 9, 26, 18, 0, 0)));
    EXPECT_EQ("2017-07-07 17:24:23.746000-05:30", tools::whois::date(at(2017, 7, 7, 17, 24, 23, 746000, -330)));

    const std::pair<whois::Value, const char*> cases[] = {
        {std::string("MarkMonitor Inc."), "MarkMonitor Inc."},
        {std::string(""), ""},
        {at(1997, 9, 15, 4, 0, 0, 0, 0), "1997-09-15 04:00:00+00:00"},
        {std::vector<whois::Item>{}, "[]"},
        {std::vector<whois::Item>{std::string("ns1.google.com"), std::string("ns2.google.com")},
         "['ns1.google.com', 'ns2.google.com']"},
        {std::vector<whois::Item>{std::string("O'Neil"), std::string("say \"hi\" it's"), std::string("a\\b\n")},
         R"(["O'Neil", 'say "hi" it\'s', 'a\\b\n'])"},
        {std::vector<whois::Item>{at(2001, 7, 31), at(2014, 7, 31, 23, 57, 50, 0, 0)},
         "[2001-07-31 00:00:00, 2014-07-31 23:57:50+00:00]"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(text, tools::whois::value(v));
}

TEST(WhoisText, OneLabelledLinePerFieldThatHoldsSomethingInFieldOrder) {
    whois::Record r;
    r["country"] = std::string("US");
    r["org"] = std::string("Google Inc.");
    r["name_servers"] = std::vector<whois::Item>{std::string("ns1.google.com")};
    r["creation_date"] = at(1997, 9, 15, 4, 0, 0, 0, 0);
    r["registrar"] = std::monostate{};
    r["emails"] = std::string("");
    EXPECT_EQ((std::vector<std::string>{"Creation date: 1997-09-15 04:00:00+00:00", "Name servers: ['ns1.google.com']",
                                        "Emails: ", "Organisation: Google Inc.", "Country: US"}),
              tools::whois::lines(r));
    EXPECT_TRUE(tools::whois::lines(whois::Record{}).empty());
}
