#pragma once

// Entering a method through its MethodRef, and the adapter that lets translated code call a
// native directly from a SiteRecord.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/object/method_ref.h"

namespace orv::object {

using abi::NativeFn;
using abi::NativeResult;
using abi::Value;

// Translated code: its marker becomes threw. Native: records it as the current native first.
// No code: TypeError #1001.
NativeResult invoke_method(const MethodRef& method, Value receiver, const Value* argv, std::uint64_t argc);

// The call_env of a SiteRecord whose call_target is native_call_thunk; one per native, never freed.
struct NativeThunkRecord {
  NativeFn native;
  const char* name;
  std::uint64_t name_length;
};

const NativeThunkRecord* native_thunk_record(const MethodRef& native);

// TranslatedFn form: env is a NativeThunkRecord.
Value native_call_thunk(std::uint64_t env, Value receiver, std::uint64_t argc, const Value* argv);

// Per-native call times under SWDM_PROFILE_NATIVES: one profile for the whole process, whichever
// thread ran the natives.
struct NativeProfileEntry {
  std::string name;
  double total_ms = 0;
  std::uint64_t calls = 0;
};
bool native_profile_on();
// Entries in first-call order.
std::vector<NativeProfileEntry> native_profile_entries();
// Forgets every entry, so that the profile counts from here.
void clear_native_profile();
// The report lines: the 25 largest totals, largest first, equal totals in first-call order.
std::string format_native_profile(std::vector<NativeProfileEntry> entries);
// Prints the report to stderr once per process when the switch is set.
void report_native_profile();

}  // namespace orv::object
