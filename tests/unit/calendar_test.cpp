#include <calendar.h>

#include <gtest/gtest.h>

namespace {

// Dates a broken-down time gets wrong when it takes local time, drops a leap
// day, or counts seconds in 32 bits.
TEST(UtcTime, BreaksSecondsSinceTheEpochDownIntoTheUtcCalendar) {
    const struct {
        std::time_t t;
        int year, month, day, hour, minute, second, weekday, yearday;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        {951825599, 2000, 2, 29, 11, 59, 59, 2, 59},   // a leap day of a year divisible by 400
        {1700000000, 2023, 11, 14, 22, 13, 20, 2, 317},
        {4102444799, 2099, 12, 31, 23, 59, 59, 4, 364},  // past 2038
        {4107542400, 2100, 3, 1, 0, 0, 0, 1, 59},        // 2100 has no 29 February
    };
    for (const auto& c : cases) {
        const std::tm tm = os::utc_time(c.t);
        EXPECT_EQ(c.year, tm.tm_year + 1900) << c.t;
        EXPECT_EQ(c.month, tm.tm_mon + 1) << c.t;
        EXPECT_EQ(c.day, tm.tm_mday) << c.t;
        EXPECT_EQ(c.hour, tm.tm_hour) << c.t;
        EXPECT_EQ(c.minute, tm.tm_min) << c.t;
        EXPECT_EQ(c.second, tm.tm_sec) << c.t;
        EXPECT_EQ(c.weekday, tm.tm_wday) << c.t;
        EXPECT_EQ(c.yearday, tm.tm_yday) << c.t;
        EXPECT_EQ(0, tm.tm_isdst) << c.t;
    }
}

}  // namespace
