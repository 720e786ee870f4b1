#pragma once

// What every worker reads and nobody writes while methods are translated in parallel: the parsed
// ABC, the analyses, and the whole-ABC tables made from them before the workers start.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codegen/analyze.h"
#include "swf/abc_file.h"

namespace orv::codegen {

inline constexpr std::string_view kAs3NamespaceUri = "http://adobe.com/AS3/2006/builtin";

// A name as a string id with the namespace ids it may live in.
struct NameKeys {
  std::uint32_t name = 0;
  std::span<const std::uint32_t> namespaces;
};

struct ScriptTraitEntry {
  std::uint32_t namespace_id = 0;
  std::uint32_t is_class = 0;
  std::uint32_t class_index = 0;  // for a Class trait
  friend bool operator==(const ScriptTraitEntry&, const ScriptTraitEntry&) = default;
};

struct TranslationContext {
  const swf::AbcFile& abc;
  const ModuleAnalysis& analysis;

  // Interned ids: equal strings share one; the empty string is 0. Per pool index, 0 for index 0.
  std::vector<std::uint32_t> string_ids;
  std::unordered_map<std::string_view, std::uint32_t> string_table;
  // Public, package and explicit namespaces share class 0; a private namespace is always fresh.
  std::vector<std::uint32_t> namespace_ids;
  std::optional<std::uint32_t> as3_namespace;
  // Script-level definitions by name id, scripts in index order, traits in declaration order.
  std::unordered_map<std::uint32_t, std::vector<ScriptTraitEntry>> script_traits;
  // Per method index: the first class that refers to it, and whether it is a class-side method.
  std::vector<std::optional<std::uint32_t>> method_owner;
  std::vector<std::uint8_t> is_static_method;

  // Keys of a QName or Multiname with a name; none for every other form and for index 0.
  std::optional<NameKeys> multiname_keys(std::uint32_t multiname) const;
  // The id of a fixed name text, if the ABC has the string.
  std::optional<std::uint32_t> string_id(std::string_view text) const;

  struct KeyRange {
    std::uint32_t name = 0, first = 0, count = 0;
    bool present = false;
  };
  std::vector<KeyRange> key_ranges;    // per multiname pool index
  std::vector<std::uint32_t> key_namespaces;
};

TranslationContext build_translation_context(const swf::AbcFile& abc, const ModuleAnalysis& analysis);

}  // namespace orv::codegen
