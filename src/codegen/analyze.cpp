/*
 * Turns one method's bytecode into an instruction list, a depth for each reachable instruction,
 * and the indices where blocks begin. The body is decoded linearly first, because branches name
 * byte offsets that can be resolved to instructions only once the whole offset map exists. A
 * worklist then walks the control flow from instruction 0 and from each exception handler,
 * applying stack effects and failing when two paths disagree. The module pass repeats this per
 * method, counts the sites on reachable instructions, and turns the counts into running start
 * numbers.
 */
#include "codegen/analyze.h"

#include <algorithm>

#include "swf/decoder.h"
#include "swf/text.h"

namespace orv::codegen {
namespace {

using swf::InstructionKind;
using K = swf::InstructionKind;
using swf::concat;

// Run-time name parts of multiname `index`: 0 for index 0 and beyond the pool.
std::uint32_t runtime_name_parts(std::uint32_t index, std::span<const swf::AbcMultiname> multinames) {
  // Multiname indices are one-based here: index 1 reads element 0, so an index equal to the size
  // is still valid.
  if (index == 0 || index > multinames.size()) return 0;
  switch (multinames[index - 1].kind) {
    case swf::MultinameKind::RTQName:
    case swf::MultinameKind::RTQNameA:
    case swf::MultinameKind::MultinameL:
    case swf::MultinameKind::MultinameLA: return 1;
    case swf::MultinameKind::RTQNameL:
    case swf::MultinameKind::RTQNameLA: return 2;
    default: return 0;
  }
}

// The branches that can also fall through, so the walk follows both the target and the next
// instruction.
bool is_conditional_branch(InstructionKind k) {
  switch (k) {
    case K::IfEq: case K::IfFalse: case K::IfGe: case K::IfGt: case K::IfLe: case K::IfLt: case K::IfNe:
    case K::IfNge: case K::IfNgt: case K::IfNle: case K::IfNlt: case K::IfStrictEq: case K::IfStrictNe:
    case K::IfTrue: return true;
    default: return false;
  }
}

// After these, control does not reach the following instruction, which is therefore visited only
// if something else targets it.
bool ends_path(InstructionKind k) {
  return k == K::Jump || k == K::LookupSwitch || k == K::ReturnValue || k == K::ReturnVoid || k == K::Throw;
}

// A path still to be walked: the instruction it starts at and the depths in force before that
// instruction runs.
struct WorkItem {
  std::uint32_t index, stack, scope;
};

}  // namespace

// The binary search relies on the sort that analyze_method does last, so the answer holds only for
// a finished analysis.
bool MethodAnalysis::is_block_start(std::uint32_t i) const {
  return std::binary_search(block_starts.begin(), block_starts.end(), i);
}

// Pops are operands that must be present, not a net change, since the caller tests them for
// underflow. That is why Dup is 1 and 2 rather than 0 and 1, and Swap is 2 and 2 rather than
// nothing.
StackEffect stack_effect(const swf::Instruction& insn, std::span<const swf::AbcMultiname> multinames) {
  auto rt = [&] { return runtime_name_parts(insn.u(0), multinames); };
  switch (insn.kind) {
    case K::Add: case K::AddI: case K::AsTypeLate: case K::BitAnd: case K::BitOr: case K::BitXor: case K::Divide:
    case K::Equals: case K::GreaterEquals: case K::GreaterThan: case K::HasNext: case K::In: case K::InstanceOf:
    case K::IsTypeLate: case K::LessEquals: case K::LessThan: case K::LShift: case K::Modulo: case K::Multiply:
    case K::MultiplyI: case K::NextName: case K::NextValue: case K::RShift: case K::StrictEquals:
    case K::Subtract: case K::SubtractI: case K::URShift:
      return {2, 1, 0};
    case K::AsType: case K::BitNot: case K::CheckFilter: case K::Coerce: case K::CoerceA: case K::CoerceB:
    case K::CoerceD: case K::CoerceI: case K::CoerceO: case K::CoerceS: case K::CoerceU: case K::ConvertB:
    case K::ConvertD: case K::ConvertI: case K::ConvertO: case K::ConvertS: case K::ConvertU: case K::Decrement:
    case K::DecrementI: case K::EscXAttr: case K::EscXElem: case K::GetSlot: case K::Increment:
    case K::IncrementI: case K::IsType: case K::Lf32: case K::Lf64: case K::Li16: case K::Li32: case K::Li8:
    case K::Negate: case K::NegateI: case K::NewClass: case K::Not: case K::Sxi1: case K::Sxi16: case K::Sxi8:
    case K::TypeOf:
      return {1, 1, 0};
    case K::FindDef: case K::GetGlobalScope: case K::GetGlobalSlot: case K::GetLex: case K::GetLocal:
    case K::GetOuterScope: case K::GetScopeObject: case K::HasNext2: case K::NewActivation: case K::NewCatch:
    case K::NewFunction: case K::PushByte: case K::PushDouble: case K::PushFalse: case K::PushInt:
    case K::PushNamespace: case K::PushNaN: case K::PushNull: case K::PushShort: case K::PushString:
    case K::PushTrue: case K::PushUint: case K::PushUndefined:
      return {0, 1, 0};
    case K::Bkpt: case K::BkptLine: case K::Debug: case K::DebugFile: case K::DebugLine: case K::DecLocal:
    case K::DecLocalI: case K::Dxns: case K::IncLocal: case K::IncLocalI: case K::Jump: case K::Kill:
    case K::Label: case K::Nop: case K::ReturnVoid: case K::Timestamp:
      return {0, 0, 0};
    case K::IfEq: case K::IfGe: case K::IfGt: case K::IfLe: case K::IfLt: case K::IfNe: case K::IfNge:
    case K::IfNgt: case K::IfNle: case K::IfNlt: case K::IfStrictEq: case K::IfStrictNe: case K::SetSlot:
    case K::Sf32: case K::Sf64: case K::Si16: case K::Si32: case K::Si8:
      return {2, 0, 0};
    case K::DxnsLate: case K::IfFalse: case K::IfTrue: case K::LookupSwitch: case K::Pop: case K::ReturnValue:
    case K::SetGlobalSlot: case K::SetLocal: case K::Throw:
      return {1, 0, 0};
    case K::PushScope: case K::PushWith: return {1, 0, 1};
    case K::PopScope: return {0, 0, -1};
    case K::Dup: return {1, 2, 0};
    case K::Swap: return {2, 2, 0};
    case K::CallProperty: case K::CallPropLex: case K::CallSuper: case K::ConstructProp:
      // Arguments, the receiver and any run-time name parts. With 2 arguments, a MultinameL name
      // gives 2 + 1 + 1 = 4 pops, and an RTQNameL name gives 5.
      return {insn.u(1) + 1 + rt(), 1, 0};
    case K::CallPropVoid: case K::CallSuperVoid: return {insn.u(1) + 1 + rt(), 0, 0};
    case K::CallMethod: case K::CallStatic: return {insn.u(1) + 1, 1, 0};
    // The extra two are the function and its receiver.
    case K::Call: return {insn.u(0) + 2, 1, 0};
    case K::Construct: case K::ApplyType: return {insn.u(0) + 1, 1, 0};
    case K::ConstructSuper: return {insn.u(0) + 1, 0, 0};
    case K::NewArray: return {insn.u(0), 1, 0};
    // The operand counts name and value pairs, so 3 pairs pop 6.
    case K::NewObject: return {2 * insn.u(0), 1, 0};
    case K::GetProperty: case K::GetDescendants: case K::DeleteProperty: case K::GetSuper:
      return {1 + rt(), 1, 0};
    case K::SetProperty: case K::InitProperty: case K::SetSuper: return {2 + rt(), 0, 0};
    case K::FindProperty: case K::FindPropStrict: return {rt(), 1, 0};
  }
  // Reached only by a kind without a case above; it counts as having no effect.
  return {0, 0, 0};
}

std::expected<MethodAnalysis, std::string> analyze_method(std::uint32_t m, const swf::AbcMethodBody& body,
                                                          std::span<const swf::AbcMultiname> multinames) {
  MethodAnalysis a;
  const std::span<const std::uint8_t> code = body.code;
  a.offset_index.assign(code.size(), MethodAnalysis::kNoInstruction);

  swf::InstructionDecoder decoder(code);
  while (!decoder.done()) {
    const std::uint32_t p = decoder.position();
    auto insn = decoder.next();
    if (!insn) return std::unexpected(concat("decode error at ", p, ": ", insn.error().message()));
    DecodedInstruction d{*insn, static_cast<std::uint32_t>(a.targets.size()), 0};
    const std::uint32_t next = p + insn->length;
    if (is_conditional_branch(insn->kind) || insn->kind == K::Jump) {
      // If and Jump offsets count from the end of the instruction, LookupSwitch offsets from its
      // start: with offset 6 at position 10, a 4-byte IfTrue goes to 20 and a LookupSwitch to 16.
      // Negative offsets work through unsigned wraparound, and a target before the code wraps to a
      // huge offset that index_of_offset rejects.
      a.targets.push_back(next + static_cast<std::uint32_t>(insn->branch()));
    } else if (insn->kind == K::LookupSwitch) {
      a.targets.push_back(p + static_cast<std::uint32_t>(insn->branch()));
      for (std::uint32_t c = 0; c < insn->case_count(); ++c) {
        a.targets.push_back(p + static_cast<std::uint32_t>(insn->case_offset(c)));
      }
    }
    d.target_count = static_cast<std::uint32_t>(a.targets.size()) - d.first_target;
    // Only the first byte of an instruction gets an index; its other bytes keep kNoInstruction,
    // which is how a branch into the middle is detected.
    a.offset_index[p] = static_cast<std::uint32_t>(a.instructions.size());
    a.instructions.push_back(d);
  }

  const std::uint32_t n = static_cast<std::uint32_t>(a.instructions.size());
  a.states.assign(n, DepthState{});
  std::vector<WorkItem> work;
  work.push_back({0, 0, 0});
  for (const swf::AbcException& handler : body.exceptions) {
    const std::uint32_t index = a.index_of_offset(handler.target);
    if (index == MethodAnalysis::kNoInstruction) {
      return std::unexpected(concat("method ", m, ": handler target ", handler.target, " not an instruction"));
    }
    a.block_starts.push_back(index);
    // A handler starts with just the caught exception on the operand stack and an empty scope
    // stack, whatever the depths were at the throw.
    work.push_back({index, 1, 0});
  }
  // Must come before the walk, whose first work item would otherwise index an empty states vector.
  if (n == 0) return std::unexpected(concat("method ", m, ": empty body"));

  while (!work.empty()) {
    auto [i, d, s] = work.back();
    work.pop_back();
    for (;;) {
      DepthState& state = a.states[i];
      const DecodedInstruction& di = a.instructions[i];
      // Each instruction is expanded once, so loops terminate. A later arrival only has to bring
      // the same depths.
      if (state.visited) {
        if (state.stack == d && state.scope == s) break;
        return std::unexpected(concat("method ", m, ": inconsistent stack depth at ", di.offset(), ": (", state.stack,
                                       ", ", state.scope, ") vs (", d, ", ", s, ")"));
      }
      state = {1, d, s};
      const StackEffect e = stack_effect(di.insn, multinames);
      // Tested before the subtraction below, which is unsigned and would wrap.
      if (d < e.pops) return std::unexpected(concat("method ", m, ": stack underflow at ", di.offset()));
      const std::uint32_t d2 = d - e.pops + e.pushes;
      const std::int64_t scope_after = std::int64_t{s} + e.scope_change;
      // A PopScope at depth 0 leaves the depth at 0 instead of failing, unlike operand underflow.
      const std::uint32_t s2 = scope_after > 0 ? static_cast<std::uint32_t>(scope_after) : 0;
      // One more than the deepest stack seen before or after an instruction: a peak depth of 3
      // gives 4.
      a.max_stack = std::max({a.max_stack, d + 1, d2 + 1});
      a.max_scope = std::max(a.max_scope, s2 + 1);
      for (std::uint32_t t : a.targets_of(i)) {
        const std::uint32_t index = a.index_of_offset(t);
        if (index == MethodAnalysis::kNoInstruction) {
          return std::unexpected(concat("method ", m, ": branch into middle of instruction (", t, ")"));
        }
        a.block_starts.push_back(index);
        // Targets receive the depths after the instruction's own effect, so an IfTrue reached with
        // one operand hands on 0. Already visited targets are queued too, so that their depths are
        // compared.
        work.push_back({index, d2, s2});
      }
      // Running off the last instruction ends the path without an error.
      if (ends_path(di.insn.kind) || i + 1 >= n) break;
      ++i;
      d = d2;
      s = s2;
    }
  }
  // Several branches may share a target, and the walk finds targets in no particular order.
  std::sort(a.block_starts.begin(), a.block_starts.end());
  a.block_starts.erase(std::unique(a.block_starts.begin(), a.block_starts.end()), a.block_starts.end());
  return a;
}

SiteTable site_table_of(K kind) {
  switch (kind) {
    case K::CallProperty: case K::CallPropLex: case K::CallPropVoid: case K::ConstructProp:
    case K::GetProperty: case K::SetProperty: case K::InitProperty:
      return SiteTable::SiteRecord;
    case K::FindProperty: case K::FindPropStrict: case K::GetLex: case K::FindDef:
      return SiteTable::FindCache;
    default: return SiteTable::None;
  }
}

SiteCounts count_sites(const MethodAnalysis& analysis) {
  SiteCounts c;
  for (std::size_t i = 0; i < analysis.instructions.size(); ++i) {
    // Unreachable instructions take no entry, so code that hands out site numbers has to skip them
    // as well, or its numbers would drift from these counts.
    if (!analysis.states[i].visited) continue;
    switch (site_table_of(analysis.instructions[i].insn.kind)) {
      case SiteTable::SiteRecord: ++c.sites; break;
      case SiteTable::FindCache: ++c.finds; break;
      case SiteTable::None: break;
    }
  }
  return c;
}

std::expected<ModuleAnalysis, std::string> analyze_module(const swf::AbcFile& abc) {
  ModuleAnalysis out;
  const std::size_t count = abc.methods.size();
  out.methods.resize(count);
  out.has_body.assign(count, 0);
  std::vector<SiteCounts> counts(count);
  for (std::uint32_t m = 0; m < count; ++m) {
    const swf::AbcMethodBody* body = abc.method_body(m);
    // A method without a body keeps zero counts and still gets its bases from number_sites.
    if (body == nullptr) continue;
    auto analysis = analyze_method(m, *body, abc.multinames);
    if (!analysis) return std::unexpected(std::move(analysis.error()));
    counts[m] = count_sites(*analysis);
    out.methods[m] = std::move(*analysis);
    out.has_body[m] = 1;
  }
  number_sites(out, counts);
  return out;
}

// Bases are running sums taken before the method's own counts are added. Site counts 2, 0, 3 give
// bases 0, 2, 2 and a total of 5.
void number_sites(ModuleAnalysis& out, std::span<const SiteCounts> counts) {
  out.bases.resize(counts.size());
  out.totals = {};
  for (std::size_t m = 0; m < counts.size(); ++m) {
    out.bases[m] = out.totals;
    out.totals.sites += counts[m].sites;
    out.totals.finds += counts[m].finds;
  }
}

}  // namespace orv::codegen
