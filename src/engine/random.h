// The program's random source: the "%rnd%" number and the letters of temporary names.
#pragma once

#include <cstdint>
#include <functional>

namespace pictavon {

// A uniformly drawn number from lo to hi inclusive.
int32_t RandomBetween(int32_t lo, int32_t hi);

// A number from 1 to 99999, the value of "%rnd%".
inline int32_t NewRandomNumber() { return RandomBetween(1, 99999); }

// Replaces the source that RandomBetween draws from: the function receives lo and hi
// and returns a number in that range. An empty function restores the default source.
void SetRandomSource(std::function<int32_t(int32_t, int32_t)> source);

}  // namespace pictavon
