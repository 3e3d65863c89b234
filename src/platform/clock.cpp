#include "platform/clock.h"

#include <utility>

namespace pictavon {

LocalSeconds ToLocalSeconds(std::time_t utc) {
  std::tm local{};
  localtime_r(&utc, &local);
  // timegm reads the broken-down local time as if it were UTC.
  return static_cast<LocalSeconds>(timegm(&local));
}

std::time_t FromLocalSeconds(LocalSeconds local) {
  const std::time_t as_utc = static_cast<std::time_t>(local);
  std::tm broken{};
  gmtime_r(&as_utc, &broken);
  broken.tm_isdst = -1;  // let the C library decide whether summer time applies
  return mktime(&broken);
}

namespace {
std::function<LocalSeconds()>& ClockOverride() {
  static std::function<LocalSeconds()> clock;
  return clock;
}
}  // namespace

void SetClock(std::function<LocalSeconds()> clock) { ClockOverride() = std::move(clock); }

LocalSeconds LocalNow() {
  if (ClockOverride()) return ClockOverride()();
  return ToLocalSeconds(std::time(nullptr));
}

}  // namespace pictavon
