/*
 * Checks the formatters against fixed instants in several zones, and the functions that use the
 * current time only by the shape of their text. The zone is state of the whole process, so each
 * check holds a ScopedTz while it formats; tests that run at the same time in one process would
 * disturb each other.
 */
#include "platform/local_time.h"

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// Sets TZ for one test and puts the previous value back afterwards. POSIX
// zone rules rather than zone names keep the tests independent of tzdata.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library load the new zone; localtime_r need not look at TZ again by itself.
    tzset();
  }
  ~ScopedTz() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      // An unset TZ is not the same as an empty one, hence the optional: it falls back to the
      // system's default zone.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// POSIX counts offsets westward, so AEST-10 is ten hours ahead of UTC. Summer time runs from the
// first Sunday of October to the first Sunday of April, ending at 3:00.
constexpr char kSydney[] = "AEST-10AEDT,M10.1.0,M4.1.0/3";
constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";

// The month is checked as well because it depends on the zone: 1730415600 is still October in UTC
// and already November in Sydney.
struct FormatCase {
  const char* zone;
  int64_t seconds;
  const char* rfc3339;
  const char* year_month;
};

TEST(FormatRfc3339Local, FormatsInTheLocalZone) {
  const FormatCase cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00Z", "1970-01"},
      {"UTC0", 1730785246, "2024-11-05T05:40:46Z", "2024-11"},
      {"UTC0", 951782400, "2000-02-29T00:00:00Z", "2000-02"},
      {kSydney, 1730785246, "2024-11-05T16:40:46+11:00", "2024-11"},
      {kSydney, 1718000000, "2024-06-10T16:13:20+10:00", "2024-06"},
      {kSydney, 1730415600, "2024-11-01T10:00:00+11:00", "2024-11"},
      {"UTC0", 1730415600, "2024-10-31T23:00:00Z", "2024-10"},
      {kNewYork, 1720000000, "2024-07-03T05:46:40-04:00", "2024-07"},
      {kNewYork, 1730785246, "2024-11-05T00:40:46-05:00", "2024-11"},
      {"<+0530>-5:30", 1730785246, "2024-11-05T11:10:46+05:30", "2024-11"},
      {"<-0330>3:30", 1730785246, "2024-11-05T02:10:46-03:30", "2024-11"},
      // No time before the epoch: the epoch is shown in the local zone.
      {"UTC0", -1, "1970-01-01T00:00:00Z", "1970-01"},
      {"UTC0", std::numeric_limits<int64_t>::min(), "1970-01-01T00:00:00Z", "1970-01"},
      {kNewYork, -86400, "1969-12-31T19:00:00-05:00", "1969-12"},
      // Four-digit years whatever the input.
      {"UTC0", 253402300799, "9999-12-31T00:00:00Z", "9999-12"},
      {"<+14>-14", std::numeric_limits<int64_t>::max(), "9999-12-31T14:00:00+14:00", "9999-12"},
      {"<-12>12", std::numeric_limits<int64_t>::max(), "9999-12-30T12:00:00-12:00", "9999-12"},
  };
  for (const FormatCase& c : cases) {
    // Lives for one pass, so the old zone is back before the next case sets its own. The largest
    // input is clamped to 9999-12-31T00:00:00Z, which +14 shows as 14:00 that day and -12 as noon
    // the day before.
    ScopedTz tz(c.zone);
    EXPECT_EQ(FormatRfc3339Local(c.seconds), c.rfc3339) << c.zone << " " << c.seconds;
    EXPECT_EQ(FormatYearMonthLocal(c.seconds), c.year_month) << c.zone << " " << c.seconds;
  }
}

TEST(NowRfc3339Local, HasTheRfc3339Shape) {
  ScopedTz tz(kSydney);
  // Accepts +10:00 and +11:00, as the test may run in standard or summer time.
  EXPECT_TRUE(std::regex_match(NowRfc3339Local(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+1[01]:00)")))
      << NowRfc3339Local();
}

TEST(LogTimestamp, IsLocalDateAndTimeWithTrailingSpace) {
  ScopedTz tz("UTC0");
  const std::string stamp = LogTimestamp();
  // regex_match has to cover the whole string, so a missing trailing space or anything after it
  // fails.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
      << "'" << stamp << "'";
}

}  // namespace
}  // namespace orvane::platform
