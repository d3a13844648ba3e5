// system_clock.cpp: the system clock (see terminal.h).
#include <time.h>

#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

// Takes the date and the time of day from one clock reading, so they cannot straddle midnight.
class SystemClock : public platform::Clock {
 public:
  platform::DateTime now() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    platform::DateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
    // Hundredths since midnight: 23:59:59.99 gives 86399 * 100 + 99 = 8639999, the most the capped
    // seconds allow.
    d.hundredths = ((tm.tm_hour * 60 + tm.tm_min) * 60 + sec) * 100 +
                   static_cast<int32_t>(ts.tv_nsec / 10000000);
    return d;
  }
};

}  // namespace

platform::Clock& system_clock() {
  // Built on the first call and shared by later ones; callers must not delete it.
  static SystemClock clock;
  return clock;
}

}  // namespace terminal
