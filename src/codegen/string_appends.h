#pragma once

// Appends to a String local, `s += t` or `s = s + t`: the body reads the register, computes the
// right operand with straight-line code that neither names the register nor reaches below its
// value on the operand stack, adds, and stores the sum straight back. Such a sum has exactly one
// holder, the register; while no other instruction has read the register since, the next append
// hands the old value over to rt_add (abi::kHandOverBit), which may then append in place instead
// of making a string per append.
//
// A site whose right operand is `String.fromCharCode(c)` (GetLex; the code unit's operand;
// CallProperty with one argument) marks the GetLex and the call too: where the name is the builtin
// String class and the operand a number, the translator appends the one unit in place itself and
// only takes the call and rt_add when the buffer has no room or the sum is not the register's own.

#include <cstdint>
#include <span>
#include <vector>

#include "codegen/analyze.h"
#include "swf/abc_file.h"

namespace orv::codegen {

enum class AppendPart : std::uint8_t { none, read, add, store, unit_receiver, unit_call };

struct AppendSites {
  std::vector<AppendPart> part;         // per instruction
  std::vector<std::uint32_t> register_of;  // per instruction: the register of its site
  std::vector<std::uint32_t> receiver_of;  // per unit_call: the index of its unit_receiver
  std::vector<std::uint32_t> registers;    // registers with a site, ascending, no repeats
  bool empty() const { return registers.empty(); }
};

AppendSites find_append_sites(const MethodAnalysis& analysis, std::span<const swf::AbcMultiname> multinames);

// The registers an instruction reads or writes, at most two.
std::span<const std::uint32_t> registers_named(const swf::Instruction& insn, std::uint32_t (&out)[2]);

}  // namespace orv::codegen
