#pragma once

// The pre-pass over one method body: decodes it, finds every branch and handler target, gives each
// reachable instruction a fixed operand-stack and scope depth, rejects malformed bodies, and counts
// the property sites that need per-site runtime records.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "swf/abc_file.h"
#include "swf/instruction.h"

namespace orv::codegen {

struct DecodedInstruction {
  swf::Instruction insn;            // `cases` points into the body's code
  std::uint32_t first_target = 0;   // into MethodAnalysis::targets
  std::uint32_t target_count = 0;
  std::uint32_t offset() const { return insn.offset; }
};

struct DepthState {
  std::uint32_t visited = 0;
  std::uint32_t stack = 0;  // operand-stack depth before the instruction
  std::uint32_t scope = 0;  // scope depth before the instruction
};

struct MethodAnalysis {
  static constexpr std::uint32_t kNoInstruction = 0xFFFFFFFF;

  std::vector<DecodedInstruction> instructions;
  std::vector<std::uint32_t> targets;  // byte offsets; LookupSwitch lists its default first
  std::vector<DepthState> states;
  std::vector<std::uint32_t> block_starts;  // ascending instruction indices, no repeats
  std::vector<std::uint32_t> offset_index;  // byte offset -> instruction index or kNoInstruction
  std::uint32_t max_stack = 1;
  std::uint32_t max_scope = 1;

  std::span<const std::uint32_t> targets_of(std::uint32_t i) const {
    return std::span(targets).subspan(instructions[i].first_target, instructions[i].target_count);
  }
  std::uint32_t index_of_offset(std::uint32_t offset) const {
    return offset < offset_index.size() ? offset_index[offset] : kNoInstruction;
  }
  bool is_block_start(std::uint32_t i) const;
};

struct StackEffect {
  std::uint32_t pops = 0;
  std::uint32_t pushes = 0;
  std::int32_t scope_change = 0;  // -1, 0 or +1
  friend bool operator==(const StackEffect&, const StackEffect&) = default;
};

struct SiteCounts {
  std::uint32_t sites = 0;  // SiteRecords
  std::uint32_t finds = 0;  // FindCaches
  friend bool operator==(const SiteCounts&, const SiteCounts&) = default;
};

// The first SiteRecord and FindCache number of a method.
using SiteBases = SiteCounts;

// Pops, pushes and scope change of one instruction; run-time name parts come from `multinames`.
StackEffect stack_effect(const swf::Instruction& insn, std::span<const swf::AbcMultiname> multinames);

// Fails with the exact texts ("method m: empty body", "decode error at p: ...", ...).
std::expected<MethodAnalysis, std::string> analyze_method(std::uint32_t method_index, const swf::AbcMethodBody& body,
                                                          std::span<const swf::AbcMultiname> multinames);

// The table an instruction takes an entry of: property sites a SiteRecord, name lookups
// (FindDef included) a FindCache.
enum class SiteTable : std::uint8_t { None, SiteRecord, FindCache };
SiteTable site_table_of(swf::InstructionKind kind);

// Over reachable instructions only.
SiteCounts count_sites(const MethodAnalysis& analysis);

// Every method of an ABC analysed in index order; the first failing method ends the walk.
struct ModuleAnalysis {
  std::vector<MethodAnalysis> methods;  // per method index; empty instructions without a body
  std::vector<std::uint8_t> has_body;   // per method index
  std::vector<SiteBases> bases;         // per method index
  SiteCounts totals;
};
std::expected<ModuleAnalysis, std::string> analyze_module(const swf::AbcFile& abc);
// The bases and totals from each method's site counts (by method index, zero without a body):
// a method's tables are numbered after those of every method before it.
void number_sites(ModuleAnalysis& out, std::span<const SiteCounts> counts);

}  // namespace orv::codegen
