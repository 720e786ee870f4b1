/*
 * Finds places in a method body where a register is read, added to and stored straight back, and
 * labels the instructions of each such site. From each visited GetLocal the search walks forward,
 * using the stack depth recorded before each instruction to tell which Add consumes the value that
 * was read. Matching is on the shape of the code alone, so operand types are left to the user of
 * the result. The per-instruction tables stay unallocated when no site matched, so test empty()
 * before indexing them.
 */
#include "codegen/string_appends.h"

#include <algorithm>

namespace orv::codegen {
namespace {

using K = swf::InstructionKind;

// The longest right operand looked through, so the search stays linear in the body.
constexpr std::uint32_t kMaxOperandInstructions = 64;

// Code between a site's read and its Add: no branch, return or throw.
bool straight_line(const DecodedInstruction& di) {
  switch (di.insn.kind) {
    case K::Jump: case K::LookupSwitch: case K::ReturnValue: case K::ReturnVoid: case K::Throw: return false;
    default: return di.target_count == 0;
  }
}

// A right operand `GetLex; <one value>; CallProperty(1)` whose call takes the GetLex's value as
// its receiver: the code between them leaves it in place on the stack.
bool unit_operand(const MethodAnalysis& analysis, std::span<const swf::AbcMultiname> multinames, std::uint32_t read,
                  std::uint32_t add) {
  const auto& insns = analysis.instructions;
  const std::uint32_t base = analysis.states[read].stack;
  const std::uint32_t call = add - 1;
  // The shortest match is read, GetLex, operand, call, add, hence add >= read + 4. Before the call
  // the register's value is at base, the receiver at base + 1 and the one argument at base + 2,
  // which makes the depth base + 3.
  if (add < read + 4 || insns[read + 1].insn.kind != K::GetLex || insns[call].insn.kind != K::CallProperty ||
      insns[call].insn.u(1) != 1 || analysis.states[call].stack != base + 3) {
    return false;
  }
  for (std::uint32_t j = read + 2; j < call; ++j) {
    // The pops must stop above base + 1, where the receiver is. With base 0 and depth 3, one pop
    // takes only the argument, while two would take the receiver as well.
    if (stack_effect(insns[j].insn, multinames).pops + base + 2 > analysis.states[j].stack) return false;
  }
  return true;
}

}  // namespace

// The span points into the caller's out array and is valid only as long as that array is.
std::span<const std::uint32_t> registers_named(const swf::Instruction& insn, std::uint32_t (&out)[2]) {
  switch (insn.kind) {
    case K::GetLocal: case K::SetLocal: case K::Kill: case K::IncLocal: case K::IncLocalI: case K::DecLocal:
    case K::DecLocalI:
      out[0] = insn.u(0);
      return {out, 1};
    case K::HasNext2:
      out[0] = insn.u(0);
      out[1] = insn.u(1);
      return {out, 2};
    default: return {};
  }
}

AppendSites find_append_sites(const MethodAnalysis& analysis, std::span<const swf::AbcMultiname> multinames) {
  const auto& insns = analysis.instructions;
  const auto n = static_cast<std::uint32_t>(insns.size());
  AppendSites sites;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (insns[i].insn.kind != K::GetLocal || !analysis.states[i].visited) continue;
    const std::uint32_t r = insns[i].insn.u(0);
    const std::uint32_t base = analysis.states[i].stack;  // where the register's value lands
    std::uint32_t j = i + 1;
    bool ok = true;
    for (; j < n && ok; ++j) {
      if (j - i > kMaxOperandInstructions) {
        ok = false;
        break;
      }
      const DecodedInstruction& di = insns[j];
      // A block start can be entered from elsewhere, with a stack value that did not come from
      // this read.
      if (!analysis.states[j].visited || analysis.is_block_start(j) || !straight_line(di)) {
        ok = false;
        break;
      }
      const std::uint32_t depth = analysis.states[j].stack;
      // The depth picks the Add that has the register's value as its left operand. With base 0, `s
      // + (a + b)` reaches the inner Add at depth 3 and the outer one at depth 2. This test comes
      // before the pop check below, which the matching Add would fail because it does pop that
      // value.
      if (di.insn.kind == K::Add && depth == base + 2) break;
      std::uint32_t named[2];
      for (std::uint32_t x : registers_named(di.insn, named)) ok = ok && x != r;
      if (stack_effect(di.insn, multinames).pops + base + 1 > depth) ok = false;
    }
    if (!ok || j >= n || insns[j].insn.kind != K::Add) continue;
    const std::uint32_t add = j;
    std::uint32_t store = add + 1;
    // One string conversion may stand between the Add and the store. Neither may be a block start,
    // or another path could store a different value here.
    if (store < n && (insns[store].insn.kind == K::CoerceS || insns[store].insn.kind == K::ConvertS) &&
        !analysis.is_block_start(store)) {
      ++store;
    }
    if (store >= n || insns[store].insn.kind != K::SetLocal || insns[store].insn.u(0) != r ||
        analysis.is_block_start(store)) {
      continue;
    }
    if (sites.part.empty()) {
      sites.part.assign(n, AppendPart::none);
      sites.register_of.assign(n, 0);
      sites.receiver_of.assign(n, 0);
    }
    for (const auto& [at, part] : {std::pair{i, AppendPart::read}, std::pair{add, AppendPart::add},
                                   std::pair{store, AppendPart::store}}) {
      sites.part[at] = part;
      sites.register_of[at] = r;
    }
    if (unit_operand(analysis, multinames, i, add)) {
      const std::uint32_t call = add - 1;
      sites.part[i + 1] = AppendPart::unit_receiver;
      sites.part[call] = AppendPart::unit_call;
      sites.register_of[i + 1] = r;
      sites.register_of[call] = r;
      sites.receiver_of[call] = i + 1;
    }
    sites.registers.push_back(r);
  }
  // Sites are found in instruction order and one register can have several, so the list is sorted
  // before repeats are dropped.
  std::sort(sites.registers.begin(), sites.registers.end());
  sites.registers.erase(std::unique(sites.registers.begin(), sites.registers.end()), sites.registers.end());
  return sites;
}

}  // namespace orv::codegen
