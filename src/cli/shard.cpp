#include "cli/shard.h"

namespace pictavon {

namespace {

// A decimal number of at most seven digits (kMaxShards has seven), so that no text,
// however long, can overflow it.
std::optional<int32_t> SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<Shard> ParseShard(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<int32_t> index = SmallNumber(text.substr(0, slash));
  const std::optional<int32_t> count = SmallNumber(text.substr(slash + 1));
  if (!index || !count) return std::nullopt;
  if (*count < 1 || *count > kMaxShards || *index < 1 || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

}  // namespace pictavon
