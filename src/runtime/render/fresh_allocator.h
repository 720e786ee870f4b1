#pragma once

#include <memory>
#include <new>
#include <utility>

// An allocator whose value-less construction leaves the element uninitialised, for buffers a
// kernel overwrites whole straight after they are sized: resize() then costs no fill.
namespace orv::render {

template <class T>
struct FreshAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = FreshAllocator<U>;
  };

  FreshAllocator() noexcept = default;
  template <class U>
  FreshAllocator(const FreshAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace orv::render
