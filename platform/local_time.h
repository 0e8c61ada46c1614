// Times as text in the machine's local time zone.
//
// The zone is the one the C library has loaded: TZ or /etc/localtime as of the
// first use, or as of the last tzset(). All functions are thread-safe.

#ifndef ORVANE_PLATFORM_LOCAL_TIME_H_
#define ORVANE_PLATFORM_LOCAL_TIME_H_

#include <cstdint>
#include <string>

namespace orvane::platform {

// RFC 3339 local time with whole seconds, e.g. "2024-11-05T16:40:46+11:00";
// "Z" instead of an offset of zero. Seconds before the epoch are taken as 0;
// seconds after 9999-12-31T00:00:00Z as that time, so the year always has four
// digits. An offset with a seconds part (some zones before 1973) is written
// without it, as RFC 3339 has no place for it.
std::string FormatRfc3339Local(int64_t unix_seconds);

// The local year and month, e.g. "2024-11", clamped as FormatRfc3339Local.
std::string FormatYearMonthLocal(int64_t unix_seconds);

// FormatRfc3339Local of the current time.
std::string NowRfc3339Local();

// The prefix of a log line: the current local time as "YYYY/MM/DD HH:MM:SS ",
// trailing space included.
std::string LogTimestamp();

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_LOCAL_TIME_H_
