#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// The body of one queued plane operation: a move-only callable run once per band. Small
// callables live inside it; one that can be copied byte for byte moves as bytes, so a batch of
// a thousand operations grows and is handed on without a call per operation.
namespace orv::render {

struct BandView;
struct PlaneView;

class OpBody {
 public:
  static constexpr std::size_t kInlineBytes = 24;

  OpBody() noexcept = default;
  OpBody(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, OpBody> &&
             std::is_invocable_v<const std::decay_t<F>&, const BandView&, std::span<const PlaneView>>)
  OpBody(F&& f) {  // NOLINT(google-explicit-constructor)
    using T = std::decay_t<F>;
    if constexpr (kStoredInside<T>) {
      ::new (static_cast<void*>(storage_)) T(std::forward<F>(f));
      table_ = &kInsideTable<T>;
    } else {
      T* object = new T(std::forward<F>(f));
      std::memcpy(storage_, &object, sizeof(object));
      table_ = &kHeldTable<T>;
    }
  }

  OpBody(OpBody&& other) noexcept { take(other); }
  OpBody& operator=(OpBody&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  OpBody(const OpBody&) = delete;
  OpBody& operator=(const OpBody&) = delete;
  ~OpBody() { reset(); }

  void operator()(const BandView& band, std::span<const PlaneView> sources) const {
    table_->invoke(storage_, band, sources);
  }
  explicit operator bool() const noexcept { return table_ != nullptr; }

 private:
  enum class Action { kMove, kDestroy };
  struct Table {
    void (*invoke)(const void*, const BandView&, std::span<const PlaneView>);
    // Moves the callable from `from` into `self` (ending it there), or destroys it in `self`;
    // absent for callables that move as bytes and need no destruction.
    void (*manage)(Action, void* self, void* from) noexcept;
  };

  template <class T>
  static constexpr bool kStoredInside = sizeof(T) <= kInlineBytes &&
                                        alignof(T) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<T>;

  template <class T>
  static void invoke_inside(const void* s, const BandView& b, std::span<const PlaneView> v) {
    (*std::launder(static_cast<const T*>(s)))(b, v);
  }
  template <class T>
  static void manage_inside(Action action, void* self, void* from) noexcept {
    if (action == Action::kMove) {
      T* source = std::launder(static_cast<T*>(from));
      ::new (self) T(std::move(*source));
      source->~T();
    } else {
      std::launder(static_cast<T*>(self))->~T();
    }
  }
  template <class T>
  static constexpr Table kInsideTable{
      &invoke_inside<T>,
      std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> ? nullptr : &manage_inside<T>};

  template <class T>
  static void invoke_held(const void* s, const BandView& b, std::span<const PlaneView> v) {
    const T* held;
    std::memcpy(&held, s, sizeof(held));
    (*held)(b, v);
  }
  template <class T>
  static void manage_held(Action action, void* self, void* from) noexcept {
    if (action == Action::kMove) {
      std::memcpy(self, from, sizeof(T*));
    } else {
      T* held;
      std::memcpy(&held, self, sizeof(held));
      delete held;
    }
  }
  template <class T>
  static constexpr Table kHeldTable{&invoke_held<T>, &manage_held<T>};

  void take(OpBody& other) noexcept {
    table_ = std::exchange(other.table_, nullptr);
    if (table_ != nullptr && table_->manage != nullptr) {
      table_->manage(Action::kMove, storage_, other.storage_);
    } else {
      std::memcpy(storage_, other.storage_, kInlineBytes);
    }
  }
  void reset() noexcept {
    if (table_ != nullptr && table_->manage != nullptr) table_->manage(Action::kDestroy, storage_, nullptr);
    table_ = nullptr;
  }

  const Table* table_ = nullptr;
  alignas(8) unsigned char storage_[kInlineBytes]{};
};

}  // namespace orv::render
