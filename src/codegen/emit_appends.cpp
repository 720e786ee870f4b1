// Appends to String locals handed over to rt_add (string_appends.h).

#include "abi/string_layout.h"
#include "codegen/method_translator.h"
#include "codegen/resolve.h"

namespace orv::codegen {

using backend::IntCmp;
using backend::IntOp;
using backend::MemClass;
using backend::Resize;
using backend::Type;

void MethodTranslator::plan_string_appends() {
  // An inlined body's registers come from a pool its caller shares out; it keeps the plain road.
  if (caller_ != nullptr || !options_.string_results) return;
  appends_ = find_append_sites(analysis_, abc_.multinames);
  if (appends_.empty()) return;
  owned_sums_.assign(registers_.size(), Var{});
  builtin_string_at_.assign(appends_.part.size(), 0);
  for (std::uint32_t r : appends_.registers) {
    if (r >= registers_.size()) continue;
    owned_sums_[r] = b_.declare_var();
    b_.def_var(owned_sums_[r], const_i64(abi::kUndefined));
  }
}

// Before an instruction outside a site: a register it names is no longer the sum's only holder.
// After a site's store: the register holds the sum it alone has.
void MethodTranslator::track_string_appends(std::uint32_t index, bool after) {
  if (appends_.empty()) return;
  const AppendPart part = appends_.part[index];
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  if (part == AppendPart::unit_receiver && !after) {
    const ScopeResolution found =
        resolve_scope_name(ctx_, inference_.layouts, scope_entries(types_), inference_.owner, insn.u(0));
    builtin_string_at_[index] = found.code == scope_code::string_class ? 1 : 0;
  } else if (part == AppendPart::none && !after) {
    std::uint32_t named[2];
    for (std::uint32_t r : registers_named(insn, named)) {
      if (r < owned_sums_.size() && owned_sums_[r].id != 0) b_.def_var(owned_sums_[r], const_i64(abi::kUndefined));
    }
  } else if (part == AppendPart::store && after) {
    const std::uint32_t r = appends_.register_of[index];
    if (r < owned_sums_.size() && owned_sums_[r].id != 0) b_.def_var(owned_sums_[r], register_get(r));
  }
}

// A site's left operand, known to be a string, that is the sum its register alone holds.
MethodTranslator::Val MethodTranslator::hand_over_if_owned(std::uint32_t index, Val left, TypeKind kind) {
  if (appends_.empty() || appends_.part[index] != AppendPart::add || kind != TypeKind::String) return left;
  const std::uint32_t r = appends_.register_of[index];
  if (r >= owned_sums_.size() || owned_sums_[r].id == 0) return left;
  const Val owned = b_.icmp(IntCmp::eq, left, b_.use_var(owned_sums_[r]));
  return b_.select(owned, b_.int_op(IntOp::or_, left, const_i64(abi::kHandOverBit)), left);
}

// In place when the register's own sum is fresh, lies at the end of its shared buffer and the
// buffer has room for one more unit: the unit is written after the text and the record grows,
// as the runtime's append of a handed-over string does. Otherwise the call and rt_add.
// String.fromCharCode of one number is ToUint16 of it, the low 16 bits of its ToInt32, and can
// neither throw nor run code.
MethodTranslator::Val MethodTranslator::emit_unit_append(std::uint32_t index, std::uint32_t position,
                                                        std::uint32_t multiname) {
  if (appends_.empty() || appends_.part[index] != AppendPart::unit_call || position == 0) return Val{};
  const std::uint32_t r = appends_.register_of[index];
  if (r >= owned_sums_.size() || owned_sums_[r].id == 0 || builtin_string_at_[appends_.receiver_of[index]] == 0) {
    return Val{};
  }
  const std::optional<std::string_view> name = public_name_text(ctx_, multiname);
  const std::uint32_t left_at = position - 1;
  const std::uint32_t code_at = position + 1;
  if (!name || *name != "fromCharCode" || stack_kind(left_at) != TypeKind::String ||
      !is_number_kind(stack_kind(code_at))) {
    return Val{};
  }
  const Val left = stack_get(left_at);
  const Val unit = b_.resize(Resize::trunc, emit_to_int32(stack_get(code_at), stack_kind(code_at)), Type::i16);

  const JoinBlocks jb = new_join_block();
  const Block owned = b_.create_block();
  const Block fits = b_.create_block();
  b_.branch(b_.icmp(IntCmp::eq, left, b_.use_var(owned_sums_[r])), owned, jb.cold);

  b_.select_block(owned);
  const Val record = b_.int_op(IntOp::and_, left, const_i64(abi::kPayloadMask));
  // The atom, shared-buffer, index-name and fresh bytes in one word: not an atom, over a shared
  // buffer and fresh, whatever the index-name state.
  static_assert(abi::kStringSharedBufferOffset == abi::kStringInternedOffset + 1 &&
                abi::kStringFreshOffset == abi::kStringInternedOffset + 3);
  const Val flags = b_.load(Type::i32, record, static_cast<std::int32_t>(abi::kStringInternedOffset));
  const Val writable =
      b_.icmp(IntCmp::eq, b_.int_op(IntOp::and_, flags, const_i32(0xFF00FFFFu)), const_i32(0x01000100u));
  const Block at_end = b_.create_block();
  b_.branch(writable, at_end, jb.cold);

  b_.select_block(at_end);
  const Val data = b_.load(Type::i64, record, static_cast<std::int32_t>(abi::kStringDataOffset));
  const Val length = b_.load(Type::i64, record, static_cast<std::int32_t>(abi::kStringLengthOffset));
  constexpr auto kHeader = static_cast<std::int32_t>(abi::kSharedBufferHeaderBytes);
  const Val used = b_.load(Type::i64, data, static_cast<std::int32_t>(abi::kSharedBufferUsedOffset) - kHeader);
  const Val capacity = b_.load(Type::i64, data, static_cast<std::int32_t>(abi::kSharedBufferCapacityOffset) - kHeader);
  const Val room = b_.select(b_.icmp(IntCmp::eq, used, length), b_.icmp(IntCmp::ult, used, capacity),
                             b_.iconst(Type::i1, 0));
  b_.branch(room, fits, jb.cold);

  b_.select_block(fits);
  const Val one = const_i64(1);
  b_.store(unit, b_.int_op(IntOp::add, data, b_.int_op(IntOp::shl, length, one)), 0);
  const Val grown = b_.int_op(IntOp::add, length, one);
  b_.store(grown, data, static_cast<std::int32_t>(abi::kSharedBufferUsedOffset) - kHeader);
  b_.store(grown, record, static_cast<std::int32_t>(abi::kStringLengthOffset));
  b_.store(const_i64(0), record, static_cast<std::int32_t>(abi::kStringAtomOffset));  // the text changed
  b_.jump(jb.join, left);

  b_.select_block(jb.cold);
  const Val right = emit_property_call(index, position, multiname, 1, false);
  const Val sum =
      emit_add(hand_over_if_owned(index + 1, left, TypeKind::String), TypeKind::String, right, TypeKind::Any);
  b_.jump(jb.join, sum);
  b_.select_block(jb.join);
  fused_add_ = index + 1;
  return b_.block_param(jb.join);
}

// The Add after emit_unit_append's call: the sum is already on the stack.
bool MethodTranslator::take_fused_sum(std::uint32_t index) {
  if (index != fused_add_) return false;
  fused_add_ = ~std::uint32_t{0};
  stack_set(depth_ - 2, stack_get(depth_ - 1));
  return true;
}

}  // namespace orv::codegen
