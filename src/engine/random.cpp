/*
 * Draws uniform integers from one process-wide Mersenne Twister, seeded once from
 * std::random_device, under a mutex; SetRandomSource swaps in a replacement function until an
 * empty one restores the engine.
 */
#include "engine/random.h"

#include <mutex>
#include <random>
#include <utility>

namespace pictavon {

namespace {

struct Source {
  std::mutex lock;
  std::mt19937 engine{std::random_device{}()};
  std::function<int32_t(int32_t, int32_t)> override_source;
};

Source& TheSource() {
  static Source source;
  return source;
}

}  // namespace

int32_t RandomBetween(int32_t lo, int32_t hi) {
  Source& s = TheSource();
  std::lock_guard<std::mutex> guard(s.lock);
  // The override runs with the lock held, so it must not call RandomBetween or SetRandomSource.
  if (s.override_source) return s.override_source(lo, hi);
  return std::uniform_int_distribution<int32_t>(lo, hi)(s.engine);
}

void SetRandomSource(std::function<int32_t(int32_t, int32_t)> source) {
  Source& s = TheSource();
  std::lock_guard<std::mutex> guard(s.lock);
  s.override_source = std::move(source);
}

}  // namespace pictavon
