/*
 * Lets tests hand C++ lambdas to the runtime as Function objects. There is one native function per
 * listener index, and each looks up its body in a shared array when called, so behaviour can
 * change after the function is registered. SetUp installs the builtins, starts the player and then
 * makes the Function objects; TearDown drops the bodies and resets the player and hooks for the
 * next test.
 */
#pragma once

// A fresh runtime with the flash classes, the Player and its Stage; listeners written in C++ as
// Function objects whose behaviour each test sets.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash::testing {

using abi::NativeResult;
using abi::Value;

// Indexes given to listener() and function() must be below this.
inline constexpr std::size_t kListenerCount = 16;
using ListenerBody = std::function<NativeResult(Value event)>;

inline std::array<ListenerBody, kListenerCount>& listener_bodies() {
  static std::array<ListenerBody, kListenerCount> bodies;
  return bodies;
}

template <std::size_t Id>
NativeResult listener_native(Value, const Value* argv, std::uint64_t argc) {
  const ListenerBody& body = listener_bodies()[Id];
  // Calling an empty std::function would throw, so a listener without a body returns undefined.
  if (!body) return {0, abi::kUndefined};
  return body(argc > 0 ? argv[0] : abi::kUndefined);
}

// Expands the index pack into a table, &listener_native<0> up to &listener_native<15>.
template <std::size_t... I>
constexpr std::array<abi::NativeFn, kListenerCount> listener_natives(std::index_sequence<I...>) {
  return {&listener_native<I>...};
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builtins::testing::reset_and_install();
    install_player_hooks();
    start_player(PlayerSetup{});
    for (auto& b : listener_bodies()) b = nullptr;
    static constexpr auto kNatives = listener_natives(std::make_index_sequence<kListenerCount>());
    for (std::size_t i = 0; i < kListenerCount; ++i) {
      functions_[i] = builtins::new_native_function("listener" + std::to_string(i), kNatives[i]);
    }
  }
  void TearDown() override {
    // A test may end with an exception pending; taking it keeps it out of the next one.
    if (object::exception_pending()) object::take_exception();
    // Bodies may capture a test's locals by reference, so they must not outlive it.
    for (auto& b : listener_bodies()) b = nullptr;
    reset_player();
    flash_hooks() = {};
    memory::collect_hooks().cut_frame_clips = nullptr;
    builtins::testing::detach_builtin_hooks();
  }

  // Listener i as a Function object, running body.
  Value listener(std::size_t i, ListenerBody body) {
    // Reusing an index replaces the body behind the same Function, including where it is already
    // registered.
    listener_bodies()[i] = std::move(body);
    return functions_[i];
  }
  Value function(std::size_t i) const { return functions_[i]; }

  static AsObject* sprite() { return new_display_object(flash_classes().sprite); }
  // A Shape with a leaf node, made here so the tests do not need the Shape allocator.
  static AsObject* shape() {
    AsClass* cls = flash_classes().shape;
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    // Fills in kind and payload, which the new object then takes.
    new_display_node(&kind, &payload, NodeKind{kKindShape, {}, {}}, false);
    return object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  }
  static AsObject* stage() { return player().stage; }
  static Value value(const AsObject* o) { return object::object_value(o); }
  static object::AsString* atom(std::string_view s) { return object::intern_str(s); }

 private:
  std::array<Value, kListenerCount> functions_{};
};

}  // namespace orv::flash::testing
