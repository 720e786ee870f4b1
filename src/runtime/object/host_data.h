#pragma once

// The payload of a host object (ObjectKind 10): native data of a flash.* or AIR class, reached
// only through its type's HostDataInterface.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace orv::memory {
class MarkStack;
}

namespace orv::object {

struct TypeIdentity {
  std::uint64_t high;
  std::uint64_t low;
  friend bool operator==(const TypeIdentity&, const TypeIdentity&) = default;
};

struct HostDataInterface;

struct HostView {
  const void* payload;
  const HostDataInterface* iface;
};
struct HostViewMut {
  void* payload;
  const HostDataInterface* iface;
};

// One constant table per payload type, entries in this order.
struct HostDataInterface {
  void (*destroy)(void* payload);  // null for payload types that own nothing
  std::size_t size;                // 0: no storage exists
  std::size_t alignment;
  TypeIdentity (*type_identity)();
  // Marks what the payload holds; runs on marking threads and only reads the payload.
  void (*trace)(const void* payload, memory::MarkStack& stack);
  HostView (*shared_view)(const void* payload);
  HostViewMut (*mutable_view)(void* payload);
};

// The box an object owns: the payload and its type's interface.
struct HostData {
  void* payload = nullptr;
  const HostDataInterface* iface = nullptr;

  // Whether the box holds a T (also for payload types without storage).
  template <typename T>
  bool holds() const;
  template <typename T>
  const T* get() const;
  template <typename T>
  T* get_mut();
};

// The interface of payload type T, which provides `static constexpr TypeIdentity kTypeIdentity`
// and, when it holds references, `void trace(memory::MarkStack&) const`. Empty types get no storage.
template <typename T>
struct HostDataType {
  static constexpr bool kEmpty = std::is_empty_v<T>;
  static TypeIdentity identity() { return T::kTypeIdentity; }
  static void destroy(void* p) { static_cast<T*>(p)->~T(); }
  static void trace(const void* p, memory::MarkStack& stack) {
    if constexpr (requires(const T& t) { t.trace(stack); }) static_cast<const T*>(p)->trace(stack);
  }
  static HostView shared(const void* p) { return {p, &kInterface}; }
  static HostViewMut mutable_view(void* p) { return {p, &kInterface}; }

  static constexpr HostDataInterface kInterface{
      kEmpty || std::is_trivially_destructible_v<T> ? nullptr : &destroy,
      kEmpty ? 0 : sizeof(T),
      alignof(T),
      &identity,
      &trace,
      &shared,
      &mutable_view,
  };
};

// Allocates storage for the payload type and constructs T in it (no storage for an empty type).
template <typename T, typename... Args>
HostData make_host_data(Args&&... args) {
  const HostDataInterface* iface = &HostDataType<T>::kInterface;
  if (iface->size == 0) return {nullptr, iface};
  void* storage = ::operator new(iface->size, std::align_val_t{iface->alignment});
  return {new (storage) T(static_cast<Args&&>(args)...), iface};
}

// destroy (when present), then the payload storage.
void destroy_host_data(HostData& box);

template <typename T>
bool HostData::holds() const {
  return iface != nullptr && iface->shared_view(payload).iface->type_identity() == T::kTypeIdentity;
}

// Typed access: the payload when the box holds a T, else null.
template <typename T>
const T* HostData::get() const {
  if (iface == nullptr) return nullptr;
  const HostView v = iface->shared_view(payload);
  return v.iface->type_identity() == T::kTypeIdentity ? static_cast<const T*>(v.payload) : nullptr;
}
template <typename T>
T* HostData::get_mut() {
  if (iface == nullptr) return nullptr;
  const HostViewMut v = iface->mutable_view(payload);
  return v.iface->type_identity() == T::kTypeIdentity ? static_cast<T*>(v.payload) : nullptr;
}

}  // namespace orv::object
