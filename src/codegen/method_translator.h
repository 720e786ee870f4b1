#pragma once

// The state of one method while it is translated, shared by the emitters of every instruction
// family (stack and constants, arithmetic, comparisons and control flow, conversions). Registers
// and operand-stack positions are 64-bit variables holding Values; whatever cannot be done inline
// calls an ImportTable entry point followed by the exception test.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "abi/import_table.h"
#include "abi/module_format.h"
#include "codegen/backend/builder.h"
#include "codegen/context.h"
#include "codegen/function_builder.h"
#include "codegen/intrinsics.h"
#include "codegen/module.h"
#include "codegen/string_appends.h"
#include "codegen/types.h"

namespace orv::codegen {

class MethodTranslator {
 public:
  // With a caller, the method is translated into the caller's function as an inlined body.
  MethodTranslator(backend::FunctionBuilder& b, const TranslationContext& context,
                   std::span<const ClassLayout> layouts, std::uint32_t method, const TranslateOptions& options = {},
                   MethodTranslator* caller = nullptr);

  std::expected<CompiledMethod, std::string> run();

 private:
  using Val = backend::Val;
  using Block = backend::Block;
  using Var = backend::Var;

  // emit_sites.cpp: the pieces every property emitter shares.
  struct TableAddress {
    Val base;                  // entry 0 of the table
    std::uint64_t offset = 0;  // of the entry, in bytes
    backend::MemClass memory = backend::MemClass::runtime_table;
  };
  struct JoinBlocks {
    Block join;  // one i64 parameter: the result
    Block cold;  // the slow path
  };
  TableAddress data_table_address(backend::RelocKind kind, std::uint32_t index, std::uint32_t stride);
  TableAddress site_record(std::uint32_t number) {
    return data_table_address(backend::RelocKind::site, number, abi::kSiteRecordStride);
  }
  TableAddress class_table_record(std::uint32_t record) {
    return data_table_address(backend::RelocKind::class_record, record, abi::kClassTableStride);
  }
  Val load_at(TableAddress at, std::uint32_t word);
  JoinBlocks new_join_block();
  Val untag_object(Val v, TypeKind k, Block cold);
  Val load_slot(Val object, std::uint32_t slot);
  void store_slot(Val object, std::uint32_t slot, Val value);
  // The slot a SiteRecord's read key names, at the offset the record holds; a key miss goes cold.
  Val cached_slot_read(Val receiver, TypeKind k, TableAddress record, Block cold, std::uint32_t multiname);
  Val emit_object_kind_check(Val object, std::uint32_t first_kind, std::uint32_t kinds, Block cold);
  Val emit_site_key_check(Val receiver, TypeKind k, TableAddress site, std::uint32_t key_word, Block cold);
  Val emit_class_guard(Val receiver, InferredType t, Block cold);
  bool class_has_fixed_layout(InferredType t) const;
  // Ends the fast path at the join block; the cold block calls the entry point.
  Val finish_with_call(JoinBlocks jb, Val fast, abi::ImportSlot slot, std::span<const Val> args);
  Val finish_with_typed_call(JoinBlocks jb, Val fast, abi::ImportSlot slot, std::span<const Val> args, bool trusted,
                             BuiltinKind g);
  Val finish_with_call(JoinBlocks jb, Val fast, abi::ImportSlot slot, std::initializer_list<Val> args) {
    return finish_with_call(jb, fast, slot, std::span<const Val>(args.begin(), args.size()));
  }
  Val finish_with_typed_call(JoinBlocks jb, Val fast, abi::ImportSlot slot, std::initializer_list<Val> args,
                             bool trusted, BuiltinKind g) {
    return finish_with_typed_call(jb, fast, slot, std::span<const Val>(args.begin(), args.size()), trusted, g);
  }
  Val coerce_result(Val v, BuiltinKind g);
  // A word that holds the marker until the runtime fills it: the word, or the cold call's result.
  Val cached_or_slow(Val word, abi::ImportSlot slot, std::span<const Val> args, BuiltinKind g = BuiltinKind::Any);
  // The record numbers of the Math, Number and global object words after the ABC's classes.
  std::uint32_t extra_class_record(std::uint32_t after_classes) const {
    return static_cast<std::uint32_t>(abc_.classes.size()) + after_classes;
  }
  bool is_length_name(std::uint32_t multiname) const;
  const LayoutEntry* resolve_static_slot(InferredType receiver, std::uint32_t multiname) const;
  const LayoutEntry* resolve_static_method(InferredType receiver, std::uint32_t multiname) const;
  BuiltinKind expected_result_kind(std::uint32_t index) const;

  // emit_props.cpp: reads and writes by name and by value.
  Val emit_get_property(std::uint32_t index, std::uint32_t receiver, std::uint32_t multiname);
  Val emit_static_slot_read(Val receiver, InferredType t, const LayoutEntry& slot, std::uint32_t multiname,
                            std::uint32_t site);
  void emit_set_property(std::uint32_t index, std::uint32_t receiver, std::uint32_t multiname, bool init);
  Val emit_get_by_value(std::uint32_t receiver, std::uint32_t multiname);
  void emit_set_by_value(std::uint32_t receiver, std::uint32_t multiname, bool init);
  Val emit_element_address(Val object, Val key, TypeKind key_kind, Block cold);

  // emit_calls.cpp: calls by name: intrinsics, class coercion, static binding, inlining, sites.
  Val emit_property_call(std::uint32_t index, std::uint32_t receiver, std::uint32_t multiname, std::uint32_t argc,
                         bool drop);
  Val emit_intrinsic(const IntrinsicMatch& match, std::uint32_t first_arg);
  // A site call's target and environment for the receiver; a miss goes to `cold`.
  std::pair<Val, Val> emit_call_words(Val receiver, TypeKind k, TableAddress record, Block cold);
  Val emit_static_call(std::uint32_t index, std::uint32_t receiver, InferredType t, std::uint32_t multiname,
                       const LayoutEntry& method, std::uint32_t argc, BuiltinKind g);
  // The inlined body's result, or none when the method may not be inlined here.
  // The inlined body's entry types, when the call can be inlined here.
  std::optional<std::vector<InferredType>> inline_entry_types(InferredType t, std::uint32_t method,
                                                              std::uint32_t first_arg, std::uint32_t argc) const;
  Val emit_inlined_call(InferredType t, Val receiver, const LayoutEntry& method, std::uint32_t first_arg,
                        std::uint32_t argc);
  Val emit_inlined_body(Val receiver, const LayoutEntry& method, std::span<const InferredType> entry_types,
                        std::uint32_t first_arg, std::uint32_t argc);
  Val translate_inlined(Val env, Val receiver, std::span<const InferredType> entry_types, std::span<const Val> args);

  // emit_find.cpp: FindProperty, FindPropStrict and GetLex with a compile-time name.
  Val emit_find_property(std::uint32_t index, std::uint32_t multiname, bool strict);
  Val emit_get_lex(std::uint32_t index, std::uint32_t multiname);
  Val load_builtin_global();
  // `this` typed Instance of the class: register 0 or a scope entry; none when neither is.
  Val this_of_class(std::uint32_t class_index);

  // function_builder.cpp: frame, prologue, body walk, exceptions.
  void declare_frame();
  void declare_inlined_frame();
  void emit_parameters();
  void set_start_types();
  void translate_body();
  // Emits instructions [first, end): the general code, or the copy `copying_` of a loop.
  void emit_instructions(std::uint32_t first, std::uint32_t end);
  bool translate_instruction(std::uint32_t index);
  // loop_copy_emit.cpp: the speculative copies of small loops.
  void plan_loop_copies();
  void emit_loop_copies();
  // After instruction `index` of a copy: its exit block becomes a resume point if used.
  void keep_resume_block(std::uint32_t index);
  void end_unreached_resumes();
  // Where a branch or fall-through from the instruction being emitted to `index` goes.
  Block target_block(std::uint32_t index);
  // Landing blocks are never exits of a copy.
  void set_cold_landing(Block block);
  // In a copy: whether the value an untyped read at `index` pushes is taken as a Number, because
  // the instruction using it is arithmetic or a comparison.
  bool speculates_number(std::uint32_t index) const;
  // In a copy: the slot index every class with a slot of this name gives it, when they agree.
  std::optional<std::uint32_t> guessed_slot(std::uint32_t multiname);
  // In a copy: the translated method every class with a method of this name binds it to.
  const LayoutEntry* guessed_method(std::uint32_t multiname);
  // In a copy: a call through the site's SiteRecord to the guessed method, inlined when the
  // record names that method; none when there is no guess or the method cannot be inlined.
  Val emit_guessed_call(std::uint32_t index, std::uint32_t position, std::uint32_t multiname, std::uint32_t argc);
  bool inlines_in_copy(std::uint32_t method) const;
  template <typename Visit>
  void for_each_named_entry(std::uint32_t multiname, Visit visit) const;
  // The slot's address in the form load_slot uses: the guessed index, else the record's offset.
  struct SlotAddress {
    Val base;                 // the slots pointer, or the slot's own address
    std::int32_t offset = 0;  // added to `base`
  };
  SlotAddress site_slot_address(Val object, TableAddress record, std::uint32_t multiname, Block cold);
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
  bool emit_arith_instruction(std::uint32_t index);
  Val emit_add(Val a, TypeKind ka, Val b, TypeKind kb);
  // Appends to String locals (string_appends.h): the last sum each site register received,
  // undefined once anything else has read or written the register.
  void plan_string_appends();
  void track_string_appends(std::uint32_t index, bool after);
  Val hand_over_if_owned(std::uint32_t index, Val left, TypeKind kind);
  // A site's `String.fromCharCode(c)` call and its Add as one append (string_appends.h); none
  // where the site does not allow it. The Add that follows then only takes the sum.
  Val emit_unit_append(std::uint32_t index, std::uint32_t position, std::uint32_t multiname);
  bool take_fused_sum(std::uint32_t index);
  // i32 operands: the low 32 bits of their double product.
  Val emit_truncated_product(Val x, Val y, bool small);
  Val emit_modulo(Val x, Val y);
  Val emit_int_modulo(Val x, Val y);  // i32 operands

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
  bool emit_super_instruction(std::uint32_t index);
  const LayoutEntry* super_method(InferredType receiver, std::uint32_t multiname) const;
  bool is_late_or_runtime_name(std::uint32_t multiname) const;
  bool is_runtime_qualified(std::uint32_t multiname) const;
  bool is_late_name(std::uint32_t multiname) const;
  Val scope_address() { return b_.slot_address(scope_slot(), 0); }
  backend::Slot scope_slot();
  backend::Slot argument_buffer();
  backend::Slot pair_slot();
  backend::Slot slot_once(backend::Slot& slot, std::uint32_t bytes);
  Var pooled_var(std::vector<Var>& pool, std::uint32_t index);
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
  InferredType stack_type(std::uint32_t position) const {
    return position < types_.stack.size() ? types_.stack[position] : InferredType{};
  }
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
  Block block_of_offset(std::uint32_t offset);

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
  // Frame slots, made on first use. An inlined body borrows its caller's: the pair slot, and one
  // scope and one argument slot of kMaxInlineFrame entries that all inlined bodies share.
  backend::Slot scope_slot_;       // 8 bytes per scope entry
  backend::Slot argument_buffer_;  // 8 bytes per stack position, plus one
  backend::Slot pair_slot_;        // the two registers HasNext2 updates in place
  backend::Slot inline_scope_slot_;
  backend::Slot inline_argument_slot_;
  // Variables the inlined bodies of this function reuse in turn: registers, operand stack.
  std::vector<Var> inline_registers_;
  std::vector<Var> inline_stack_;
  std::vector<InferredType> start_types_;
  InferenceResult inferred_;
  TypeState types_;
  std::vector<Block> blocks_;  // per instruction index: the block it starts, if any
  struct LoopCopy {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::vector<Block> blocks;  // per index from `first`: the copy's block starts
    bool used = false;          // branches into the loop from outside enter the copy
  };
  std::vector<LoopCopy> loop_copies_;
  std::vector<std::int32_t> copy_of_;  // per instruction index: its LoopCopy, or -1
  std::vector<Block> resume_blocks_;   // per instruction index: where a copy's exits enter the general code
  std::int32_t copying_ = -1;          // the LoopCopy being emitted
  std::int32_t context_copy_ = -1;     // the LoopCopy of the instruction being emitted
  Block cold_exit_;
  std::vector<Block> unused_exits_;
  bool pushed_number_ = false;  // the current instruction's result was taken as a Number
  std::map<std::uint32_t, std::optional<std::uint32_t>> guessed_slots_;
  std::map<std::uint32_t, const LayoutEntry*> guessed_methods_;
  std::map<std::vector<std::uint32_t>, Block> landings_;
  Block exception_return_;
  Block landing_cache_;
  std::uint32_t landing_cache_offset_ = 0;
  std::uint32_t offset_ = 0;
  std::uint32_t depth_ = 0;  // operand-stack depth before the current instruction
  std::string arity_error_;
  std::vector<std::uint32_t> site_numbers_;  // per instruction index; filled on first use
  AppendSites appends_;
  std::vector<Var> owned_sums_;  // by register; id 0 without a site
  std::vector<std::uint8_t> builtin_string_at_;  // per unit_receiver: its name is the String class
  std::uint32_t fused_add_ = ~std::uint32_t{0};  // the Add whose sum emit_unit_append made
  TranslateOptions options_;
  // While inlining: the method whose function receives this body, and where its returns go.
  MethodTranslator* caller_ = nullptr;
  Block continuation_;
  Val inline_env_;  // the inlined method's scope environment
};

}  // namespace orv::codegen
