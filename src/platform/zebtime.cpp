#include "platform/zebtime.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#include "platform/zebtext.h"

#ifdef __EMSCRIPTEN__
// The offset from the JavaScript engine's zone rules, for any instant. Emscripten's time_t has 32
// bits and its localtime_r reads no more, so instants after January 2038 (a certificate valid
// until 2049) would wrap around to 1901. The engine gives whole minutes: an offset with seconds
// (local mean time before 1924) comes rounded. NaN (an instant past the engine's range) gives 0,
// as a failed localtime_r does.
EM_JS(double, zebJsUtcOffsetSeconds, (double unixSeconds), {
    var minutes = new Date(unixSeconds * 1000).getTimezoneOffset();
    return isNaN(minutes) ? 0 : -minutes * 60;
});
#endif

namespace zebtime {

namespace {

constexpr int64_t MillisPerDay = 86400000;
// Days from 1970-01-01 of 0001-01-01 and of 10000-01-01 (the range of valid values).
constexpr int64_t FirstValidDay = -719162;
constexpr int64_t EndValidDay = 2932897;

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

bool millisInRange(int64_t unixMillis)
{
    const int64_t day = floorDiv(unixMillis, MillisPerDay);
    return day >= FirstValidDay && day < EndValidDay;
}

} // namespace

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isValidDateTime(const TDateTimeParts& p)
{
    return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1
           && p.day <= daysInMonth(p.year, p.month) && p.hour >= 0 && p.hour <= 23 && p.minute >= 0
           && p.minute <= 59 && p.second >= 0 && p.second <= 59 && p.millisecond >= 0 && p.millisecond <= 999;
}

int64_t toUnixMillis(double value)
{
    if (!std::isfinite(value)) return 0;
    // Keep far-out values inside int64 arithmetic; they are rejected by the range checks anyway.
    if (value > 1e9) value = 1e9;
    if (value < -1e9) value = -1e9;
    int64_t sinceBase;
    if (value >= 0) {
        sinceBase = std::llround(value * static_cast<double>(MillisPerDay));
    } else {
        const double day = std::trunc(value);
        const double timeOfDay = day - value;  // the positive fraction
        sinceBase = static_cast<int64_t>(day) * MillisPerDay
                    + std::llround(timeOfDay * static_cast<double>(MillisPerDay));
    }
    return sinceBase - UnixEpochDays * MillisPerDay;
}

double fromUnixMillis(int64_t millis)
{
    const int64_t sinceBase = millis + UnixEpochDays * MillisPerDay;
    const int64_t day = floorDiv(sinceBase, MillisPerDay);
    const int64_t timeOfDay = sinceBase - day * MillisPerDay;
    const double frac = static_cast<double>(timeOfDay) / static_cast<double>(MillisPerDay);
    return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

bool tryEncodeDateTime(const TDateTimeParts& p, double& value)
{
    if (!isValidDateTime(p)) return false;
    const int64_t days = daysFromCivil(p.year, p.month, p.day);
    const int64_t millis = days * MillisPerDay + ((p.hour * 60LL + p.minute) * 60LL + p.second) * 1000LL + p.millisecond;
    value = fromUnixMillis(millis);
    return true;
}

bool tryDecodeDateTime(double value, TDateTimeParts& parts)
{
    if (!std::isfinite(value)) return false;
    const int64_t millis = toUnixMillis(value);
    if (!millisInRange(millis)) return false;
    const int64_t day = floorDiv(millis, MillisPerDay);
    int64_t rest = millis - day * MillisPerDay;
    TDateTimeParts p;
    civilFromDays(day, p.year, p.month, p.day);
    p.millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    p.second = static_cast<int>(rest % 60);
    rest /= 60;
    p.minute = static_cast<int>(rest % 60);
    p.hour = static_cast<int>(rest / 60);
    parts = p;
    return true;
}

long utcOffsetAt(int64_t unixSeconds)
{
#ifdef __EMSCRIPTEN__
    return static_cast<long>(zebJsUtcOffsetSeconds(static_cast<double>(unixSeconds)));
#else
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
#endif
}

double utcToLocal(double utc)
{
    const int64_t millis = toUnixMillis(utc);
    const long offset = utcOffsetAt(floorDiv(millis, 1000));
    return fromUnixMillis(millis + static_cast<int64_t>(offset) * 1000);
}

double localToUtc(double local)
{
    const int64_t millis = toUnixMillis(local);
    // The wall-clock reading taken as if it were UTC; the instant sought is wall - offset.
    const int64_t wall = floorDiv(millis, 1000);
    const long before = utcOffsetAt(wall - 86400);
    const long candidates[3] = {before, utcOffsetAt(wall), utcOffsetAt(wall + 86400)};
    bool found = false;
    int64_t best = 0;
    long bestOffset = before;
    for (long o : candidates) {
        const int64_t t = wall - o;
        if (utcOffsetAt(t) != o) continue;  // this offset is not in force at that instant
        if (!found || t < best) {           // the repeated hour: the first occurrence
            found = true;
            best = t;
            bestOffset = o;
        }
    }
    // Not found: the reading falls into a skipped hour; take the offset in force before it.
    return fromUnixMillis(millis - static_cast<int64_t>(bestOffset) * 1000);
}

double nowUtc()
{
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    return fromUnixMillis(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

double nowLocal()
{
    return utcToLocal(nowUtc());
}

std::u16string shortDateText(double local)
{
    TDateTimeParts p;
    if (!tryDecodeDateTime(local, p)) return std::u16string();
    char fallback[16];
    std::snprintf(fallback, sizeof fallback, "%02d.%02d.%04d", p.day, p.month, p.year);

    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return zebtext::fromUtf8(fallback);
    std::string result = fallback;
    const char* dfmt = nl_langinfo_l(D_FMT, loc);
    // The C and POSIX locales (also C.UTF-8) use the US form %m/%d/%y.
    if (dfmt != nullptr && std::strcmp(dfmt, "%m/%d/%y") != 0) {
        std::tm tm{};
        tm.tm_year = p.year - 1900;
        tm.tm_mon = p.month - 1;
        tm.tm_mday = p.day;
        const int64_t days = daysFromCivil(p.year, p.month, p.day);
        tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        tm.tm_yday = static_cast<int>(days - daysFromCivil(p.year, 1, 1));
        char buf[128];
        const std::size_t n = strftime_l(buf, sizeof buf, "%x", &tm, loc);
        if (n > 0) result.assign(buf, n);
    }
    freelocale(loc);
    return zebtext::fromUtf8(result);
}

} // namespace zebtime
