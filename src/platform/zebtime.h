#pragma once
// Date-time values and the conversion between local time and UTC.
//
// A date-time value is a double: days since 1899-12-30 00:00, the time of day as the fraction,
// resolved to the millisecond. Before 1899-12-30 the integral part counts days backwards and the
// fraction is still the (positive) time of that day: -1.25 is 1899-12-29 06:00.
//
// Local time follows the time-zone rules of the C library (TZ / the system zone, daylight saving
// included), read on every call, so a test or program may change TZ and call tzset().
//  * A local time inside the hour skipped when clocks go forward is taken with the offset valid
//    before the change (02:30 in a zone that jumps 02:00 -> 03:00 at +1 becomes 01:30 UTC).
//  * A local time inside the repeated hour when clocks go back is taken as its first occurrence
//    (the daylight-saving one).
#include <cstdint>
#include <string>

namespace zebtime {

struct TDateTimeParts {
    int year = 0;         // 1 .. 9999
    int month = 0;        // 1 .. 12
    int day = 0;          // 1 .. days in month
    int hour = 0;         // 0 .. 23
    int minute = 0;       // 0 .. 59
    int second = 0;       // 0 .. 59
    int millisecond = 0;  // 0 .. 999
};

// Day 1899-12-30 relative to 1970-01-01.
inline constexpr int64_t UnixEpochDays = 25569;

bool isLeapYear(int year);
int daysInMonth(int year, int month);  // 0 for an invalid month
// A valid date and time in years 1..9999 (seconds 0..59, no leap second).
bool isValidDateTime(const TDateTimeParts& parts);
// Value of valid parts; false (value untouched) when the parts are invalid.
bool tryEncodeDateTime(const TDateTimeParts& parts, double& value);
// Parts of a value (rounded to the millisecond); false for values outside years 1..9999.
bool tryDecodeDateTime(double value, TDateTimeParts& parts);

// Milliseconds since 1970-01-01 00:00 of the same wall-clock reading (no zone applied), and back.
int64_t toUnixMillis(double value);
double fromUnixMillis(int64_t millis);

// Offset of local time from UTC, in seconds, at the UTC instant given in Unix seconds.
long utcOffsetAt(int64_t unixSeconds);

// Local value -> UTC value and back, with the rules above.
double localToUtc(double local);
double utcToLocal(double utc);

// The current time: local and UTC.
double nowLocal();
double nowUtc();

// Short date text of a local date for the user: the C library's %x under the user's LC_TIME
// locale (LC_ALL / LC_TIME / LANG); "dd.mm.yyyy" when that locale is C/POSIX or not available.
// Note: some locales put '/' in %x (en_US: 12/13/2026); callers that build file names from it
// must replace path separators themselves.
std::u16string shortDateText(double local);

} // namespace zebtime
