/*
 * Infers types for registers, operand stack and scope stack with a forward worklist pass over a
 * method body. infer_types seeds the handlers and instruction 0, runs infer_instruction through
 * each queued block, and merges the outgoing state into the successors; a merge that changes a
 * stored state queues that block again. join_types only moves a type towards Any, in a few steps
 * at most, which is what makes the pass end. Only block entry states are kept, so the state inside
 * a block has to be rebuilt by replaying infer_instruction from its entry with the same
 * truncated_at answers.
 */
#include "codegen/types.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "abi/value.h"
#include "codegen/intrinsics.h"
#include "codegen/resolve.h"
#include "codegen/static_binding.h"
#include "codegen/truncation.h"

namespace orv::codegen {
namespace {

using K = swf::InstructionKind;
using T = TypeKind;

constexpr InferredType of(TypeKind k, std::uint32_t c = 0) { return {k, c}; }

bool ends_walk(K k) {
  return k == K::Jump || k == K::LookupSwitch || k == K::ReturnValue || k == K::ReturnVoid || k == K::Throw;
}

// from_end counts down from the top, 0 being the topmost entry. A stack that is too short gives
// Any instead of an out-of-range read.
InferredType top(const TypeState& s, std::size_t from_end = 0) {
  return from_end < s.stack.size() ? s.stack[s.stack.size() - 1 - from_end] : InferredType{};
}

// Gives nullptr for a register outside the state, and the callers then skip the write.
InferredType* register_at(TypeState& s, std::uint32_t r) { return r < s.registers.size() ? &s.registers[r] : nullptr; }

std::uint32_t local_operand(const swf::Instruction& insn) {
  // GetLocal0..3 and SetLocal0..3 carry their register as operand 0 too.
  return insn.u(0);
}

ScopeResolution resolve_on_scopes(const TypeState& s, const InferenceContext& in, std::uint32_t multiname) {
  return resolve_scope_name(in.ctx, in.layouts, scope_entries(s), in.owner, multiname);
}

// A find instruction pushes the object that holds the name, so the type describes the holder: a
// static slot gives its class object, not the type of the slot's value.
InferredType found_by_find(const ScopeResolution& r) {
  switch (r.code) {
    case scope_code::static_slot: case scope_code::static_method: case scope_code::static_accessor:
    case scope_code::static_class_slot:
      return of(T::ClassObject, r.class_index);
    case scope_code::instance_member: return of(T::Instance, r.class_index);
    case scope_code::script_class: return of(T::ScriptGlobal, r.class_index);
    case scope_code::math: case scope_code::number: case scope_code::builtin_global: return of(T::Global);
    default: return of(T::Any);
  }
}

// GetLex pushes the value itself, so a slot gives the slot's type here. A script's class gives the
// ClassObject, where found_by_find gives the ScriptGlobal with the same class index.
InferredType found_by_get_lex(const ScopeResolution& r) {
  switch (r.code) {
    case scope_code::static_slot: return slot_value_type(r.entry);
    case scope_code::instance_member: return r.entry.kind == EntryKind::Slot ? slot_value_type(r.entry) : of(T::Opaque);
    case scope_code::script_class: return of(T::ClassObject, r.class_index);
    case scope_code::math: return of(T::MathClass);
    case scope_code::number: return of(T::NumberClass);
    default: return of(T::Opaque);
  }
}

// An intrinsic's type, X(v) an X, or the return type that every method the call may reach declares.
InferredType call_result_type(const TypeState& s, const InferenceContext& in, const swf::Instruction& insn) {
  const TranslationContext& ctx = in.ctx;
  const std::uint32_t n = insn.u(1);
  const std::uint32_t name = insn.u(0);
  // The arguments lie above the receiver, so with two arguments the receiver is top(s, 2).
  const InferredType receiver = top(s, n);
  if (const auto match = resolve_intrinsic(ctx, receiver.kind, name, n)) return intrinsic_result_type(match->kind);
  // A call with one argument, on a script's global object and by the name of that script's class,
  // is a conversion. Its result may be null, hence InstanceOrNull.
  if (n == 1 && receiver.kind == T::ScriptGlobal) {
    const auto named = class_by_multiname(ctx, name);
    if (named && *named == receiver.class_index) return of(T::InstanceOrNull, *named);
  }
  // The {} stands for a value of type Any, so the answer is what the declared type guarantees by
  // itself. A method declared to return String gives Any, because null fits that declaration too.
  const auto returns = [&](std::uint32_t method) {
    return method < ctx.abc.methods.size() ? type_after_coerce(ctx, ctx.abc.methods[method].return_type, {})
                                           : of(T::Any);
  };
  if (const LayoutEntry* e = resolve_static_method(ctx, in.layouts, receiver, name)) return returns(e->method);
  if (receiver.kind != T::Instance && receiver.kind != T::InstanceOrNull) return of(T::Any);
  const std::optional<NameKeys> keys = ctx.multiname_keys(name);
  if (!keys) return of(T::Any);
  const std::vector<std::uint32_t> targets = implementations_of(ctx, in.layouts, receiver.class_index, *keys);
  if (targets.empty()) return of(T::Any);
  // Return types are compared by multiname index, so two indices that name the same type still
  // count as different and give Any.
  for (std::uint32_t m : targets) {
    if (m >= ctx.abc.methods.size() || ctx.abc.methods[m].return_type != ctx.abc.methods[targets[0]].return_type) {
      return of(T::Any);
    }
  }
  return returns(targets[0]);
}

// The result type of the rows that do not change the state directly.
InferredType result_type(const TypeState& s, const InferenceContext& in, const swf::Instruction& insn) {
  const TranslationContext& ctx = in.ctx;
  switch (insn.kind) {
    case K::AddI: case K::BitAnd: case K::BitNot: case K::BitOr: case K::BitXor: case K::CoerceI: case K::ConvertI:
    case K::DecrementI: case K::IncrementI: case K::LShift: case K::MultiplyI: case K::NegateI: case K::PushByte:
    case K::PushInt: case K::PushShort: case K::RShift: case K::SubtractI:
      return of(T::Int);
    // Int operands give Number here too, since incrementing 2147483647 leaves the int range. The
    // int result for truncated uses is chosen in infer_instruction before this function is asked.
    case K::CoerceD: case K::ConvertD: case K::Decrement: case K::Divide: case K::Increment: case K::Modulo:
    case K::Multiply: case K::Negate: case K::PushDouble: case K::PushNaN: case K::Subtract:
      return of(T::Number);
    // A uint such as 3000000000 does not fit an int, so these are Numeric, which covers an int or
    // a double.
    case K::CoerceU: case K::ConvertU: case K::PushUint: case K::URShift:
      return of(T::Numeric);
    case K::CoerceB: case K::ConvertB: case K::Equals: case K::GreaterEquals: case K::GreaterThan: case K::In:
    case K::InstanceOf: case K::IsType: case K::IsTypeLate: case K::LessEquals: case K::LessThan: case K::Not:
    case K::PushFalse: case K::PushTrue: case K::StrictEquals: case K::HasNext2:
      return of(T::Boolean);
    case K::PushNull: return of(T::Null);
    case K::ConvertS: case K::PushString: case K::TypeOf: return of(T::String);
    case K::Add: {
      if (s.stack.size() < 2) return of(T::Any);
      const TypeKind a = top(s, 1).kind;
      const TypeKind b = top(s).kind;
      if (is_number_kind(a) && is_number_kind(b)) return of(T::Number);
      // A string operand is its own primitive, so the other side is converted and appended.
      return in.string_results && (a == T::String || b == T::String) ? of(T::String) : of(T::Any);
    }
    case K::CoerceA: case K::CoerceO: return top(s);
    // CoerceS leaves null as null, and the String kind excludes null, so an operand not known to
    // be one or the other gives Any. ConvertS turns null into text and can promise String.
    case K::CoerceS: {
      const TypeKind k = top(s).kind;
      return k == T::String || k == T::Null ? of(k) : of(T::Any);
    }
    case K::Coerce: return type_after_coerce(ctx, insn.u(0), top(s));
    case K::AsType: {
      // `as` gives null on a mismatch, so a class target yields InstanceOrNull. For a target like
      // int the result could be an int or null, which no kind but Any covers.
      const InferredType t = type_after_coerce(ctx, insn.u(0), {});
      return t.kind == T::InstanceOrNull ? t : of(T::Any);
    }
    case K::AsTypeLate: {
      // The class operand is on top of the stack with the tested value below it. Only a known
      // class object tells which class the result has.
      const InferredType t = top(s);
      return t.kind == T::ClassObject ? of(T::InstanceOrNull, t.class_index) : of(T::Any);
    }
    case K::GetLocal: {
      const std::uint32_t r = local_operand(insn);
      return r < s.registers.size() ? s.registers[r] : of(T::Any);
    }
    case K::FindProperty: case K::FindPropStrict: return found_by_find(resolve_on_scopes(s, in, insn.u(0)));
    case K::GetLex: return found_by_get_lex(resolve_on_scopes(s, in, insn.u(0)));
    case K::GetProperty: {
      const InferredType receiver = top(s);
      if (receiver.kind == T::MathClass) {
        const std::optional<std::string_view> text = public_name_text(ctx, insn.u(0));
        if (text && math_constant(*text)) return of(T::Number);
      }
      const LayoutEntry* slot = resolve_static_slot(ctx, in.layouts, receiver, insn.u(0));
      return slot != nullptr ? slot_value_type(*slot) : of(T::Any);
    }
    case K::CallProperty: case K::CallPropLex: return call_result_type(s, in, insn);
    // new X gives an X.
    case K::ConstructProp: {
      // The receiver lies under the constructor arguments. The class is known only when the name
      // resolves to the same class that the ScriptGlobal carries.
      const InferredType receiver = top(s, insn.u(1));
      if (receiver.kind != T::ScriptGlobal) return of(T::Any);
      const auto named = class_by_multiname(ctx, insn.u(0));
      return named && *named == receiver.class_index ? of(T::InstanceOrNull, *named) : of(T::Any);
    }
    default: return of(T::Any);
  }
}

}  // namespace

BuiltinKind builtin_kind(const swf::AbcFile& abc, std::uint32_t multiname) {
  if (multiname == 0) return BuiltinKind::Any;
  const swf::AbcMultiname* m = abc.multiname_at(multiname);
  if (m == nullptr || m->kind != swf::MultinameKind::QName) return BuiltinKind::Other;
  const swf::AbcNamespace* ns = abc.namespace_at(m->ns);
  const bool public_kind =
      ns != nullptr && (ns->kind == swf::NamespaceKind::Namespace || ns->kind == swf::NamespaceKind::PackageNamespace);
  if (!public_kind) return BuiltinKind::Other;
  const std::string_view* ns_name = abc.string_at(ns->name);
  // The namespace must be the unnamed public one, given as index 0 or as an index whose string has
  // length zero. A class named int inside a named package is therefore Other, as is one whose
  // namespace name can't be looked up.
  if (ns->name != 0 && (ns_name == nullptr || !ns_name->empty())) return BuiltinKind::Other;
  const std::string_view* name = abc.string_at(m->name);
  if (name == nullptr) return BuiltinKind::Other;
  if (*name == "int") return BuiltinKind::Int;
  if (*name == "uint") return BuiltinKind::Uint;
  if (*name == "Number") return BuiltinKind::Number;
  if (*name == "Boolean") return BuiltinKind::Boolean;
  if (*name == "String") return BuiltinKind::String;
  return BuiltinKind::Other;
}

// Gives a type that covers both inputs, for points where paths meet. Int with Number gives
// Numeric, Null with an Instance of class 5 gives InstanceOrNull of class 5, and String with Null
// gives Any. Two different classes also give Any: no common base class is searched for.
InferredType join_types(InferredType o, InferredType a) {
  if (o.kind == a.kind) {
    if (InferredType::has_class(o.kind)) return o.class_index == a.class_index ? o : of(T::Any);
    return o;
  }
  if (is_number_kind(o.kind) && is_number_kind(a.kind)) return of(T::Numeric);
  auto instance_like = [](TypeKind k) { return k == T::Instance || k == T::InstanceOrNull; };
  if (instance_like(o.kind) && a.kind == T::Null) return of(T::InstanceOrNull, o.class_index);
  if (instance_like(a.kind) && o.kind == T::Null) return of(T::InstanceOrNull, a.class_index);
  // Equal kinds were handled above, so here one side is Instance and the other InstanceOrNull, and
  // the result has to admit null.
  if (instance_like(o.kind) && instance_like(a.kind)) {
    return o.class_index == a.class_index ? of(T::InstanceOrNull, o.class_index) : of(T::Any);
  }
  return of(T::Any);
}

InferredType type_after_coerce(const TranslationContext& ctx, std::uint32_t multiname, InferredType t) {
  switch (builtin_kind(ctx.abc, multiname)) {
    case BuiltinKind::Int: return of(T::Int);
    case BuiltinKind::Uint: return of(T::Numeric);
    case BuiltinKind::Number: return of(T::Number);
    case BuiltinKind::Boolean: return of(T::Boolean);
    // A declared String can hold null but the String kind can't, so only a value already known to
    // be String or Null keeps its type.
    case BuiltinKind::String: return t.kind == T::Null || t.kind == T::String ? t : of(T::Any);
    case BuiltinKind::Other:
      // The declared class is used only where the value's kind is vague. An InstanceOrNull takes
      // the declared class in place of its own, while an Instance or Null passes through unchanged
      // below.
      if (t.kind == T::Any || t.kind == T::InstanceOrNull || t.kind == T::Opaque) {
        if (auto c = class_by_multiname(ctx, multiname)) return of(T::InstanceOrNull, *c);
        return of(T::Any);
      }
      return t;
    case BuiltinKind::Any: break;
  }
  return t;
}

// Order is kept, outermost first. InstanceOrNull becomes Other, so a scope object that may be null
// is not offered to name resolution as an instance.
std::vector<ScopeEntry> scope_entries(const TypeState& s) {
  std::vector<ScopeEntry> scopes;
  scopes.reserve(s.scopes.size());
  for (const InferredType& t : s.scopes) {
    const ScopeEntryKind kind = t.kind == T::Instance      ? ScopeEntryKind::Instance
                                : t.kind == T::ClassObject ? ScopeEntryKind::ClassObject
                                                           : ScopeEntryKind::Other;
    scopes.push_back({kind, t.class_index});
  }
  return scopes;
}

std::vector<std::uint32_t> block_starts_of(const MethodAnalysis& analysis) {
  std::vector<std::uint32_t> starts = analysis.block_starts;
  starts.push_back(0);
  const auto n = static_cast<std::uint32_t>(analysis.instructions.size());
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    const DecodedInstruction& di = analysis.instructions[i];
    // Instructions in ends_walk don't continue to the next one, so they add no start after
    // themselves even when they have targets.
    if (analysis.states[i].visited && di.target_count != 0 && !ends_walk(di.insn.kind)) starts.push_back(i + 1);
  }
  // infer_types looks indices up in this list with binary_search, which needs it sorted.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

bool truncated_at(const InferenceContext& in, const MethodAnalysis& analysis, std::uint32_t index) {
  return in.int_truncation && result_truncated(analysis, in.ctx.abc, index);
}

// Takes the state before the instruction, with the operands still on the stack. Numeric operands
// don't qualify, since such a value may be a double.
bool computes_in_int(const TypeState& s, const swf::Instruction& insn, bool truncated) {
  if (!truncated) return false;
  switch (insn.kind) {
    case K::Add: case K::Subtract: case K::Multiply:
      return s.stack.size() >= 2 && top(s).kind == T::Int && top(s, 1).kind == T::Int;
    case K::Increment: case K::Decrement: return !s.stack.empty() && top(s).kind == T::Int;
    default: return false;
  }
}

// The result type is worked out first, while the operands are still on the stack; then registers
// and scopes change, and the pops and pushes come last. Dup and Swap return early because the
// general path gives one type to all pushed values, which would lose the separate types that Swap
// exchanges.
void infer_instruction(TypeState& s, const InferenceContext& in, const swf::Instruction& insn, bool truncated) {
  switch (insn.kind) {
    case K::Dup:
      s.stack.push_back(top(s));
      return;
    case K::Swap:
      if (s.stack.size() >= 2) std::swap(s.stack[s.stack.size() - 1], s.stack[s.stack.size() - 2]);
      return;
    default: break;
  }
  const InferredType r = computes_in_int(s, insn, truncated) ? of(T::Int) : result_type(s, in, insn);
  switch (insn.kind) {
    // Reads the value that the pop at the end of this function removes.
    case K::SetLocal:
      if (InferredType* reg = register_at(s, local_operand(insn))) *reg = top(s);
      break;
    case K::Kill:
      if (InferredType* reg = register_at(s, insn.u(0))) *reg = of(T::Any);
      break;
    case K::IncLocal: case K::DecLocal:
      if (InferredType* reg = register_at(s, insn.u(0))) *reg = of(T::Number);
      break;
    case K::IncLocalI: case K::DecLocalI:
      if (InferredType* reg = register_at(s, insn.u(0))) *reg = of(T::Int);
      break;
    // HasNext2 writes back both its object register and its index register, so what was known
    // about either no longer holds.
    case K::HasNext2:
      if (InferredType* reg = register_at(s, insn.u(0))) *reg = of(T::Any);
      if (InferredType* reg = register_at(s, insn.u(1))) *reg = of(T::Any);
      break;
    case K::PushScope: s.scopes.push_back(top(s)); break;
    // A `with` object is entered as Any whatever its type, so scope_entries reports it as Other.
    // PushScope keeps the type, which lets names resolve against the object.
    case K::PushWith: s.scopes.push_back(of(T::Any)); break;
    case K::PopScope:
      if (!s.scopes.empty()) s.scopes.pop_back();
      break;
    default: break;
  }
  const StackEffect effect = stack_effect(insn, in.ctx.abc.multinames);
  // Popping more than the stack holds empties it instead of wrapping the size. An instruction that
  // pushes nothing simply drops r.
  s.stack.resize(s.stack.size() - std::min<std::size_t>(effect.pops, s.stack.size()));
  s.stack.insert(s.stack.end(), effect.pushes, r);
}

namespace {

// The first state to reach an index is stored as it is and queues the index. Later ones are joined
// in entry by entry, and queue it again only if a stored type changed.
void merge_state(InferenceResult& result, std::vector<std::uint32_t>& work, std::uint32_t index,
                 const TypeState& state) {
  auto [it, fresh] = result.try_emplace(index, state);
  if (fresh) {
    work.push_back(index);
    return;
  }
  bool changed = false;
  auto join_list = [&changed](std::vector<InferredType>& old_list, const std::vector<InferredType>& arriving) {
    // Entries are matched from the bottom up, and the stored list keeps its length.
    const std::size_t n = std::min(old_list.size(), arriving.size());
    for (std::size_t i = 0; i < n; ++i) {
      const InferredType joined = join_types(old_list[i], arriving[i]);
      if (!(joined == old_list[i])) changed = true;
      old_list[i] = joined;
    }
  };
  join_list(it->second.registers, state.registers);
  join_list(it->second.stack, state.stack);
  join_list(it->second.scopes, state.scopes);
  if (changed) work.push_back(index);
}

}  // namespace

InferenceResult infer_types(const InferenceContext& in, const MethodAnalysis& analysis,
                            std::span<const InferredType> start_registers,
                            std::span<const std::uint32_t> handler_targets) {
  InferenceResult result;
  std::vector<std::uint32_t> work;
  const auto n = static_cast<std::uint32_t>(analysis.instructions.size());
  if (n == 0) return result;
  const std::vector<std::uint32_t> starts = block_starts_of(analysis);
  auto is_start = [&starts](std::uint32_t i) { return std::binary_search(starts.begin(), starts.end(), i); };

  for (std::uint32_t target : handler_targets) {
    if (target >= n) continue;
    // A throw can come from many points, so a handler starts with its registers as Any, an empty
    // scope stack and the caught value, also Any, as the only stack entry.
    TypeState entry{std::vector<InferredType>(start_registers.size()), {InferredType{}}, {}};
    merge_state(result, work, target, entry);
  }
  merge_state(result, work, 0, TypeState{{start_registers.begin(), start_registers.end()}, {}, {}});

  while (!work.empty()) {
    std::uint32_t i = work.back();
    work.pop_back();
    // This has to be a copy: the walk changes it step by step, while the stored state must remain
    // the one at the block's entry. A loop may also merge into that stored state during the walk.
    TypeState state = result.at(i);
    for (;;) {
      const DecodedInstruction& di = analysis.instructions[i];
      infer_instruction(state, in, di.insn, truncated_at(in, analysis, i));
      // Targets receive the state after the instruction, with a branch's condition operands
      // already popped.
      for (std::uint32_t offset : analysis.targets_of(i)) {
        const std::uint32_t t = analysis.index_of_offset(offset);
        if (t < n) merge_state(result, work, t, state);
      }
      if (ends_walk(di.insn.kind) || i + 1 >= n) break;
      ++i;
      // At the next block start the walk hands its state over and stops. That block is then walked
      // from the joined state of its predecessors, not from this path's state alone.
      if (is_start(i)) {
        merge_state(result, work, i, state);
        break;
      }
    }
  }
  return result;
}

}  // namespace orv::codegen
