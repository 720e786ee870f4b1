// Appends to String locals handed over to rt_add (string_appends.h).

#include "codegen/method_translator.h"

namespace orv::codegen {

using backend::IntCmp;
using backend::IntOp;

void MethodTranslator::plan_string_appends() {
  // An inlined body's registers come from a pool its caller shares out; it keeps the plain road.
  if (caller_ != nullptr || !options_.string_results) return;
  appends_ = find_append_sites(analysis_, abc_.multinames);
  if (appends_.empty()) return;
  owned_sums_.assign(registers_.size(), Var{});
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
  if (part == AppendPart::none && !after) {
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

}  // namespace orv::codegen
