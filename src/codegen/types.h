#pragma once

// What the translator knows about each register, operand-stack position and scope entry: a small
// lattice of value kinds, computed once per block start and carried through straight-line code by
// the same transfer function while the instructions are emitted.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/classes.h"
#include "codegen/context.h"
#include "codegen/resolve.h"

namespace orv::codegen {

enum class TypeKind : std::uint32_t {
  Any = 0,
  Int = 1,
  Number = 2,
  Numeric = 3,  // an int or a double Value
  Boolean = 4,
  Null = 5,
  String = 6,  // never null
  Instance = 7,
  InstanceOrNull = 8,
  ClassObject = 9,
  ScriptGlobal = 10,
  MathClass = 11,
  NumberClass = 12,
  Global = 13,
  Opaque = 14,
};

struct InferredType {
  TypeKind kind = TypeKind::Any;
  std::uint32_t class_index = 0;  // Instance, InstanceOrNull, ClassObject, ScriptGlobal
  friend bool operator==(const InferredType& a, const InferredType& b) {
    return a.kind == b.kind && (!has_class(a.kind) || a.class_index == b.class_index);
  }
  static constexpr bool has_class(TypeKind k) { return k >= TypeKind::Instance && k <= TypeKind::ScriptGlobal; }
};

constexpr bool is_number_kind(TypeKind k) {
  return k == TypeKind::Int || k == TypeKind::Number || k == TypeKind::Numeric;
}

// Receivers whose SiteRecords the runtime never fills: only objects key a record.
constexpr bool never_an_object(TypeKind k) {
  return is_number_kind(k) || k == TypeKind::Boolean || k == TypeKind::Null || k == TypeKind::String;
}

struct TypeState {
  std::vector<InferredType> registers;
  std::vector<InferredType> stack;  // bottom first
  std::vector<InferredType> scopes;  // outermost first
  friend bool operator==(const TypeState&, const TypeState&) = default;
};

// The scope stack as name resolution sees it: `this`-like instances, class objects, the rest.
std::vector<ScopeEntry> scope_entries(const TypeState& s);

// Entry states by instruction index, one per block start that inference reached.
using InferenceResult = std::map<std::uint32_t, TypeState>;

// The enforcement a declared type asks for.
enum class BuiltinKind : std::uint8_t { Any = 0, Int = 1, Uint = 2, Number = 3, Boolean = 4, String = 5, Other = 6 };

// Multiname 0 is Any; int, uint, Number, Boolean and String only as public QNames; else Other.
BuiltinKind builtin_kind(const swf::AbcFile& abc, std::uint32_t multiname);

InferredType join_types(InferredType old_type, InferredType arriving);

// The type of a value of type t after coercion to the declared type.
InferredType type_after_coerce(const TranslationContext& ctx, std::uint32_t multiname, InferredType t);

// Analysis block starts plus instruction 0 and every conditional branch's fall-through successor.
std::vector<std::uint32_t> block_starts_of(const MethodAnalysis& analysis);

// What inference reads besides the body: the whole-ABC tables, the class layouts for names that
// bind statically, and the class whose method is inferred.
struct InferenceContext {
  const TranslationContext& ctx;
  std::span<const ClassLayout> layouts;
  std::optional<std::uint32_t> owner;
  bool int_truncation = true;  // int arithmetic whose uses truncate gives ints (truncation.h)
  bool string_results = true;  // an Add with a String operand gives a String
};

// Whether the result of instruction `index` is used only truncated to 32 bits, as far as `in` lets
// that be used.
bool truncated_at(const InferenceContext& in, const MethodAnalysis& analysis, std::uint32_t index);

// An Add, Subtract, Multiply, Increment or Decrement of ints whose result is used only truncated:
// it is computed in 32-bit integers and its result is an int.
bool computes_in_int(const TypeState& state, const swf::Instruction& insn, bool truncated);

// The state after one instruction; `truncated`: its result is used only truncated to 32 bits.
void infer_instruction(TypeState& state, const InferenceContext& in, const swf::Instruction& insn,
                       bool truncated = false);

InferenceResult infer_types(const InferenceContext& in, const MethodAnalysis& analysis,
                            std::span<const InferredType> start_registers,
                            std::span<const std::uint32_t> handler_targets);

}  // namespace orv::codegen
