/*
 * Decides whether a callee's body may be translated in place of a call to it. can_inline checks
 * the callee's signature, flags and size, infers types from the entry types it is handed and then
 * walks the visited instructions, judging each by the operand types at that point. One refusal
 * rejects the whole callee. Nothing here emits code.
 */
#include "codegen/inline.h"

#include "codegen/intrinsics.h"
#include "codegen/resolve.h"

namespace orv::codegen {
namespace {

using K = swf::InstructionKind;
using T = TypeKind;

bool numeric(InferredType t) { return is_number_kind(t.kind); }
bool numeric_or_boolean(InferredType t) { return numeric(t) || t.kind == T::Boolean; }

// Counts from the top, so 0 is the last entry pushed. A position below the bottom gives a default
// type instead of reading outside the stack.
InferredType top(const TypeState& s, std::size_t from_end = 0) {
  return from_end < s.stack.size() ? s.stack[s.stack.size() - 1 - from_end] : InferredType{};
}

bool uses_register(K k) {
  return k == K::GetLocal || k == K::SetLocal || k == K::Kill;
}

// A slot of an instance whose layout is fixed.
const LayoutEntry* fixed_instance_slot(const InferenceContext& in, InferredType receiver, std::uint32_t multiname) {
  // Only a plain Instance passes; a receiver inferred as InstanceOrNull is refused, so an accepted
  // slot access does not rest on a receiver that may be null.
  if (receiver.kind != T::Instance || receiver.class_index >= in.layouts.size()) return nullptr;
  if (in.layouts[receiver.class_index].native_base == NativeBase::Other) return nullptr;
  const auto member = find_in_instance_side(in.ctx, in.layouts, receiver.class_index, multiname);
  return member && member->entry->kind == EntryKind::Slot ? member->entry : nullptr;
}

// s holds the types before the instruction runs, so its operands are still on the stack.
bool instruction_allowed(const InferenceContext& in, const TypeState& s, const swf::Instruction& insn,
                         BuiltinKind return_kind) {
  switch (insn.kind) {
    case K::CoerceA: case K::CoerceB: case K::ConvertB: case K::Debug: case K::DebugFile: case K::DebugLine:
    case K::Dup: case K::GetLocal: case K::IfFalse: case K::IfTrue: case K::Jump: case K::Kill: case K::Label:
    case K::Nop: case K::Not: case K::Pop: case K::PopScope: case K::PushByte: case K::PushDouble:
    case K::PushFalse: case K::PushInt: case K::PushNaN: case K::PushNull: case K::PushScope: case K::PushShort:
    case K::PushTrue: case K::PushUint: case K::ReturnVoid: case K::SetLocal: case K::Swap:
      return true;
    case K::Add: case K::AddI: case K::BitAnd: case K::BitOr: case K::BitXor: case K::Divide:
    case K::GreaterEquals: case K::GreaterThan: case K::IfGe: case K::IfGt: case K::IfLe: case K::IfLt:
    case K::IfNge: case K::IfNgt: case K::IfNle: case K::IfNlt: case K::LessEquals: case K::LessThan:
    case K::LShift: case K::Modulo: case K::Multiply: case K::MultiplyI: case K::RShift: case K::Subtract:
    case K::SubtractI:
      // Add needs both operands numeric because it would otherwise possibly concatenate strings or
      // convert objects.
      return numeric(top(s)) && numeric(top(s, 1));
    case K::BitNot: case K::CoerceD: case K::CoerceI: case K::ConvertD: case K::ConvertI: case K::Decrement:
    case K::DecrementI: case K::Increment: case K::IncrementI: case K::Negate: case K::NegateI:
      return numeric(top(s));
    case K::Equals: case K::IfEq: case K::IfNe: case K::IfStrictEq: case K::IfStrictNe: case K::StrictEquals: {
      const InferredType a = top(s, 1), b = top(s);
      // Equality is accepted for two numbers or two Booleans, and also when either side is known
      // to be null, whatever the other side is.
      return (numeric(a) && numeric(b)) || (a.kind == T::Boolean && b.kind == T::Boolean) || a.kind == T::Null ||
             b.kind == T::Null;
    }
    case K::CallProperty: {
      const std::uint32_t n = insn.u(1);
      // The receiver lies below the arguments: with two arguments those are at 0 and 1 from the
      // top and the receiver is at 2.
      const auto match = resolve_intrinsic(in.ctx, top(s, n).kind, insn.u(0), n);
      if (!match) return false;
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!numeric_or_boolean(top(s, i))) return false;
      }
      return true;
    }
    case K::GetLex:
      return resolve_scope_name(in.ctx, in.layouts, scope_entries(s), in.owner, insn.u(0)).code == scope_code::math;
    case K::GetProperty: {
      if (top(s).kind == T::MathClass) {
        const auto text = public_name_text(in.ctx, insn.u(0));
        // A name that is not a known constant falls through to the slot test, which refuses it
        // because the receiver is no Instance.
        if (text && math_constant(*text)) return true;
      }
      return fixed_instance_slot(in, top(s), insn.u(0)) != nullptr;
    }
    case K::SetProperty: case K::InitProperty: {
      const LayoutEntry* slot = fixed_instance_slot(in, top(s, 1), insn.u(0));
      // A const slot may be written by InitProperty but not by SetProperty, and the value's type
      // must suit the slot in either case.
      return slot != nullptr && (!slot->is_const || insn.kind == K::InitProperty) &&
             store_fits_slot(slot->builtin, top(s).kind);
    }
    case K::ReturnValue: {
      const InferredType r = top(s);
      switch (return_kind) {
        case BuiltinKind::String: return r.kind == T::Null || r.kind == T::String;
        case BuiltinKind::Int: case BuiltinKind::Uint: case BuiltinKind::Number: case BuiltinKind::Boolean:
          return numeric_or_boolean(r);
        case BuiltinKind::Any: case BuiltinKind::Other: return true;
      }
      return false;
    }
    default: return false;
  }
}

}  // namespace

// Counts the instructions other than the stack, register-read and debug kinds listed. Two
// GetLocal, one AddI and one ReturnValue cost 2.
std::uint32_t inline_cost(const MethodAnalysis& analysis) {
  std::uint32_t cost = 0;
  for (const DecodedInstruction& di : analysis.instructions) {
    switch (di.insn.kind) {
      case K::Debug: case K::DebugFile: case K::DebugLine: case K::Dup: case K::GetLocal: case K::Label:
      case K::Nop: case K::Pop:
        break;
      default: ++cost;
    }
  }
  return cost;
}

// The declared limits and the analyzed ones must both fit, because inlined bodies use caller slots
// sized by kMaxInlineFrame. The instruction count has its own limit since some instructions add
// nothing to the cost.
bool inline_size_fits(const swf::AbcMethodBody& body, const MethodAnalysis& analysis) {
  return body.local_count <= kMaxInlineFrame && body.max_stack <= kMaxInlineFrame &&
         body.max_scope_depth <= kMaxInlineFrame && analysis.max_stack <= kMaxInlineFrame &&
         analysis.max_scope <= kMaxInlineFrame && analysis.instructions.size() <= kMaxInlineInstructions &&
         inline_cost(analysis) <= kMaxInlineCost;
}

// A String slot takes only null or a String, while a numeric or Boolean slot takes either numbers
// or Booleans. A kind byte that matches no case gives false.
bool store_fits_slot(std::uint8_t kind, TypeKind value) {
  switch (static_cast<BuiltinKind>(kind)) {
    case BuiltinKind::Any: case BuiltinKind::Other: return true;
    case BuiltinKind::String: return value == T::Null || value == T::String;
    case BuiltinKind::Int: case BuiltinKind::Uint: case BuiltinKind::Number: case BuiltinKind::Boolean:
      return is_number_kind(value) || value == T::Boolean;
  }
  return false;
}

std::vector<InferredType> callee_entry_types(const TranslationContext& ctx, std::uint32_t method,
                                             std::uint32_t register_count, InferredType receiver,
                                             std::span<const InferredType> args) {
  std::vector<InferredType> types(std::max<std::uint32_t>(register_count, 1));
  // The body is judged as if its receiver were not null, which holds only if the call deals with
  // null before the body starts.
  if (receiver.kind == T::InstanceOrNull) receiver.kind = T::Instance;
  types[0] = receiver;
  const std::vector<std::uint32_t>& params = ctx.abc.methods[method].param_types;
  for (std::size_t i = 0; i < args.size() && i < params.size() && i + 1 < types.size(); ++i) {
    // A parameter register holds the argument after coercion to its declared type. Registers past
    // the arguments keep the default type.
    types[i + 1] = type_after_coerce(ctx, params[i], args[i]);
  }
  return types;
}

bool can_inline(const InferenceContext& in, std::uint32_t method, std::uint32_t argc,
                std::span<const InferredType> entry_types) {
  const swf::AbcFile& abc = in.ctx.abc;
  if (method >= abc.methods.size() || method >= in.ctx.analysis.methods.size()) return false;
  const swf::AbcMethod& m = abc.methods[method];
  const swf::AbcMethodBody* body = abc.method_body(method);
  // The argument count must match exactly, so an inlined body needs no defaults, and the empty
  // handler list passed to infer_types below is complete.
  if (body == nullptr || argc != m.param_types.size() || !body->exceptions.empty()) return false;
  using namespace swf::method_flag;
  if ((m.flags & (need_arguments | need_activation | need_rest)) != 0) return false;
  // Arguments take registers 1 to argc after the receiver in 0, so two arguments need at least
  // three registers.
  if (argc >= body->local_count) return false;
  const MethodAnalysis& a = in.ctx.analysis.methods[method];
  if (!inline_size_fits(*body, a)) return false;

  const InferenceResult inferred = infer_types(in, a, entry_types, {});
  const BuiltinKind return_kind = builtin_kind(abc, m.return_type);
  TypeState state;
  bool open = false;
  for (std::uint32_t i = 0; i < a.instructions.size(); ++i) {
    if (!a.states[i].visited) continue;
    if (auto it = inferred.find(i); it != inferred.end()) {
      state = it->second;
      open = true;
    }
    // Without an inferred state there are no types to judge the instruction by, so the callee is
    // refused.
    if (!open) return false;
    const swf::Instruction& insn = a.instructions[i].insn;
    for (std::uint32_t target : a.targets_of(i)) {
      // A target at or before the branch itself would form a loop. With those refused, each
      // instruction of an inlined body runs at most once per call.
      if (target <= insn.offset) return false;
    }
    if (uses_register(insn.kind) && insn.u(0) >= body->local_count) return false;
    if (!instruction_allowed(in, state, insn, return_kind)) return false;
    // The state moves on only after the check, so the next instruction is judged by the types this
    // one leaves.
    infer_instruction(state, in, insn, truncated_at(in, a, i));
  }
  return true;
}

}  // namespace orv::codegen
