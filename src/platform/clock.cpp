#include "platform/clock.h"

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

LocalSeconds LocalNow() { return ToLocalSeconds(std::time(nullptr)); }

}  // namespace pictavon
