/*
 * Runs methods given as a MethodRef and converts between two ways of reporting a throw: translated
 * code returns a marker value, natives set a flag beside the value. invoke_method picks the path
 * by kind. native_call_thunk goes the other way and gives a native the shape of translated code,
 * with the record from native_thunk_record as its env. When the profiling switch is on, natives
 * entered through invoke_method are timed into one table behind a lock, which the remaining
 * functions copy, clear, format and print.
 */
#include "runtime/object/invoke.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/exceptions.h"
#include "runtime/startup/switches.h"
#include "runtime/window/clock.h"

namespace orv::object {
namespace {

std::string_view native_name(const char* name, std::uint64_t length) {
  return name == nullptr ? std::string_view() : std::string_view(name, static_cast<std::size_t>(length));
}

struct NativeProfile {
  std::mutex lock;
  std::vector<NativeProfileEntry> entries;  // first-call order
  // Maps a name to its position in entries, so the two containers must grow and be cleared
  // together.
  absl::flat_hash_map<std::string, std::size_t> index;
};

NativeProfile& profile() {
  static auto* p = new NativeProfile();  // never freed: natives may run during exit
  return *p;
}

void add_profile_sample(std::string_view name, double ms) {
  NativeProfile& p = profile();
  const memory::RegionScopePause pause;
  const std::lock_guard hold(p.lock);
  // A new name is given the position its entry is about to take: the third distinct name gets 2,
  // the size before the push.
  auto [it, inserted] = p.index.try_emplace(std::string(name), p.entries.size());
  if (inserted) p.entries.push_back({std::string(name), 0, 0});
  NativeProfileEntry& e = p.entries[it->second];
  // A negative difference between the clock readings adds nothing to the total, but the call still
  // counts.
  e.total_ms += ms > 0 ? ms : 0;
  e.calls += 1;
}

NativeResult call_profiled(NativeFn fn, std::string_view name, Value receiver, const Value* argv,
                           std::uint64_t argc) {
  // The time includes whatever the native itself calls, so a profiled native nested in another
  // counts toward both totals.
  const double start = window::now_ms();
  const NativeResult r = fn(receiver, argv, argc);
  add_profile_sample(name, window::now_ms() - start);
  return r;
}

}  // namespace

bool native_profile_on() { return startup::switches::present(startup::Switch::ProfileNatives); }

NativeResult invoke_method(const MethodRef& method, Value receiver, const Value* argv, std::uint64_t argc) {
  static const Value kNoArgs[1] = {abi::kUndefined};
  // The callee gets a readable pointer even when the caller passes null; argc is passed on
  // unchanged.
  if (argv == nullptr) argv = kNoArgs;
  switch (method.kind) {
    case MethodKind::kTranslated: {
      const auto fn = reinterpret_cast<abi::TranslatedFn>(const_cast<void*>(method.code));
      // Translated frames hold Values the Collector cannot see: no collection while one runs.
      const memory::ScriptFrameScope frame;
      const Value v = fn(reinterpret_cast<std::uint64_t>(method.env), receiver, argc, argv);
      if (v == abi::kExceptionMarker) return native_threw();
      return native_value(v);
    }
    case MethodKind::kNative: {
      const std::string_view name = native_name(method.native_name, method.native_name_length);
      set_current_native(name);
      const auto fn = reinterpret_cast<NativeFn>(const_cast<void*>(method.code));
      if (native_profile_on()) return call_profiled(fn, name, receiver, argv, argc);
      return fn(receiver, argv, argc);
    }
    // Both kNone and kNoCode end here: the error is raised first, then reported to the caller as a
    // throw.
    default:
      raise(ErrorText::kAbstractMethod, {std::to_string(method.method_index)});
      return native_threw();
  }
}

const NativeThunkRecord* native_thunk_record(const MethodRef& native) {
  static auto* records = new absl::flat_hash_map<const void*, NativeThunkRecord*>();  // never freed
  const memory::RegionScopePause pause;
  // Keyed by entry point alone, so MethodRefs with the same code share one record, which keeps the
  // name of the first. The map holds pointers because growth moves its slots, while a record's
  // address must stay valid as a call_env.
  auto [it, inserted] = records->try_emplace(native.code, nullptr);
  if (inserted) {
    it->second = new NativeThunkRecord{reinterpret_cast<NativeFn>(const_cast<void*>(native.code)),
                                       native.native_name, native.native_name_length};
  }
  return it->second;
}

Value native_call_thunk(std::uint64_t env, Value receiver, std::uint64_t argc, const Value* argv) {
  static const Value kNoArgs[1] = {abi::kUndefined};
  const auto* rec = reinterpret_cast<const NativeThunkRecord*>(env);
  set_current_native(native_name(rec->name, rec->name_length));
  const NativeResult r = rec->native(receiver, argc == 0 ? kNoArgs : argv, argc);
  // Only the lowest bit of threw is tested; when it is set, r.value is dropped and the marker
  // takes its place.
  return (r.threw & 1) != 0 ? abi::kExceptionMarker : r.value;
}

std::vector<NativeProfileEntry> native_profile_entries() {
  NativeProfile& p = profile();
  const std::lock_guard hold(p.lock);
  // The copy is made under the lock, so the caller can sort and print it while natives go on
  // adding samples.
  return p.entries;
}

void clear_native_profile() {
  NativeProfile& p = profile();
  const memory::RegionScopePause pause;
  const std::lock_guard hold(p.lock);
  p.entries.clear();
  p.index.clear();
}

std::string format_native_profile(std::vector<NativeProfileEntry> entries) {
  std::ranges::stable_sort(entries, [](const NativeProfileEntry& a, const NativeProfileEntry& b) {
    return a.total_ms > b.total_ms;
  });
  std::string out;
  const std::size_t n = std::min<std::size_t>(entries.size(), 25);
  for (std::size_t i = 0; i < n; ++i) {
    const NativeProfileEntry& e = entries[i];
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %9.1f ms %9llu calls\n", e.total_ms,
                  static_cast<unsigned long long>(e.calls));
    std::string name = e.name;
    // Pads short names so the numbers line up: a 5-character name gets 35 spaces. A name of 40 or
    // more is kept whole and pushes its numbers right.
    if (name.size() < 40) name.resize(40, ' ');
    out += "  ";
    out += name;
    out += numbers;
  }
  return out;
}

void report_native_profile() {
  static std::atomic<bool> printed{false};
  // The switch is tested first, so a call with profiling off does not use up the single report.
  // The exchange lets just one of several concurrent callers through.
  if (!native_profile_on() || printed.exchange(true)) return;
  const std::string text = format_native_profile(native_profile_entries());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orv::object
