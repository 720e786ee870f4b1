// The global operator new and delete, all forms, over the process allocator.
#include <cstddef>
#include <new>

#include "runtime/memory/global_alloc.h"

// Linked in through -u on every executable that links the runtime: nothing calls into this
// file by name, and a sanitizer runtime's own operator new would otherwise satisfy the linker.
extern "C" const int orv_operator_new_linked = 1;

namespace {

constexpr std::size_t default_align = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Backs the throwing forms. Failure stops the process instead of throwing std::bad_alloc, so
// callers never see null and no new-handler runs.
void* must_alloc(std::size_t size, std::size_t align) {
  void* p = orv::memory::global_alloc(size, align);
  if (p == nullptr) orv::memory::fail_allocation(size);
  return p;
}

// Raises a weaker request to the default: where that is 16, an alignment of 8 becomes 16 and 64
// stays 64.
std::size_t align_of(std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  return a < default_align ? default_align : a;
}

// The zeros are placeholders: global_dealloc ignores size and alignment and finds the source from
// the address. Deleting null ends as a free of null, which does nothing.
void release(void* p) noexcept { orv::memory::global_dealloc(p, 0, 0); }

}  // namespace

void* operator new(std::size_t size) { return must_alloc(size, default_align); }
void* operator new[](std::size_t size) { return must_alloc(size, default_align); }
// The compiler picks the align_val_t forms for types whose alignment exceeds the default.
void* operator new(std::size_t size, std::align_val_t align) {
  return must_alloc(size, align_of(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return must_alloc(size, align_of(align));
}

// The nothrow forms skip must_alloc, so failure comes back as null and the caller has to test for
// it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return orv::memory::global_alloc(size, default_align);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return orv::memory::global_alloc(size, default_align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return orv::memory::global_alloc(size, align_of(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return orv::memory::global_alloc(size, align_of(align));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// Sized and aligned deletes may drop their extra arguments because every form of new above draws
// on the same allocator, so any delete can release any block.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
// The nothrow deletes are called by the language itself when a constructor throws after the
// matching nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
