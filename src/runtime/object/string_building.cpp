#include "runtime/object/string_building.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "abi/string_layout.h"
#include "runtime/object/conv.h"
#include "runtime/object/heap.h"

namespace orv::object {
namespace {

// Records over a buffer are made on the game thread and released by the Collector's sweepers,
// so the two counts are kept apart: the game thread's count is a plain store (no locked add on
// every append) and only releases use a read-modify-write. The last release sees every record
// made: a record is made from a live one over the same buffer, and the records a sweep releases
// were all made before the collection that found them dead handed them over.
struct SharedBuffer {
  std::atomic<std::uint64_t> made;      // records ever made over the buffer (game thread writes)
  std::atomic<std::uint64_t> released;  // of those, records freed
  std::uint64_t capacity = 0;           // units
  std::uint64_t used = 0;           // units written; never shrinks

  char16_t* units() { return reinterpret_cast<char16_t*>(this + 1); }
  static SharedBuffer* of(char16_t* units) { return reinterpret_cast<SharedBuffer*>(units) - 1; }
  std::uint64_t bytes() const { return sizeof(SharedBuffer) + capacity * sizeof(char16_t); }
};
static_assert(alignof(SharedBuffer) >= alignof(char16_t));
// Translated code appends a unit in place through these offsets.
static_assert(sizeof(SharedBuffer) == abi::kSharedBufferHeaderBytes);
static_assert(offsetof(SharedBuffer, capacity) == abi::kSharedBufferCapacityOffset);
static_assert(offsetof(SharedBuffer, used) == abi::kSharedBufferUsedOffset);
static_assert(offsetof(AsString, data) == abi::kStringDataOffset);
static_assert(offsetof(AsString, length) == abi::kStringLengthOffset);
static_assert(offsetof(AsString, interned) == abi::kStringInternedOffset);
static_assert(offsetof(AsString, shared_buffer) == abi::kStringSharedBufferOffset);
static_assert(offsetof(AsString, fresh) == abi::kStringFreshOffset);
static_assert(offsetof(AsString, link) == abi::kStringAtomOffset);

// Half again the text: appends stay amortised linear and a buffer holds at most 1.5 units of
// room per unit of its longest string.
SharedBuffer* new_shared_buffer(std::uint64_t length) {
  const std::uint64_t capacity = length + length / 2;
  void* memory = ::operator new(sizeof(SharedBuffer) + capacity * sizeof(char16_t));
  auto* buffer = new (memory) SharedBuffer{};
  buffer->made.store(1, std::memory_order_relaxed);
  buffer->released.store(0, std::memory_order_relaxed);
  buffer->capacity = capacity;
  return buffer;
}

// Appends are mostly a unit or a few: those are copied here rather than through a library call.
void append_units(char16_t* to, const AsString* s) {
  if (s->length <= 4) {
    for (std::uint64_t i = 0; i < s->length; ++i) to[i] = s->data[i];
    return;
  }
  std::memcpy(to, s->data, s->length * sizeof(char16_t));
}

}  // namespace

void release_shared_buffer(char16_t* units) {
  SharedBuffer* buffer = SharedBuffer::of(units);
  const std::uint64_t released = buffer->released.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (released != buffer->made.load(std::memory_order_acquire)) return;
  buffer->~SharedBuffer();
  ::operator delete(buffer);
}

std::uint64_t shared_buffer_bytes(const AsString* s) {
  return s->shared_buffer != 0 ? SharedBuffer::of(s->data)->bytes() : 0;
}

// An operand given back as the result has a second holder. Atoms are never fresh, so they are
// never written here.
AsString* shared(AsString* s) {
  if (s->fresh != 0) s->fresh = 0;
  return s;
}

AsString* made_fresh(AsString* s) {
  s->fresh = 1;
  return s;
}

AsString* concat_strings(AsString* a, AsString* b) {
  if (a->length == 0) return shared(b);
  if (b->length == 0) return shared(a);
  const std::uint64_t n = a->length + b->length;
  if (a->shared_buffer != 0) {
    SharedBuffer* buffer = SharedBuffer::of(a->data);
    // b may lie in the same buffer, but only below a's end, so the ranges never overlap.
    if (buffer->used == a->length && buffer->capacity - buffer->used >= b->length) {
      append_units(buffer->units() + a->length, b);
      buffer->used = n;
      buffer->made.store(buffer->made.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return made_fresh(alloc_shared_string(buffer->units(), n, 0));
    }
  }
  if (n < kSharedBufferMinUnits) {
    auto* units = new char16_t[n];
    append_units(units, a);
    append_units(units + a->length, b);
    return made_fresh(alloc_string(units, n, false));
  }
  SharedBuffer* buffer = new_shared_buffer(n);
  append_units(buffer->units(), a);
  append_units(buffer->units() + a->length, b);
  buffer->used = n;
  return made_fresh(alloc_shared_string(buffer->units(), n, buffer->bytes()));
}

AsString* append_handed_over(AsString* a, AsString* b) {
  if (a->fresh == 0 || a->interned != 0) return concat_strings(a, b);
  if (b->length == 0) return a;
  const std::uint64_t n = a->length + b->length;
  if (a->shared_buffer != 0) {
    SharedBuffer* buffer = SharedBuffer::of(a->data);
    if (buffer->used == a->length && buffer->capacity - buffer->used >= b->length) {
      append_units(buffer->units() + a->length, b);
      buffer->used = n;
      a->length = n;
      a->link.atom = nullptr;  // the text changed
      return a;
    }
  }
  // A new buffer with room; b may lie in a's old one, so that goes last.
  SharedBuffer* buffer = new_shared_buffer(n);
  append_units(buffer->units(), a);
  append_units(buffer->units() + a->length, b);
  buffer->used = n;
  if (a->shared_buffer != 0) {
    release_shared_buffer(a->data);
  } else {
    delete[] a->data;
  }
  a->data = buffer->units();
  a->length = n;
  a->shared_buffer = 1;
  a->link.atom = nullptr;
  heap().alloc_bytes += buffer->bytes();
  return a;
}

}  // namespace orv::object
