// Local date and time as seconds since 1970-01-01 00:00:00, counted as if local time
// were UTC (the date type of the settings), in 64 bits.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace pictavon {

using LocalSeconds = int64_t;

// The current local date and time.
LocalSeconds LocalNow();

// Replaces the clock that LocalNow reads (tests fix the date this way); an empty
// function restores the system clock.
void SetClock(std::function<LocalSeconds()> clock);

// Converts a real point in time (seconds since the epoch, UTC) to local seconds and back.
LocalSeconds ToLocalSeconds(std::time_t utc);
std::time_t FromLocalSeconds(LocalSeconds local);

}  // namespace pictavon
