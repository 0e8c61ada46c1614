/*
 * Turns Unix seconds into local text. Each formatter gets its broken-down time from LocalTime,
 * which clamps the input first, so they agree on the range and the year stays at four digits. The
 * versions for the current time take it from NowSeconds.
 */
#include "platform/local_time.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>

namespace orvane::platform {
namespace {

// 9999-12-31T00:00:00Z: a day before the end of year 9999, so that no zone's
// offset can carry the local time into a fifth year digit.
constexpr int64_t kLatestSeconds = 253402214400;

struct tm LocalTime(int64_t unix_seconds) {
  const time_t clamped = std::clamp<int64_t>(unix_seconds, 0, kLatestSeconds);
  struct tm local {};
  // Fills the caller's own struct; plain localtime shares a static one between threads.
  localtime_r(&clamped, &local);
  return local;
}

int64_t NowSeconds() { return time(nullptr); }

}  // namespace

std::string FormatRfc3339Local(int64_t unix_seconds) {
  const struct tm local = LocalTime(unix_seconds);
  char text[80];
  int length = snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // The offset in force at that moment, daylight saving included: 39600 seconds give 660 minutes,
  // written "+11:00". Under a minute it divides to 0 and becomes "Z".
  const long offset_minutes = local.tm_gmtoff / 60;
  if (offset_minutes == 0) {
    snprintf(text + length, sizeof text - length, "Z");
  } else {
    // The sign is taken off before dividing, since the remainder of a negative number is negative
    // too. -210 becomes 210, then 3 and 30, written "-03:30".
    const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+',
             magnitude / 60, magnitude % 60);
  }
  return text;
}

std::string FormatYearMonthLocal(int64_t unix_seconds) {
  const struct tm local = LocalTime(unix_seconds);
  char text[80];
  snprintf(text, sizeof text, "%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
  return text;
}

std::string NowRfc3339Local() { return FormatRfc3339Local(NowSeconds()); }

std::string LogTimestamp() {
  const struct tm local = LocalTime(NowSeconds());
  char text[80];
  snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace orvane::platform
