/*
 * Tests the zebtime conversions between calendar parts, day-count doubles whose fraction is the
 * time of day, Unix milliseconds, and local time in the zone named by TZ. ScopedEnv changes TZ or
 * LC_ALL for one scope and calls tzset after each change, so the tests that depend on a zone set
 * that zone themselves. value builds a day number from parts and records a failure if they are
 * refused. text turns a day number back into fixed-width text, so instants can be compared as
 * strings down to the millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "platform/zebtime.h"

using zebtime::TDateTimeParts;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : fname(name)
    {
        // The old value is copied into fold before setenv, because the string that getenv pointed
        // to may be changed or freed once the variable is set again.
        const char* old = std::getenv(name);
        // fhad tells an unset variable apart from one set to an empty string, so the destructor
        // can unset it rather than leave an empty value behind.
        fhad = old != nullptr;
        if (fhad) fold = old;
        setenv(name, value, 1);
        // tzset makes the localtime functions reread TZ; without it the zone already loaded could
        // stay in use.
        tzset();
    }
    ~ScopedEnv()
    {
        if (fhad) setenv(fname, fold.c_str(), 1);
        else unsetenv(fname);
        tzset();
    }
private:
    // Kept as a pointer to the caller's name; every caller here passes a string literal, which
    // outlives the object.
    const char* fname;
    bool fhad = false;
    std::string fold;
};

double value(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // The NaN stays in v when encoding fails, and text prints "invalid" for it, so a refused date
    // cannot pass as a real day number in later comparisons.
    double v = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(zebtime::tryEncodeDateTime({y, mo, d, h, mi, s, ms}, v)) << y << "-" << mo << "-" << d;
    return v;
}

std::string text(double v)
{
    TDateTimeParts p;
    if (!zebtime::tryDecodeDateTime(v, p)) return "invalid";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.millisecond);
    return buf;
}

} // namespace

TEST(ZebTime, DayNumbers)
{
    // Day 0 is 1899-12-30 at midnight, so 1900-01-01 is day 2 and 1970-01-01 is day 25569. Noon
    // adds .5 (45688.5). Before the base day the sign covers the whole value: -1.25 is day -1 at
    // 06:00, not day -2 at 18:00, which is -2.75.
    const struct { TDateTimeParts parts; double days; } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
        {{2025, 1, 31, 12, 0, 0, 0}, 45688.5},
        {{2000, 2, 29, 18, 0, 0, 0}, 36585.75},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the base day the fraction is still the time of day
        {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const auto& c : cases) {
        double v = 0;
        ASSERT_TRUE(zebtime::tryEncodeDateTime(c.parts, v));
        EXPECT_DOUBLE_EQ(v, c.days) << c.parts.year << "-" << c.parts.month << "-" << c.parts.day;
        TDateTimeParts back;
        ASSERT_TRUE(zebtime::tryDecodeDateTime(c.days, back));
        // Comparing through text checks that both directions agree to the millisecond, not just on
        // the day.
        EXPECT_EQ(text(c.days), text(v));
        EXPECT_EQ(back.year, c.parts.year);
        EXPECT_EQ(back.hour, c.parts.hour);
    }
    // 25569.0 is the Unix epoch; 25569.5 is 12 h later, 43 200 000 ms. -86 400 000 ms is one day
    // before the epoch, day 25568.
    EXPECT_EQ(zebtime::toUnixMillis(25569.0), 0);
    EXPECT_EQ(zebtime::toUnixMillis(25569.5), 43200000);
    EXPECT_DOUBLE_EQ(zebtime::fromUnixMillis(-86400000), 25568.0);
    // Milliseconds survive the trip through the double.
    EXPECT_EQ(text(value(2025, 12, 31, 23, 59, 59, 999)), "2025-12-31 23:59:59.999");
    // The most negative day, -693593, plus one millisecond must still decode with that millisecond
    // kept.
    EXPECT_EQ(text(value(1, 1, 1, 0, 0, 0, 1)), "0001-01-01 00:00:00.001");
    EXPECT_EQ(text(value(1850, 6, 1, 13, 14, 15, 16)), "1850-06-01 13:14:15.016");
}

TEST(ZebTime, InvalidPartsAndValues)
{
    // Each row breaks one rule: a year outside 1 to 9999, a month outside 1 to 12, February 29 in
    // a non-leap year (1900 included), April 31, day 0, or a time field at its limit or negative.
    const TDateTimeParts bad[] = {
        {0, 1, 1, 0, 0, 0, 0},      {10000, 1, 1, 0, 0, 0, 0}, {2025, 0, 1, 0, 0, 0, 0}, {2025, 13, 1, 0, 0, 0, 0},
        {2025, 2, 29, 0, 0, 0, 0},  {1900, 2, 29, 0, 0, 0, 0}, {2025, 4, 31, 0, 0, 0, 0}, {2025, 1, 0, 0, 0, 0, 0},
        {2025, 1, 1, 24, 0, 0, 0},  {2025, 1, 1, 0, 60, 0, 0}, {2025, 1, 1, 0, 0, 60, 0}, {2025, 1, 1, 0, 0, 0, 1000},
        {2025, 1, 1, -1, 0, 0, 0},
    };
    for (const auto& p : bad) {
        double v = 123;
        EXPECT_FALSE(zebtime::tryEncodeDateTime(p, v)) << p.year << "-" << p.month << "-" << p.day << " " << p.hour;
        // v must still hold 123: a refused encode leaves its output unchanged.
        EXPECT_EQ(v, 123);
    }
    EXPECT_TRUE(zebtime::isValidDateTime({2024, 2, 29, 23, 59, 59, 999}));
    EXPECT_TRUE(zebtime::isValidDateTime({2000, 2, 29, 0, 0, 0, 0}));
    // 2958466 is one day past 9999-12-31 and -693594 one day before 0001-01-01. Together with NaN,
    // infinity and 1e300, each must be refused when decoded.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 2958466.0,
                     -693594.0, 1e300}) {
        TDateTimeParts p;
        EXPECT_FALSE(zebtime::tryDecodeDateTime(v, p)) << v;
    }
}

TEST(ZebTime, KyivOffsets)
{
    ScopedEnv tz("TZ", "Europe/Kyiv");
    // Kyiv is +2 in winter and +3 in summer. On 2025-03-30 the change falls at 01:00 UTC, so
    // 00:59:59 UTC shows 02:59:59 and 01:00 UTC shows 04:00. In October, 00:30 and 01:30 UTC both
    // show 03:30.
    const struct { double utc; const char* local; } cases[] = {
        {value(2025, 1, 31, 23, 59, 59), "2025-02-01 01:59:59.000"},   // winter: +2
        {value(2025, 7, 1, 9, 0, 0, 250), "2025-07-01 12:00:00.250"},  // summer: +3
        {value(2025, 3, 30, 0, 59, 59), "2025-03-30 02:59:59.000"},    // last second before the change
        {value(2025, 3, 30, 1, 0, 0), "2025-03-30 04:00:00.000"},      // clocks go 03:00 -> 04:00
        {value(2025, 10, 26, 0, 30, 0), "2025-10-26 03:30:00.000"},    // first 03:30
        {value(2025, 10, 26, 1, 30, 0), "2025-10-26 03:30:00.000"},    // second 03:30
        {value(1950, 1, 1, 0, 0, 0), "1950-01-01 03:00:00.000"},       // the zone's history: +3 then
    };
    for (const auto& c : cases) EXPECT_EQ(text(zebtime::utcToLocal(c.utc)), c.local) << text(c.utc);
    // utcOffsetAt takes Unix seconds, hence the division by 1000, and returns seconds: 7200 is +2
    // h and 10800 is +3 h.
    EXPECT_EQ(zebtime::utcOffsetAt(zebtime::toUnixMillis(value(2025, 1, 1)) / 1000), 7200);
    EXPECT_EQ(zebtime::utcOffsetAt(zebtime::toUnixMillis(value(2025, 7, 1)) / 1000), 10800);
}

TEST(ZebTime, LocalToUtcAroundTransitions)
{
    ScopedEnv tz("TZ", "Europe/Kyiv");
    // A local time inside the skipped hour is taken with the offset before the gap: 03:30 at +2
    // gives 01:30 UTC. A local time in the repeated hour is taken as its first occurrence, at +3:
    // 03:30 gives 00:30 UTC.
    const struct { double local; const char* utc; } cases[] = {
        {value(2025, 2, 1, 1, 59, 59), "2025-01-31 23:59:59.000"},
        {value(2025, 7, 1, 12, 0, 0, 500), "2025-07-01 09:00:00.500"},
        {value(2025, 3, 30, 2, 59, 59), "2025-03-30 00:59:59.000"},
        {value(2025, 3, 30, 3, 30, 0), "2025-03-30 01:30:00.000"},   // skipped hour: the offset before it
        {value(2025, 3, 30, 4, 0, 0), "2025-03-30 01:00:00.000"},
        {value(2025, 10, 26, 3, 30, 0), "2025-10-26 00:30:00.000"},  // repeated hour: the first occurrence
        {value(2025, 10, 26, 4, 0, 0), "2025-10-26 02:00:00.000"},
        {value(2025, 10, 26, 2, 59, 59), "2025-10-25 23:59:59.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(zebtime::localToUtc(c.local)), c.utc) << text(c.local);

    // Every local time that exists once comes back unchanged, across both transition days.
    for (double day : {value(2025, 3, 30), value(2025, 10, 26), value(2024, 12, 31)}) {
        // 96 quarter hours cover each day. 2024-12-31 has no transition and serves as a control.
        for (int quarter = 0; quarter < 96; ++quarter) {
            const double local = day + quarter / 96.0;
            const std::string t = text(local);
            // Characters 11 and 12 of the text are the hour. Hour 03 is skipped on the March day
            // and repeated on the October day, so no single round trip is defined there.
            if (t.compare(11, 2, "03") == 0) continue;  // the skipped or repeated hour on those days
            EXPECT_EQ(text(zebtime::utcToLocal(zebtime::localToUtc(local))), t);
        }
    }
}

// Instants past January 2038 keep the zone's rules (a 32-bit time_t would wrap them to 1901, where
// Kyiv kept its local mean time, +2:02:04).
TEST(ZebTime, InstantsAfter2038KeepTheZoneRules)
{
    ScopedEnv tz("TZ", "Europe/Kyiv");
    const struct { double utc; const char* local; } cases[] = {
        {value(2038, 1, 19, 3, 14, 8), "2038-01-19 05:14:08.000"},  // the first second past 32 bits
        {value(2040, 7, 1, 12, 0, 0), "2040-07-01 15:00:00.000"},
        {value(2049, 12, 31, 21, 59, 59), "2049-12-31 23:59:59.000"},
        {value(2106, 2, 7, 6, 28, 16), "2106-02-07 08:28:16.000"},  // past 32 bits unsigned too
    };
    // Each instant is also mapped back, so localToUtc must handle these years too, not only
    // utcToLocal.
    for (const auto& c : cases) {
        EXPECT_EQ(text(zebtime::utcToLocal(c.utc)), c.local);
        EXPECT_EQ(text(zebtime::localToUtc(zebtime::utcToLocal(c.utc))), text(c.utc));
    }
}

TEST(ZebTime, OtherZones)
{
    {
        ScopedEnv tz("TZ", "America/New_York");
        EXPECT_EQ(text(zebtime::localToUtc(value(2025, 7, 1, 12, 0, 0))), "2025-07-01 16:00:00.000");
        EXPECT_EQ(text(zebtime::localToUtc(value(2025, 1, 1, 12, 0, 0))), "2025-01-01 17:00:00.000");
        EXPECT_EQ(text(zebtime::utcToLocal(value(2025, 1, 1, 3, 0, 0))), "2024-12-31 22:00:00.000");
    }
    {
        // In UTC both directions must return the value unchanged, millisecond included.
        ScopedEnv tz("TZ", "UTC");
        const double v = value(2031, 5, 6, 7, 8, 9, 10);
        EXPECT_EQ(text(zebtime::localToUtc(v)), text(v));
        EXPECT_EQ(text(zebtime::utcToLocal(v)), text(v));
    }
}

TEST(ZebTime, NowAgreesWithTheZoneOffset)
{
    ScopedEnv tz("TZ", "Europe/Kyiv");
    // nowUtc reads the system clock: its value lies between two readings of that clock taken around
    // it (an order of readings, not an allowance of time).
    const auto clockMillis = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    };
    const int64_t before = clockMillis();
    const double utc = zebtime::nowUtc();
    const int64_t after = clockMillis();
    EXPECT_LE(before, zebtime::toUnixMillis(utc));
    EXPECT_LE(zebtime::toUnixMillis(utc), after);
    EXPECT_GT(utc, value(2020, 1, 1));
    // That one instant converted: the local value is it shifted by the zone's offset, to the millisecond.
    const long offset = zebtime::utcOffsetAt(zebtime::toUnixMillis(utc) / 1000);
    EXPECT_TRUE(offset == 7200 || offset == 10800);
    // The change in Unix milliseconds must equal the offset exactly, so the conversion loses no
    // milliseconds.
    EXPECT_EQ(zebtime::toUnixMillis(zebtime::utcToLocal(utc)) - zebtime::toUnixMillis(utc),
              static_cast<int64_t>(offset) * 1000);
    // nowLocal lies between the local values of the UTC readings taken before and after it.
    const double utcBefore = zebtime::nowUtc();
    const double local = zebtime::nowLocal();
    const double utcAfter = zebtime::nowUtc();
    // nowLocal was read between the two nowUtc readings, so it must fall between their local
    // values.
    EXPECT_LE(zebtime::utcToLocal(utcBefore), local);
    EXPECT_LE(local, zebtime::utcToLocal(utcAfter));
}

TEST(ZebTime, ShortDateText)
{
    const double d = value(2026, 3, 7, 23, 30, 0);
    // Each locale gives the same day.month.year text, including a locale that does not exist, so
    // the expected output does not depend on the locale.
    for (const char* locale : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        ScopedEnv lc("LC_ALL", locale);
        EXPECT_EQ(zebtime::shortDateText(d), u"07.03.2026") << locale;
    }
    ScopedEnv lc("LC_ALL", "C");
    // Years below 1000 are zero-padded to four digits, and NaN gives empty text rather than an
    // error.
    EXPECT_EQ(zebtime::shortDateText(value(999, 12, 1)), u"01.12.0999");
    EXPECT_EQ(zebtime::shortDateText(std::numeric_limits<double>::quiet_NaN()), u"");
}
