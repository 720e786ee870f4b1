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
  static constexpr std::size_t kInlineBytes = 32;

  OpBody() noexcept = default;
  OpBody(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, OpBody> &&
             std::is_invocable_v<const std::decay_t<F>&, const BandView&, std::span<const PlaneView>>)
  OpBody(F&& f) {  // NOLINT(google-explicit-constructor)
    using T = std::decay_t<F>;
    if constexpr (kStoredInside<T>) {
      ::new (static_cast<void*>(storage_)) T(std::forward<F>(f));
      invoke_ = [](const void* s, const BandView& b, std::span<const PlaneView> v) {
        (*std::launder(static_cast<const T*>(s)))(b, v);
      };
      if constexpr (!(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>)) {
        manage_ = [](Action action, void* self, void* from) noexcept {
          T* object = std::launder(static_cast<T*>(self));
          if (action == Action::kMove) {
            T* source = std::launder(static_cast<T*>(from));
            ::new (self) T(std::move(*source));
            source->~T();
          } else {
            object->~T();
          }
        };
      }
    } else {
      T* object = new T(std::forward<F>(f));
      std::memcpy(storage_, &object, sizeof(object));
      invoke_ = [](const void* s, const BandView& b, std::span<const PlaneView> v) {
        const T* held;
        std::memcpy(&held, s, sizeof(held));
        (*held)(b, v);
      };
      manage_ = [](Action action, void* self, void* from) noexcept {
        if (action == Action::kMove) {
          std::memcpy(self, from, sizeof(T*));
        } else {
          T* held;
          std::memcpy(&held, self, sizeof(held));
          delete held;
        }
      };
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
    invoke_(storage_, band, sources);
  }
  explicit operator bool() const noexcept { return invoke_ != nullptr; }

 private:
  enum class Action { kMove, kDestroy };
  using Invoke = void (*)(const void*, const BandView&, std::span<const PlaneView>);
  // Moves the callable from `from` into `self` (ending it there), or destroys it in `self`;
  // absent for callables that move as bytes and need no destruction.
  using Manage = void (*)(Action, void* self, void* from) noexcept;

  template <class T>
  static constexpr bool kStoredInside = sizeof(T) <= kInlineBytes &&
                                        alignof(T) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<T>;

  void take(OpBody& other) noexcept {
    invoke_ = std::exchange(other.invoke_, nullptr);
    manage_ = std::exchange(other.manage_, nullptr);
    if (manage_ != nullptr) {
      manage_(Action::kMove, storage_, other.storage_);
    } else {
      std::memcpy(storage_, other.storage_, kInlineBytes);
    }
  }
  void reset() noexcept {
    if (manage_ != nullptr) manage_(Action::kDestroy, storage_, nullptr);
    invoke_ = nullptr;
    manage_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[kInlineBytes];
  Invoke invoke_ = nullptr;
  Manage manage_ = nullptr;
};

}  // namespace orv::render
