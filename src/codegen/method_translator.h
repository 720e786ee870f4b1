#pragma once

// The state of one method while it is translated, shared by the emitters of every instruction
// family (stack and constants, arithmetic, comparisons and control flow, conversions). Registers
// and operand-stack positions are 64-bit variables holding Values; whatever cannot be done inline
// calls an ImportTable entry point followed by the exception test.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "abi/import_table.h"
#include "codegen/backend/builder.h"
#include "codegen/context.h"
#include "codegen/module.h"
#include "codegen/types.h"

namespace orv::codegen {

class MethodTranslator {
 public:
  MethodTranslator(backend::FunctionBuilder& b, const TranslationContext& context,
                   std::span<const ClassLayout> layouts, std::uint32_t method);

  std::expected<CompiledMethod, std::string> run();

 private:
  using Val = backend::Val;
  using Block = backend::Block;
  using Var = backend::Var;

  // function_builder.cpp: frame, prologue, body walk, exceptions.
  void declare_frame();
  void emit_parameters();
  void set_start_types();
  void translate_body();
  bool translate_instruction(std::uint32_t index);
  void emit_unsupported();
  void check_exception(Val result);
  Block landing_block();
  Block find_landing_block();
  void fill_landing_blocks();
  void take_exception_into(Block handler);
  void emit_return(Val value);
  Val call_import(abi::ImportSlot slot, std::span<const Val> args);
  Val call_import(abi::ImportSlot slot, std::initializer_list<Val> args) {
    return call_import(slot, std::span<const Val>(args.begin(), args.size()));
  }

  // emit_stack.cpp: constants, locals, stack manipulation. False: not one of these kinds.
  bool emit_stack_instruction(const swf::Instruction& insn);

  // emit_arith.cpp: arithmetic, bitwise operations, increments.
  bool emit_arith_instruction(const swf::Instruction& insn);
  Val emit_add(Val a, TypeKind ka, Val b, TypeKind kb);
  Val emit_modulo(Val x, Val y);

  // emit_control.cpp: comparisons, branches, switches, returns, throw.
  bool emit_control_instruction(std::uint32_t index, bool& continues);
  Val emit_equals(Val a, TypeKind ka, Val b, TypeKind kb, bool strict);
  Val emit_less_than(Val a, TypeKind ka, Val b, TypeKind kb, bool less);
  void emit_cond_branch(Val truth, std::uint32_t index);

  // emit_convert.cpp: conversions, coercions and boxing.
  bool emit_convert_instruction(const swf::Instruction& insn);
  Val coerce_to_kind(Val v, TypeKind k, BuiltinKind b);
  Val emit_to_boolean(Val v, TypeKind k);  // i1
  Val emit_to_int32(Val v, TypeKind k);    // i32
  Val emit_to_double(Val v, TypeKind k);   // f64
  Val to_double_by_type(Val v, TypeKind k);
  Val emit_both_numbers(Val a, TypeKind ka, Val b, TypeKind kb);  // i1, or none when both are typed
  Val emit_tag_test(Val v, std::uint16_t tag);                    // i1
  Val emit_box_int(Val i32);
  Val emit_box_uint(Val i32);
  Val emit_box_number(Val f64);
  Val emit_box_boolean(Val i1);
  Val emit_string_constant(std::uint32_t index);

  // emit_scope.cpp: scope stack, slots, new objects, calls without a name, super access, type
  // tests, enumeration, FindDef.
  bool emit_scope_instruction(std::uint32_t index);
  bool emit_super_instruction(const swf::Instruction& insn);
  bool is_late_or_runtime_name(std::uint32_t multiname) const;
  bool is_runtime_qualified(std::uint32_t multiname) const;
  bool is_late_name(std::uint32_t multiname) const;
  Val scope_address() { return b_.slot_address(scope_slot_, 0); }
  // The scope environment as the entry points take it: an object Value, or 0 for none. The
  // runtime may hand it over as a plain object pointer; tagging is idempotent on a Value.
  Val scope_environment();
  // The SiteRecord or FindCache number of instruction `index`, in instruction order from the
  // method's bases, counted over reachable instructions.
  std::uint32_t site_number_of(std::uint32_t index);

  // emit_props.cpp: access, calls and lookups by name through their entry points.
  bool emit_property_instruction(std::uint32_t index);

  // A two-way choice whose arms each give one i64; the arms meet in a join block. `cold_else`
  // lays the else arm out of line.
  template <typename Then, typename Else>
  Val emit_choice(Val cond, Then&& then_arm, Else&& else_arm, bool cold_else = true) {
    const Block yes = b_.create_block();
    const Block no = b_.create_block();
    const Block join = b_.create_param_block();
    if (cold_else) b_.set_cold(no);
    b_.branch(cond, yes, no);
    b_.select_block(yes);
    b_.jump(join, then_arm());
    b_.select_block(no);
    b_.jump(join, else_arm());
    b_.select_block(join);
    return b_.block_param(join);
  }

  Val const_i64(std::uint64_t bits) { return b_.iconst(backend::Type::i64, bits); }
  Val const_i32(std::uint32_t bits) { return b_.iconst(backend::Type::i32, bits); }
  Val truth_to_i64(Val i1) { return b_.resize(backend::Resize::zext, i1, backend::Type::i64); }
  Val low_i32(Val v) { return b_.resize(backend::Resize::trunc, v, backend::Type::i32); }
  Val low_byte_truth(Val v);

  // Stack positions and registers; types of positions beyond the state are Any.
  Val stack_get(std::uint32_t position) { return b_.use_var(stack_[position]); }
  void stack_set(std::uint32_t position, Val v) { b_.def_var(stack_[position], v); }
  Val register_get(std::uint32_t r) { return b_.use_var(registers_[r]); }
  void register_set(std::uint32_t r, Val v) { b_.def_var(registers_[r], v); }
  bool register_ok(std::uint32_t r) const { return r < registers_.size(); }
  // Copies `count` stack positions from `first` up into the argument buffer; its address.
  Val spill_arguments(std::uint32_t first, std::uint32_t count);
  TypeKind stack_kind(std::uint32_t position) const {
    return position < types_.stack.size() ? types_.stack[position].kind : TypeKind::Any;
  }
  TypeKind register_kind(std::uint32_t r) const {
    return r < types_.registers.size() ? types_.registers[r].kind : TypeKind::Any;
  }
  std::uint32_t depth() const { return depth_; }
  Block block_of_offset(std::uint32_t offset) const;

  backend::FunctionBuilder& b_;
  const TranslationContext& ctx_;
  const InferenceContext inference_;
  const swf::AbcFile& abc_;
  const std::uint32_t method_;
  const swf::AbcMethodBody& body_;
  const MethodAnalysis& analysis_;
  BuiltinKind return_kind_ = BuiltinKind::Any;
  std::vector<Var> registers_;
  std::vector<Var> stack_;
  backend::Slot scope_slot_;       // 8 bytes per scope entry
  backend::Slot argument_buffer_;  // 8 bytes per stack position, plus one
  backend::Slot pair_slot_;        // the two registers HasNext2 updates in place
  std::vector<InferredType> start_types_;
  InferenceResult inferred_;
  TypeState types_;
  std::vector<Block> blocks_;  // per instruction index: the block it starts, if any
  std::map<std::vector<std::uint32_t>, Block> landings_;
  Block exception_return_;
  Block landing_cache_;
  std::uint32_t landing_cache_offset_ = 0;
  std::uint32_t offset_ = 0;
  std::uint32_t depth_ = 0;  // operand-stack depth before the current instruction
  std::string arity_error_;
  std::vector<std::uint32_t> site_numbers_;  // per instruction index; filled on first use
};

}  // namespace orv::codegen
