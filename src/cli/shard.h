// Shards: one of N parts of a run's list, so that N processes (on N machines) share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pictavon {

// The most shards a run may be split into.
inline constexpr int32_t kMaxShards = 1000000;

struct Shard {
  int32_t index = 1;  // K, 1-based
  int32_t count = 1;  // N
  // Whether the file at a 1-based position of the whole list belongs to this shard:
  // positions K, K+N, K+2N, ...
  bool Holds(int64_t position) const { return (position - 1) % count == index - 1; }
};

// Reads "K/N": two decimal numbers without signs or blanks, 1 <= K <= N <= kMaxShards.
std::optional<Shard> ParseShard(std::string_view text);

}  // namespace pictavon
