#pragma once

// The translator's picture of every class of the ABC: slot numbers and kinds of both sides, the
// methods and accessors visible by name and namespace, the native base, the superclass and the
// descendants. The runtime lays out the same classes on its own, so both sides' layout hashes
// go through the shared code in abi/layout_hash.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv::codegen {

struct TranslationContext;

enum class EntryKind : std::uint32_t { Slot = 0, Method = 1, Accessor = 2, ClassSlot = 3 };

// One visible trait of a side under one namespace. Only the fields of `kind` are meaningful; the
// others stay 0, so entries of one kind compare by their fields.
struct LayoutEntry {
  std::uint32_t namespace_id = 0;
  EntryKind kind = EntryKind::Slot;
  // Slot (Slot and Const traits); `slot` also for ClassSlot (Class and Function traits).
  std::uint32_t type_is_class = 0;
  std::uint32_t type_class = 0;
  std::uint32_t slot = 0;
  std::uint8_t is_const = 0;
  std::uint8_t builtin = 0;  // abi::CoercionKind
  // Method.
  std::uint32_t method = 0;
  std::uint32_t declaring_class = 0;
  // Accessor.
  std::uint32_t has_getter = 0, getter = 0;
  std::uint32_t has_setter = 0, setter = 0;
};

// The same kind and the same data, whatever the namespace.
bool same_payload(const LayoutEntry& a, const LayoutEntry& b);

struct LayoutSide {
  std::vector<std::uint8_t> slot_kinds;  // per slot number; Class, Function and hole slots are 0
  std::unordered_map<std::uint32_t, std::vector<LayoutEntry>> entries;  // by name id, one per namespace
};

enum class NativeBase : std::uint8_t { Object = 0, Native = 1, Other = 2 };

struct ClassLayout {
  LayoutSide instance;                     // inherited slots and entries included
  LayoutSide static_side;                  // the class object's own traits
  std::vector<std::uint32_t> descendants;  // every class deriving from this one, directly or not
  std::uint32_t super_is_abc = 0;
  std::uint32_t super_index = 0;  // with super_is_abc
  std::uint8_t is_interface = 0;
  NativeBase native_base = NativeBase::Object;
};

// Superclass chains are followed this deep; the class reached beyond is laid out as a root.
inline constexpr std::uint32_t kMaxSuperDepth = 63;

// One layout per class index, superclasses first, then the descendant lists. No input fails:
// unknown superclasses give NativeBase::Other, clashing or out-of-range slot ids go to the end.
std::vector<ClassLayout> build_class_layouts(const TranslationContext& ctx);

// The entry of a name under one namespace, or nullptr.
const LayoutEntry* find_trait_entry(const LayoutSide& side, std::uint32_t name, std::uint32_t namespace_id);

// Per string id, the string's text with ill-formed UTF-8 replaced by U+FFFD.
std::vector<std::string> name_texts(const TranslationContext& ctx);

// The hash the runtime recomputes for the same side when it makes the class.
std::uint64_t side_layout_hash(const LayoutSide& side, std::span<const std::string> texts);

// Per class: (instance hash, static hash). The instance hash is 0 (not compared) for a class
// whose instances have native members the layout cannot know.
std::vector<std::pair<std::uint64_t, std::uint64_t>> layout_hash_pairs(const TranslationContext& ctx,
                                                                       std::span<const ClassLayout> layouts);

}  // namespace orv::codegen
