// The speculative loop copies. Each copy is emitted before the general code; a cold block made
// while one of its instructions is emitted becomes an exit to a resume block, where the general
// code starts that instruction. Every guard of a fast path comes before the instruction's stores
// and variable writes, so the general code can run the whole instruction again. A copy from
// which a call can still run is left unused: branches into the loop enter the general code.

#include "codegen/loop_copies.h"

#include <algorithm>

#include "abi/module_format.h"
#include "abi/object_layout.h"
#include "codegen/method_translator.h"

namespace orv::codegen {

using backend::Block;
using backend::IntCmp;
using backend::IntOp;
using backend::MemClass;
using backend::Type;
using Val = backend::Val;

void MethodTranslator::plan_loop_copies() {
  if (caller_ != nullptr || !options_.loop_copies) return;
  const std::vector<LoopRange> ranges = loop_copy_ranges(analysis_);
  const std::size_t n = analysis_.instructions.size();
  copy_of_.assign(n, -1);
  resume_blocks_.assign(n, Block{});
  for (const LoopRange& r : ranges) {
    // The copy starts from the types inferred at the loop's first block.
    if (!blocks_[r.first] || !inferred_.contains(r.first)) continue;
    LoopCopy copy;
    copy.first = r.first;
    copy.last = r.last;
    copy.blocks.assign(r.last - r.first + 1, Block{});
    for (std::uint32_t i = r.first; i <= r.last; ++i) copy_of_[i] = static_cast<std::int32_t>(loop_copies_.size());
    loop_copies_.push_back(std::move(copy));
  }
}

void MethodTranslator::emit_loop_copies() {
  for (std::size_t c = 0; c < loop_copies_.size(); ++c) {
    LoopCopy& copy = loop_copies_[c];
    // Every block made from here on belongs to this copy until its walk ends.
    std::vector<Block> starts;
    for (std::uint32_t i = copy.first; i <= copy.last; ++i) {
      if (blocks_[i]) starts.push_back(copy.blocks[i - copy.first] = b_.create_block());
    }
    copying_ = static_cast<std::int32_t>(c);
    emit_instructions(copy.first, copy.last + 1);
    copying_ = -1;
    copy.used = !b_.reaches_call(starts, starts.front());
    // Exit blocks no cold block jumps to: unreachable, dropped by the back end.
    for (const Block unused : unused_exits_) {
      b_.select_block(unused);
      b_.ret(const_i64(abi::kExceptionMarker));
    }
    unused_exits_.clear();
  }
}

void MethodTranslator::keep_resume_block(std::uint32_t index) {
  if (b_.is_exit_target(cold_exit_)) {
    resume_blocks_[index] = cold_exit_;
  } else {
    unused_exits_.push_back(cold_exit_);
  }
}

// A resume block the general code did not reach (it cannot be: both walks see the same blocks)
// still needs an end; it raises rather than run on with unknown types.
void MethodTranslator::end_unreached_resumes() {
  for (Block& r : resume_blocks_) {
    if (!r) continue;
    b_.select_block(r);
    emit_unsupported();
    b_.ret(const_i64(abi::kExceptionMarker));
    r = {};
  }
}

Block MethodTranslator::target_block(std::uint32_t index) {
  if (index >= blocks_.size()) return {};
  const std::int32_t c = index < copy_of_.size() ? copy_of_[index] : -1;
  if (c < 0) return blocks_[index];
  const LoopCopy& copy = loop_copies_[c];
  if (copying_ >= 0) return copying_ == c ? copy.blocks[index - copy.first] : blocks_[index];
  // From outside the loop into a copy that can be used; inside the general loop it stays.
  const Block copied = copy.blocks[index - copy.first];
  return c != context_copy_ && copy.used && copied ? copied : blocks_[index];
}

namespace {

bool uses_a_number(swf::InstructionKind k) {
  using K = swf::InstructionKind;
  switch (k) {
    case K::Add: case K::Subtract: case K::Multiply: case K::Divide: case K::Modulo: case K::Negate:
    case K::Increment: case K::Decrement: case K::LessThan: case K::LessEquals: case K::GreaterThan:
    case K::GreaterEquals: case K::IfLt: case K::IfLe: case K::IfGt: case K::IfGe: case K::IfNlt: case K::IfNle:
    case K::IfNgt: case K::IfNge: case K::ConvertD: case K::CoerceD:
      return true;
    default: return false;
  }
}

// How far ahead the user of a value is looked for, within its block.
constexpr std::uint32_t kUserSearch = 16;

}  // namespace

bool MethodTranslator::speculates_number(std::uint32_t index) const {
  // Only where the slow path is an exit: its result never reaches the code that follows.
  if (copying_ < 0 || !cold_exit_) return false;
  const auto& insns = analysis_.instructions;
  const StackEffect own = stack_effect(insns[index].insn, abc_.multinames);
  if (own.pushes != 1 || analysis_.states[index].stack < own.pops) return false;
  const std::uint32_t position = analysis_.states[index].stack - own.pops;
  for (std::uint32_t k = index + 1; k < insns.size() && k <= index + kUserSearch; ++k) {
    if (analysis_.is_block_start(k) || !analysis_.states[k].visited) return false;
    const StackEffect e = stack_effect(insns[k].insn, abc_.multinames);
    if (analysis_.states[k].stack < e.pops) return false;
    if (analysis_.states[k].stack - e.pops <= position) return uses_a_number(insns[k].insn.kind);
  }
  return false;
}

// The guesses need not be right, only likely: the copy checks them against the SiteRecord. Each
// class's own entry of the name is looked at, not what its descendants do with it.
template <typename Visit>
void MethodTranslator::for_each_named_entry(std::uint32_t multiname, Visit visit) const {
  const std::optional<NameKeys> keys = ctx_.multiname_keys(multiname);
  if (!keys) return;
  for (const ClassLayout& x : inference_.layouts) {
    if (x.is_interface) continue;
    const auto it = x.instance.entries.find(keys->name);
    if (it == x.instance.entries.end()) continue;
    for (const LayoutEntry& e : it->second) {
      if (std::find(keys->namespaces.begin(), keys->namespaces.end(), e.namespace_id) != keys->namespaces.end()) {
        visit(e);
      }
    }
  }
}

std::optional<std::uint32_t> MethodTranslator::guessed_slot(std::uint32_t multiname) {
  if (copying_ < 0) return std::nullopt;
  auto [it, fresh] = guessed_slots_.try_emplace(multiname);
  if (!fresh) return it->second;
  std::optional<std::uint32_t> agreed;
  bool same = true;
  for_each_named_entry(multiname, [&](const LayoutEntry& e) {
    same = same && e.kind == EntryKind::Slot && (!agreed || *agreed == e.slot);
    agreed = e.slot;
  });
  if (!same || (agreed && std::uint64_t{*agreed} * 8 > 0x7FFFFFFFull)) agreed.reset();
  return it->second = agreed;
}

MethodTranslator::SlotAddress MethodTranslator::site_slot_address(Val object, TableAddress record,
                                                                  std::uint32_t multiname, Block cold) {
  const Val slots = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectSlotsOffset),
                            MemClass::object_header);
  const Val offset = load_at(record, abi::kSlotOffset);
  const std::optional<std::uint32_t> guess = guessed_slot(multiname);
  if (!guess) return {b_.int_op(IntOp::add, slots, offset), 0};
  // A constant offset lets the optimiser tell this slot from the others and keep it in a register.
  const Block same = b_.create_block();
  b_.branch(b_.icmp(IntCmp::eq, offset, const_i64(std::uint64_t{*guess} * 8)), same, cold);
  b_.select_block(same);
  return {slots, static_cast<std::int32_t>(*guess * 8)};
}

const LayoutEntry* MethodTranslator::guessed_method(std::uint32_t multiname) {
  if (copying_ < 0) return nullptr;
  auto [it, fresh] = guessed_methods_.try_emplace(multiname, nullptr);
  if (!fresh) return it->second;
  const LayoutEntry* agreed = nullptr;
  bool same = true;
  for_each_named_entry(multiname, [&](const LayoutEntry& e) {
    same = same && e.kind == EntryKind::Method && (agreed == nullptr || agreed->method == e.method);
    agreed = &e;
  });
  // Called only with a translated body; the owner's layout gives the inlined body its receiver type.
  const auto& has_body = ctx_.analysis.has_body;
  if (!same || agreed == nullptr || agreed->method >= has_body.size() || !has_body[agreed->method] ||
      agreed->declaring_class >= inference_.layouts.size()) {
    agreed = nullptr;
  }
  return it->second = agreed;
}

Val MethodTranslator::emit_guessed_call(std::uint32_t index, std::uint32_t position, std::uint32_t multiname,
                                        std::uint32_t argc) {
  const LayoutEntry* method = guessed_method(multiname);
  if (method == nullptr) return Val{};
  const InferredType self{TypeKind::Instance, method->declaring_class};
  const std::optional<std::vector<InferredType>> types = inline_entry_types(self, method->method, position + 1, argc);
  if (!types) return Val{};
  const InferredType t = stack_type(position);
  const Val receiver = stack_get(position);
  const TableAddress record = site_record(site_number_of(index));
  const JoinBlocks jb = new_join_block();
  // The record's class is the receiver's and its target the guessed method's code.
  emit_site_key_check(receiver, t.kind, record, abi::kCallKey, jb.cold);
  const Block bound = b_.create_block();
  b_.branch(b_.icmp(IntCmp::eq, load_at(record, abi::kCallTarget),
                    b_.extern_address(backend::RelocKind::method, method->method)),
            bound, jb.cold);
  b_.select_block(bound);
  const Val r = emit_inlined_body(receiver, *method, *types, position + 1, argc);
  // The slow path is an exit, so only the inlined result reaches the join.
  const bool number = builtin_kind(abc_, abc_.methods[method->method].return_type) == BuiltinKind::Number;
  if (number && cold_exit_) pushed_number_ = true;
  b_.jump(jb.join, r);
  b_.select_block(jb.cold);
  const Val slow = call_import(abi::ImportSlot::rt_call_property,
                               {receiver, const_i64(multiname), const_i64(argc), spill_arguments(position + 1, argc),
                                const_i64(site_number_of(index))});
  check_exception(slow);
  b_.jump(jb.join, slow);
  b_.select_block(jb.join);
  return b_.block_param(jb.join);
}

// An inlined body's guards come after its stores only if it has stores; without any, the general
// code can run the whole call again.
bool MethodTranslator::inlines_in_copy(std::uint32_t method) const {
  if (method >= ctx_.analysis.methods.size()) return false;
  for (const DecodedInstruction& di : ctx_.analysis.methods[method].instructions) {
    const swf::InstructionKind k = di.insn.kind;
    if (k == swf::InstructionKind::SetProperty || k == swf::InstructionKind::InitProperty) return false;
  }
  return true;
}

void MethodTranslator::set_cold_landing(Block block) {
  b_.set_cold_exit({});
  b_.set_cold(block);
  b_.set_cold_exit(cold_exit_);
}

}  // namespace orv::codegen
