#pragma once

// Which names bind at translation time: members of a class whose layout is known, static members
// of the method's own class, classes named by a script-level name, and a few builtin globals.
// Every query only reads the context and the layouts, so any worker may ask.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codegen/classes.h"
#include "codegen/context.h"

namespace orv::codegen {

// A name looked up in one side: found, absent, or open (not in the layout, but it may exist at
// run time).
enum class Lookup : std::uint32_t { Found = 0, Absent = 4, Open = 5 };

struct SideLookup {
  Lookup outcome = Lookup::Absent;
  const LayoutEntry* entry = nullptr;  // with Found
};

// The texts every object answers to through Object.prototype.
inline constexpr std::string_view kObjectMemberNames[] = {
    "constructor",    "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable", "prototype", "setPropertyIsEnumerable",
    "toLocaleString", "toString",       "valueOf"};

// Whether `name` is the string id of one of the texts.
bool name_in_list(const TranslationContext& ctx, std::uint32_t name, std::span<const std::string_view> texts);

// `open`: members the layout does not list may exist (a class with a native base).
SideLookup find_in_side(const TranslationContext& ctx, const LayoutSide& side, bool open, const NameKeys& keys);

struct InstanceMember {
  const LayoutEntry* entry = nullptr;
  bool final = true;  // no descendant overrides the method
};

// The entry of X's instance side that every descendant agrees on; a method may be overridden
// (then `final` is clear), anything else must be the same in every descendant.
std::optional<InstanceMember> find_in_instance_side(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                                    std::uint32_t class_index, std::uint32_t multiname);

const LayoutEntry* find_in_static_side(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                       std::uint32_t class_index, std::uint32_t multiname);

struct ScriptClassMatch {
  std::uint32_t count = 0;        // script-level definitions in the keys' namespaces
  std::uint32_t is_class = 0;     // of the first match
  std::uint32_t class_index = 0;  // of the first match, with is_class
};
ScriptClassMatch find_script_class(const TranslationContext& ctx, const NameKeys& keys);

// The class when the name matches exactly one script-level definition and that one is a class.
std::optional<std::uint32_t> class_by_multiname(const TranslationContext& ctx, std::uint32_t multiname);

// The method indices a name reaches on the class and its descendants, class first, then
// descendants in order; only where the name is a method.
std::vector<std::uint32_t> implementations_of(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                              std::uint32_t class_index, const NameKeys& keys);

// The raw text of a name that may be public (one of its namespace ids is 0).
std::optional<std::string_view> public_name_text(const TranslationContext& ctx, std::uint32_t multiname);

// A scope-stack entry as far as static resolution cares: Instance is an inferred non-null
// instance of the class, ClassObject its class object; every other inferred type is Other.
enum class ScopeEntryKind : std::uint8_t { Instance, ClassObject, Other };
struct ScopeEntry {
  ScopeEntryKind kind = ScopeEntryKind::Other;
  std::uint32_t class_index = 0;
};

namespace scope_code {
inline constexpr std::uint32_t static_slot = 0, static_method = 1, static_accessor = 2, static_class_slot = 3,
                               instance_member = 4, script_class = 6, math = 7, number = 8, builtin_global = 9,
                               unresolved = 10, string_class = 11;
}  // namespace scope_code

struct ScopeResolution {
  std::uint32_t code = scope_code::unresolved;
  LayoutEntry entry;              // codes 0-4
  std::uint32_t class_index = 0;  // codes 0-3: the owner class; 6: the class defined
};

// A name looked up on the scope stack (FindProperty, FindPropStrict, GetLex) of a method of
// `owner` whose scope holds only `this` and the owner's class object.
ScopeResolution resolve_scope_name(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                   std::span<const ScopeEntry> scopes, std::optional<std::uint32_t> owner,
                                   std::uint32_t multiname);

}  // namespace orv::codegen
