#pragma once

// The marking operations that root callbacks and HostData traces use. An object is claimed by
// the atomic exchange of its mark byte, so each reachable object is pushed (and traced) by
// exactly one marking thread; string marks are relaxed atomic stores.

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "abi/value.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::memory {

struct MarkPool;
class MarkStack;

// Offers the top of the stack to the pool of a parallel drain.
void share_mark_work(MarkStack& stack);

inline constexpr std::uint64_t kShareNever = std::numeric_limits<std::uint64_t>::max();

// Objects marked but not yet traced, for one marking thread and one drain.
class MarkStack {
 public:
  MarkStack(std::uint8_t colour, std::size_t capacity) : colour(colour) { entries.reserve(capacity); }

  void push(object::AsObject* o) {
    entries.push_back(o);
    if (entries.size() >= share_at) share_mark_work(*this);
  }

  std::vector<object::AsObject*> entries;
  MarkPool* pool = nullptr;
  std::uint64_t share_at = kShareNever;
  std::uint8_t colour;
};

// A mark byte means marked when it equals the colour of the marking (both read as booleans).
inline bool mark_matches(std::uint8_t mark, std::uint8_t colour) { return (mark != 0) == (colour != 0); }

inline std::uint8_t load_mark(const std::uint8_t& mark) {
  return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(mark)).load(std::memory_order_relaxed);
}

inline void mark_string(MarkStack& stack, object::AsString* s) {
  if (s == nullptr) return;
  std::atomic_ref<std::uint8_t>(s->mark).store(stack.colour, std::memory_order_relaxed);
}

inline void mark_object_ref(MarkStack& stack, object::AsObject* o) {
  if (o == nullptr) return;
  std::atomic_ref<std::uint8_t> mark(o->mark);
  if (mark_matches(mark.load(std::memory_order_relaxed), stack.colour)) return;
  if (mark_matches(mark.exchange(stack.colour, std::memory_order_relaxed), stack.colour)) return;
  stack.push(o);
}

inline void mark_value(MarkStack& stack, abi::Value v) {
  if (abi::is_string(v)) {
    mark_string(stack, object::as_string(v));
  } else if (abi::is_object(v)) {
    mark_object_ref(stack, object::as_object(v));
  }
}

}  // namespace orv::memory
