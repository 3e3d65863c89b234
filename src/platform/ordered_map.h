// The ordered map that every map of the program uses.
//
// 512 slots. The slot of a key is h mod 512, with h computed over the key's UTF-16
// code units c from first to last as h = c + h * 65599 in unsigned 32-bit arithmetic,
// starting from 0. A new key goes to the front of its slot's chain; iteration visits
// slots 0 to 511 and each chain front to back (newest key first). The order is part
// of the program's behaviour: the conversion order and the "%n%" numbers follow it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/utf.h"

namespace pictavon {

constexpr uint32_t kMapSlots = 512;

inline uint32_t MapHash(std::string_view key) {
  uint32_t h = 0;
  for (const char16_t c : Utf8ToUtf16(key)) h = static_cast<uint32_t>(c) + h * 65599u;
  return h;
}

inline uint32_t MapSlot(std::string_view key) { return MapHash(key) % kMapSlots; }

template <class Value>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, Value>;

  // Returns the value of key, or nullptr.
  Value* Find(std::string_view key) {
    auto& chain = slots_[MapSlot(key)];
    for (auto& e : chain)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  const Value* Find(std::string_view key) const {
    const auto& chain = slots_[MapSlot(key)];
    for (const auto& e : chain)
      if (e.first == key) return &e.second;
    return nullptr;
  }

  // Sets the value of key. An existing key keeps its place; a new key goes to the
  // front of its slot's chain.
  Value& Set(const std::string& key, Value value) {
    if (Value* v = Find(key)) {
      *v = std::move(value);
      return *v;
    }
    auto& chain = slots_[MapSlot(key)];
    chain.emplace_front(key, std::move(value));
    ++size_;
    return chain.front().second;
  }

  bool Erase(std::string_view key) {
    auto& chain = slots_[MapSlot(key)];
    for (auto it = chain.begin(); it != chain.end(); ++it) {
      if (it->first == key) {
        chain.erase(it);
        --size_;
        return true;
      }
    }
    return false;
  }

  void Clear() {
    for (auto& chain : slots_) chain.clear();
    size_ = 0;
  }

  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // Visits every entry in iteration order.
  template <class F>
  void ForEach(F&& visit) const {
    for (const auto& chain : slots_)
      for (const auto& e : chain) visit(e.first, e.second);
  }
  template <class F>
  void ForEach(F&& visit) {
    for (auto& chain : slots_)
      for (auto& e : chain) visit(e.first, e.second);
  }

 private:
  std::array<std::list<Entry>, kMapSlots> slots_;
  size_t size_ = 0;
};

}  // namespace pictavon
