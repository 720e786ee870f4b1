#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::swf {

// Pools follow one rule: index 0 means "no entry" and pool index i is element i-1 of
// the list. Strings are raw bytes (not checked as UTF-8).

enum class NamespaceKind : std::uint8_t {
  Namespace = 0x08,
  PackageNamespace = 0x16,
  PackageInternalNs = 0x17,
  ProtectedNamespace = 0x18,
  ExplicitNamespace = 0x19,
  StaticProtectedNs = 0x1A,
  PrivateNs = 0x05,
};

enum class MultinameKind : std::uint8_t {
  QName = 0x07,
  QNameA = 0x0D,
  RTQName = 0x0F,
  RTQNameA = 0x10,
  RTQNameL = 0x11,
  RTQNameLA = 0x12,
  Multiname = 0x09,
  MultinameA = 0x0E,
  MultinameL = 0x1B,
  MultinameLA = 0x1C,
  TypeName = 0x1D,
};

std::string_view namespace_kind_name(NamespaceKind kind);
std::string_view multiname_kind_name(MultinameKind kind);

struct AbcNamespace {
  NamespaceKind kind = NamespaceKind::Namespace;
  std::uint32_t name = 0;  // string index
};

// Fields a kind does not have stay 0.
struct AbcMultiname {
  MultinameKind kind = MultinameKind::QName;
  std::uint32_t ns = 0;      // namespace index (QName forms)
  std::uint32_t name = 0;    // string index
  std::uint32_t ns_set = 0;  // namespace set index (Multiname forms)
  std::uint32_t base = 0;    // TypeName: the generic type's multiname index
  std::vector<std::uint32_t> params;  // TypeName: parameter multiname indices
};

// Value kinds of optional parameters and slot defaults.
enum class ConstantKind : std::uint8_t {
  Undefined = 0x00,
  Utf8 = 0x01,
  Int = 0x03,
  UInt = 0x04,
  PrivateNs = 0x05,
  Double = 0x06,
  Namespace = 0x08,
  False = 0x0A,
  True = 0x0B,
  Null = 0x0C,
  PackageNamespace = 0x16,
  PackageInternalNs = 0x17,
  ProtectedNamespace = 0x18,
  ExplicitNamespace = 0x19,
  StaticProtectedNs = 0x1A,
};

struct AbcConstant {
  std::uint32_t index = 0;  // into the pool the kind names
  ConstantKind kind = ConstantKind::Undefined;
};

namespace method_flag {
inline constexpr std::uint8_t need_arguments = 0x01;
inline constexpr std::uint8_t need_activation = 0x02;
inline constexpr std::uint8_t need_rest = 0x04;
inline constexpr std::uint8_t has_optional = 0x08;
inline constexpr std::uint8_t set_dxns = 0x40;
inline constexpr std::uint8_t has_param_names = 0x80;
}  // namespace method_flag

struct AbcMethod {
  std::uint32_t return_type = 0;            // multiname index, 0 for *
  std::vector<std::uint32_t> param_types;   // multiname indices
  std::uint32_t name = 0;                   // string index
  std::uint8_t flags = 0;
  std::vector<AbcConstant> optional;        // defaults of the last parameters
  std::vector<std::uint32_t> param_names;   // string indices
};

struct AbcMetadataItem {
  std::uint32_t key = 0;  // string index, 0 for a keyless item
  std::uint32_t value = 0;
};

struct AbcMetadata {
  std::uint32_t name = 0;
  std::vector<AbcMetadataItem> items;
};

enum class TraitKind : std::uint8_t { Slot = 0, Method = 1, Getter = 2, Setter = 3, Class = 4, Function = 5, Const = 6 };

namespace trait_attr {
inline constexpr std::uint8_t final = 0x1;
inline constexpr std::uint8_t override = 0x2;
inline constexpr std::uint8_t metadata = 0x4;
}  // namespace trait_attr

struct AbcTrait {
  std::uint32_t name = 0;  // multiname index
  TraitKind kind = TraitKind::Slot;
  std::uint8_t attributes = 0;
  std::uint32_t id = 0;      // slot id (Slot, Const, Class, Function) or disp id (Method, Getter, Setter)
  std::uint32_t index = 0;   // Slot/Const: type multiname; Class: class index; others: method index
  AbcConstant value;         // Slot/Const default; index 0 means none
  std::vector<std::uint32_t> metadata;  // metadata indices
};

namespace instance_flag {
inline constexpr std::uint8_t sealed = 0x01;
inline constexpr std::uint8_t final = 0x02;
inline constexpr std::uint8_t interface = 0x04;
inline constexpr std::uint8_t protected_ns = 0x08;
}  // namespace instance_flag

struct AbcInstance {
  std::uint32_t name = 0;        // multiname index
  std::uint32_t super_name = 0;  // multiname index, 0 for none
  std::uint8_t flags = 0;
  std::uint32_t protected_ns = 0;  // namespace index, with the protected_ns flag
  std::vector<std::uint32_t> interfaces;  // multiname indices
  std::uint32_t iinit = 0;       // method index
  std::vector<AbcTrait> traits;
};

struct AbcClass {
  std::uint32_t cinit = 0;  // method index
  std::vector<AbcTrait> traits;
};

struct AbcScript {
  std::uint32_t init = 0;  // method index
  std::vector<AbcTrait> traits;
};

struct AbcException {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t target = 0;
  std::uint32_t exc_type = 0;  // multiname index, 0 for any
  std::uint32_t var_name = 0;  // multiname index, 0 for none
};

struct AbcMethodBody {
  std::uint32_t method = 0;
  std::uint32_t max_stack = 0;
  std::uint32_t local_count = 0;
  std::uint32_t init_scope_depth = 0;
  std::uint32_t max_scope_depth = 0;
  std::span<const std::uint8_t> code;  // into the AbcFile's own copy of the bytes
  std::vector<AbcException> exceptions;
  std::vector<AbcTrait> traits;
};

// A parsed ABC block. It owns a copy of the block's bytes, which its string views and
// code spans point into, so it can be moved but not copied.
struct AbcFile {
  AbcFile() = default;
  AbcFile(AbcFile&&) = default;
  AbcFile& operator=(AbcFile&&) = default;
  AbcFile(const AbcFile&) = delete;
  AbcFile& operator=(const AbcFile&) = delete;

  std::uint16_t minor_version = 0;
  std::uint16_t major_version = 0;
  std::vector<std::int32_t> ints;
  std::vector<std::uint32_t> uints;
  std::vector<double> doubles;
  std::vector<std::string_view> strings;
  std::vector<AbcNamespace> namespaces;
  std::vector<std::vector<std::uint32_t>> ns_sets;
  std::vector<AbcMultiname> multinames;
  std::vector<AbcMethod> methods;
  std::vector<AbcMetadata> metadata;
  std::vector<AbcInstance> instances;  // paired with classes by index
  std::vector<AbcClass> classes;
  std::vector<AbcScript> scripts;
  std::vector<AbcMethodBody> bodies;

  // Pool lookups by pool index; nullptr for 0 and for an index beyond the pool.
  const std::string_view* string_at(std::uint32_t index) const { return at(strings, index); }
  const AbcNamespace* namespace_at(std::uint32_t index) const { return at(namespaces, index); }
  const std::vector<std::uint32_t>* ns_set_at(std::uint32_t index) const { return at(ns_sets, index); }
  const AbcMultiname* multiname_at(std::uint32_t index) const { return at(multinames, index); }
  const std::int32_t* int_at(std::uint32_t index) const { return at(ints, index); }
  const std::uint32_t* uint_at(std::uint32_t index) const { return at(uints, index); }
  const double* double_at(std::uint32_t index) const { return at(doubles, index); }
  // The body of method `method`; nullptr for a method without one (native or abstract).
  const AbcMethodBody* method_body(std::uint32_t method) const {
    return method < body_of_method_.size() && body_of_method_[method] != no_body ? &bodies[body_of_method_[method]]
                                                                                 : nullptr;
  }

 private:
  template <class T>
  static const T* at(const std::vector<T>& pool, std::uint32_t index) {
    return index != 0 && index <= pool.size() ? &pool[index - 1] : nullptr;
  }
  static constexpr std::uint32_t no_body = 0xFFFFFFFF;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> body_of_method_;  // method index -> body index
  friend std::expected<AbcFile, std::string> parse_abc(std::span<const std::uint8_t> bytes);
};

// Parses a whole abcFile. Every index is checked against its pool; an error names the
// record and the index.
std::expected<AbcFile, std::string> parse_abc(std::span<const std::uint8_t> bytes);

// The generic text form of multiname `index`: its kind name, then its fields separated
// by blanks; "*" for 0 and for an index beyond the pool.
std::string multiname_generic_text(const AbcFile& abc, std::uint32_t index);

}  // namespace orv::swf
