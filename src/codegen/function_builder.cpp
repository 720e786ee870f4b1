/*
 * Turns one analyzed method body into a compiled function that returns either a Value or the
 * exception marker. run() checks the limits, declares a variable for each register and stack
 * position, coerces the parameters, infers types and then walks the instructions, offering each to
 * a chain of emitters until one accepts it. offset_, depth_ and types_ tell those emitters where
 * they are. Calls that can throw branch to landing blocks, which are created on demand during the
 * walk and filled after it. A translator with caller_ set handles an inlined body and borrows its
 * caller's slots, pooled variables and landing blocks.
 */
#include "codegen/function_builder.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <vector>

#include "abi/import_table.h"
#include "abi/value.h"
#include "codegen/inline.h"
#include "codegen/method_translator.h"
#include "swf/text.h"

namespace orv::codegen {
namespace {

using backend::Block;
using backend::Type;
using backend::Val;
using backend::Var;
using swf::InstructionKind;

// Each register and stack position is a variable of the function; bodies beyond these bounds
// are refused rather than handed to the back end.
constexpr std::uint32_t kMaxRegisters = 65536;
constexpr std::uint32_t kMaxStackDepth = 65536;
// The scope stack is a frame slot of 8 bytes per entry.
constexpr std::uint32_t kMaxScopeDepth = 65536;

// Covers the kinds after which control cannot reach the next instruction. Conditional branches are
// not among them; translate_instruction recognizes those by their target count.
bool ends_path(InstructionKind k) {
  return k == InstructionKind::Jump || k == InstructionKind::LookupSwitch || k == InstructionKind::ReturnValue ||
         k == InstructionKind::ReturnVoid || k == InstructionKind::Throw;
}

}  // namespace

// Method m must have both a body and an analysis. The owner may be absent, and register 0 then
// gets no inferred type. A null caller means the method becomes a function of its own.
MethodTranslator::MethodTranslator(backend::FunctionBuilder& b, const TranslationContext& context,
                                   std::span<const ClassLayout> layouts, std::uint32_t m,
                                   const TranslateOptions& options, MethodTranslator* caller)
    : b_(b),
      ctx_(context),
      inference_{context, layouts, m < context.method_owner.size() ? context.method_owner[m] : std::nullopt,
                 options.int_truncation, options.string_results},
      abc_(context.abc),
      method_(m),
      body_(*context.abc.method_body(m)),
      analysis_(context.analysis.methods[m]),
      options_(options),
      caller_(caller) {}

std::expected<CompiledMethod, std::string> MethodTranslator::run() {
  // The three limits are checked before begin_function, so a refused method leaves no half-built
  // function in the builder.
  if (body_.local_count > kMaxRegisters) {
    return std::unexpected(
        swf::concat("method ", method_, ": ", body_.local_count, " registers exceed the limit of ", kMaxRegisters));
  }
  // max_stack is the number of stack variables, one more than the depth in the message: a count of
  // 65537 is reported as depth 65536 over a limit of 65535.
  if (analysis_.max_stack > kMaxStackDepth) {
    return std::unexpected(swf::concat("method ", method_, ": operand stack depth ", analysis_.max_stack - 1,
                                       " exceeds the limit of ", kMaxStackDepth - 1));
  }
  if (analysis_.max_scope > kMaxScopeDepth) {
    return std::unexpected(swf::concat("method ", method_, ": scope depth ", analysis_.max_scope - 1,
                                       " exceeds the limit of ", kMaxScopeDepth - 1));
  }
  return_kind_ = builtin_kind(abc_, abc_.methods[method_].return_type);
  b_.begin_function(method_);
  declare_frame();
  plan_string_appends();
  // The parameters come before set_start_types because they fill in the start types of their
  // registers, which inference then reads.
  emit_parameters();
  set_start_types();
  translate_body();
  // This block exists only if some throwing call had no covering handler, so it can be tested only
  // once the whole body has been translated.
  if (exception_return_) {
    b_.select_block(exception_return_);
    b_.ret(const_i64(abi::kExceptionMarker));
  }
  fill_landing_blocks();
  // Sealing waits until here because fill_landing_blocks still adds jumps into the handlers'
  // blocks.
  b_.seal_all_blocks();
  auto code = b_.finish_function();
  if (!code) return std::unexpected(std::move(code.error()));
  // A back-end error is reported first; a recorded arity mismatch then discards code that compiled
  // successfully.
  if (!arity_error_.empty()) return std::unexpected(std::move(arity_error_));
  return to_compiled_method(std::move(*code));
}

// Every entry point takes exactly its slot's arity; a mismatch is a translator fault, reported
// as the method's codegen error rather than emitted.
MethodTranslator::Val MethodTranslator::call_import(abi::ImportSlot slot, std::span<const Val> args) {
  // Only the first mismatch is recorded. The call is still built, so translation runs on to its
  // end and run() reports the text there.
  if (args.size() != abi::import_arity(slot) && arity_error_.empty()) {
    arity_error_ = swf::concat("method ", method_, ": codegen error: ", abi::import_name(slot), " called with ",
                               args.size(), " arguments");
  }
  return b_.call_extern(backend::RelocKind::import, static_cast<std::uint32_t>(slot), args);
}

// Registers and operand-stack positions start undefined; register 0 holds the receiver.
void MethodTranslator::declare_frame() {
  // A body that declares no registers still gets one, since the receiver needs a place.
  const std::uint32_t register_count = std::max<std::uint32_t>(body_.local_count, 1);
  registers_.reserve(register_count);
  stack_.reserve(analysis_.max_stack);
  const Val undefined = const_i64(abi::kUndefined);
  for (std::uint32_t r = 0; r < register_count; ++r) {
    registers_.push_back(b_.declare_var());
    b_.def_var(registers_.back(), undefined);
  }
  for (std::uint32_t s = 0; s < analysis_.max_stack; ++s) {
    stack_.push_back(b_.declare_var());
    b_.def_var(stack_.back(), undefined);
  }
  // Parameter 1 of the function is the receiver; emit_parameters takes the argument count from
  // parameter 2 and the argument array from parameter 3.
  b_.def_var(registers_[0], b_.param(1));
  start_types_.assign(register_count, InferredType{});
}

// An inlined body: only the registers its instructions name, and the receiver's; the operand
// stack as deep as the body goes.
void MethodTranslator::declare_inlined_frame() {
  const std::uint32_t register_count = std::max<std::uint32_t>(body_.local_count, 1);
  std::vector<bool> used(register_count, false);
  used[0] = true;
  for (const DecodedInstruction& di : analysis_.instructions) {
    const InstructionKind k = di.insn.kind;
    if ((k == InstructionKind::GetLocal || k == InstructionKind::SetLocal || k == InstructionKind::Kill) &&
        di.insn.u(0) < register_count) {
      used[di.insn.u(0)] = true;
    }
  }
  // Inlined bodies never overlap, so they take their variables in turn from the caller's pools.
  MethodTranslator& owner = caller_ != nullptr ? *caller_ : *this;
  const Val undefined = const_i64(abi::kUndefined);
  // A register that no instruction names keeps an empty Var and must not be read or written, even
  // when it stands for a parameter.
  registers_.assign(register_count, Var{});
  for (std::uint32_t r = 0; r < register_count; ++r) {
    if (!used[r]) continue;
    registers_[r] = owner.pooled_var(owner.inline_registers_, r);
    // A pooled variable may still hold what an earlier inlined body left in it, so it is set back
    // to undefined for this one.
    b_.def_var(registers_[r], undefined);
  }
  stack_.reserve(analysis_.max_stack);
  for (std::uint32_t s = 0; s < analysis_.max_stack; ++s) {
    stack_.push_back(owner.pooled_var(owner.inline_stack_, s));
    b_.def_var(stack_.back(), undefined);
  }
}

// The pool grows up to the index asked for: index 5 on an empty pool declares six variables, and
// later requests for 0 to 5 reuse them.
MethodTranslator::Var MethodTranslator::pooled_var(std::vector<Var>& pool, std::uint32_t index) {
  while (pool.size() <= index) pool.push_back(b_.declare_var());
  return pool[index];
}

// An id of 0 marks a slot not yet created. The size counts only on the first request, so requests
// for the same slot have to agree on it.
backend::Slot MethodTranslator::slot_once(backend::Slot& slot, std::uint32_t bytes) {
  if (slot.id == 0) slot = b_.create_slot(bytes);
  return slot;
}

backend::Slot MethodTranslator::scope_slot() {
  // Inlined bodies share one slot in the caller. It has room for kMaxInlineFrame entries, and
  // inline_size_fits refuses a body whose scope stack is deeper.
  if (caller_ != nullptr) return caller_->slot_once(caller_->inline_scope_slot_, 8 * kMaxInlineFrame);
  return slot_once(scope_slot_, 8 * analysis_.max_scope);
}

backend::Slot MethodTranslator::argument_buffer() {
  if (caller_ != nullptr) return caller_->slot_once(caller_->inline_argument_slot_, 8 * kMaxInlineFrame + 8);
  // There is one 8-byte entry for each stack position and one more: a max_stack of 4 gives 40
  // bytes.
  return slot_once(argument_buffer_, 8 * analysis_.max_stack + 8);
}

backend::Slot MethodTranslator::pair_slot() {
  // The request is passed up to the function's own translator, so a function and its inlined
  // bodies use a single pair slot.
  if (caller_ != nullptr) return caller_->pair_slot();
  return slot_once(pair_slot_, 16);
}

// Copies count stack positions from first upwards into consecutive entries: first 2 and count 3
// put positions 2, 3 and 4 at offsets 0, 8 and 16. All spills share the buffer, so the address is
// good only until the next one overwrites it. A count of 0 stores nothing and still returns the
// address.
MethodTranslator::Val MethodTranslator::spill_arguments(std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count && first + k < stack_.size(); ++k) {
    b_.slot_store(argument_buffer(), 8 * k, stack_get(first + k));
  }
  return b_.slot_address(argument_buffer(), 0);
}

// Register i + 1 takes argument i when given, else the parameter's default, coerced to the
// declared type; with NEED_REST or NEED_ARGUMENTS the next register takes the array that
// rt_rest_args builds.
void MethodTranslator::emit_parameters() {
  const swf::AbcMethod& method = abc_.methods[method_];
  const auto param_count = static_cast<std::uint32_t>(method.param_types.size());
  const auto registers = static_cast<std::uint32_t>(registers_.size());
  // Defaults belong to the last parameters. With four parameters and two defaults this is 2, so
  // parameters 2 and 3 take optional[0] and optional[1].
  const std::uint32_t first_default = param_count - static_cast<std::uint32_t>(method.optional.size());
  const Val argc = b_.param(2);
  const Val argv = b_.param(3);
  for (std::uint32_t i = 0; i < param_count && i + 1 < registers; ++i) {
    const Block given = b_.create_block();
    const Block missing = b_.create_block();
    const Block join = b_.create_param_block();
    // The argument is loaded only on the given path, because argv need not have an entry i when
    // argc is i or less.
    b_.branch(b_.icmp(backend::IntCmp::ugt, argc, const_i64(i)), given, missing);
    b_.select_block(given);
    b_.jump(join, b_.load(Type::i64, argv, static_cast<std::int32_t>(8 * i)));
    b_.select_block(missing);
    const ParameterDefault d = i >= first_default ? parameter_default(abc_, method.optional[i - first_default])
                                                  : ParameterDefault{false, abi::kUndefined};
    // A string default costs a run-time call, which stays on the missing path and so is not made
    // when the argument was given.
    b_.jump(join, d.is_string ? emit_string_constant(static_cast<std::uint32_t>(d.bits)) : const_i64(d.bits));
    b_.select_block(join);
    const std::uint32_t type = method.param_types[i];
    // The coercion stands after the join, so a default is converted to the declared type just as a
    // given argument is.
    b_.def_var(registers_[i + 1], coerce_to_kind(b_.block_param(join), TypeKind::Any, builtin_kind(abc_, type)));
    start_types_[i + 1] = type_after_coerce(ctx_, type, InferredType{});
  }
  const bool rest = (method.flags & swf::method_flag::need_rest) != 0;
  const bool arguments = (method.flags & swf::method_flag::need_arguments) != 0;
  // The sum is taken in 64 bits so that it cannot wrap to 0 and pass the test.
  if ((rest || arguments) && std::uint64_t{param_count} + 1 < registers) {
    // A rest array is asked for with the declared parameter count and an arguments array with 0.
    // If both flags are set, rest decides.
    const Val array = call_import(abi::ImportSlot::rt_rest_args, {argc, argv, const_i64(rest ? param_count : 0)});
    check_exception(array);
    b_.def_var(registers_[param_count + 1], array);
  }
}

// Register 0 is an instance or the class object of the method's owner; inference starts at
// instruction 0 and at every handler.
void MethodTranslator::set_start_types() {
  const std::optional<std::uint32_t> owner = inference_.owner;
  if (owner) {
    // A method index past the end of the table counts as an instance method.
    const bool is_static = method_ < ctx_.is_static_method.size() && ctx_.is_static_method[method_] != 0;
    start_types_[0] = {is_static ? TypeKind::ClassObject : TypeKind::Instance, *owner};
  }
  std::vector<std::uint32_t> handlers;
  for (const swf::AbcException& e : body_.exceptions) handlers.push_back(analysis_.index_of_offset(e.target));
  inferred_ = infer_types(inference_, analysis_, start_types_, handlers);
}

MethodTranslator::Block MethodTranslator::block_of_offset(std::uint32_t offset) {
  return target_block(analysis_.index_of_offset(offset));
}

void MethodTranslator::translate_body() {
  const auto& insns = analysis_.instructions;
  // Only instructions that start a block get one; the others keep an empty Block, which
  // emit_instructions takes to mean that code goes on in the current block.
  blocks_.assign(insns.size(), Block{});
  for (std::uint32_t i : block_starts_of(analysis_)) blocks_[i] = b_.create_block();
  plan_loop_copies();
  // The copies first: the general code then knows which of them to enter and where they leave.
  const Block start = b_.create_block();
  // The entry block is closed before the copies are emitted, since emitting them selects other
  // blocks. The general code then resumes in start.
  b_.jump(start);
  emit_loop_copies();
  b_.select_block(start);
  b_.jump(target_block(0));
  emit_instructions(0, static_cast<std::uint32_t>(insns.size()));
  end_unreached_resumes();
}

// Emits the instructions from first up to but not including end, as general code or, when copying_
// is not negative, as one loop copy. open tells whether the current block can still take code.
// Once an instruction has ended its block, those after it are skipped until one has a block of its
// own.
void MethodTranslator::emit_instructions(std::uint32_t first, std::uint32_t end) {
  const auto& insns = analysis_.instructions;
  const bool copying = copying_ >= 0;
  bool open = false;
  for (std::uint32_t i = first; i < end; ++i) {
    if (!analysis_.states[i].visited) continue;
    // A copy's blocks are counted from its first instruction: with first at 40, instruction 43
    // uses blocks[3].
    const Block start = copying ? loop_copies_[copying_].blocks[i - first] : blocks_[i];
    if (start) {
      // The block before this one falls through into it, and a block has to end in an explicit
      // jump.
      if (open) b_.jump(target_block(i));
      b_.select_block(start);
      open = true;
      // Where paths meet, the inferred state replaces the types carried along in emission order,
      // which describe only the preceding code.
      if (auto it = inferred_.find(i); it != inferred_.end()) types_ = it->second;
    }
    if (!open) continue;
    if (copying) {
      // Each instruction in a copy has its own cold exit, so that leaving the copy there can be
      // tied to that instruction's resume block.
      cold_exit_ = b_.create_block();
      b_.set_cold_exit(cold_exit_);
    } else if (i < resume_blocks_.size() && resume_blocks_[i]) {
      // A loop copy leaves for here.
      b_.jump(resume_blocks_[i]);
      b_.select_block(resume_blocks_[i]);
      resume_blocks_[i] = {};
    }
    if (!copying) context_copy_ = i < copy_of_.size() ? copy_of_[i] : -1;
    offset_ = insns[i].offset();
    depth_ = analysis_.states[i].stack;
    track_string_appends(i, false);
    open = translate_instruction(i);
    if (open) track_string_appends(i, true);
    // The types advance only after the instruction has been emitted, because the emitters need the
    // types of its operands.
    infer_instruction(types_, inference_, insns[i].insn, truncated_at(inference_, analysis_, i));
    // An emitter can report that it pushed a number, which then overrides the inferred type of the
    // top. The flag is cleared right after, so it affects one instruction only.
    if (pushed_number_ && !types_.stack.empty()) types_.stack.back() = InferredType{TypeKind::Number};
    pushed_number_ = false;
    if (copying) keep_resume_block(i);
  }
  if (copying) {
    cold_exit_ = {};
    b_.set_cold_exit(cold_exit_);
  }
  // Control that runs off the end of a range goes on at instruction end in the general code, or
  // returns undefined if the body itself ends there.
  if (open) {
    if (end < insns.size()) {
      b_.jump(target_block(end));
    } else {
      emit_return(const_i64(abi::kUndefined));
    }
  }
  context_copy_ = -1;
}

// True when control falls through to the next instruction; otherwise the instruction has ended
// its block itself.
bool MethodTranslator::translate_instruction(std::uint32_t index) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  bool continues = true;
  // The first emitter to accept stops the chain, and an instruction refused by all of them gets
  // the unsupported call.
  if (emit_stack_instruction(insn) || emit_arith_instruction(index) || emit_convert_instruction(insn) ||
      emit_control_instruction(index, continues) || emit_scope_instruction(index) ||
      emit_property_instruction(index)) {
    // A conditional branch also counts as not continuing, as it ends its block. The instruction
    // after it is then reached through a block of its own.
    return continues && !ends_path(insn.kind) && analysis_.instructions[index].target_count == 0;
  }
  emit_unsupported();
  // rt_unsupported always raises; should its continuation be reached, the exception stays
  // pending for the caller.
  b_.ret(const_i64(abi::kExceptionMarker));
  return false;
}

void MethodTranslator::emit_unsupported() {
  check_exception(call_import(abi::ImportSlot::rt_unsupported, {const_i64(method_), const_i64(offset_)}));
}

void MethodTranslator::emit_return(Val value) {
  // The return of an inlined body must not end the caller's function, so the value goes to the
  // continuation block as its parameter.
  if (caller_ != nullptr) {
    b_.jump(continuation_, value);
    return;
  }
  b_.ret(value);
}

MethodTranslator::Val MethodTranslator::emit_string_constant(std::uint32_t index) {
  return call_import(abi::ImportSlot::rt_string_constant, {const_i64(index)});
}

// Branches to the landing block when the result is the exception marker and leaves the builder in
// a new block. Whatever is emitted next therefore runs only if the call did not throw. The new
// block can be sealed at once because this branch is its only way in, while the landing block
// stays open for other throwing calls.
void MethodTranslator::check_exception(Val result) {
  const Block landing = landing_block();
  const Block next = b_.create_block();
  b_.branch(b_.icmp(backend::IntCmp::eq, result, const_i64(abi::kExceptionMarker)), landing, next);
  b_.select_block(next);
  b_.seal_block(next);
}

// The block an exception at the current offset goes to: one per list of covering handlers,
// or the shared block that returns the exception to the caller.
MethodTranslator::Block MethodTranslator::landing_block() {
  // An inlined body has no handlers of its own; the call's handlers take its exceptions.
  if (caller_ != nullptr) return caller_->landing_block();
  // An instruction's throwing calls share one answer.
  if (landing_cache_offset_ == offset_ && landing_cache_) return landing_cache_;
  // Only the latest offset is remembered, which suffices because the calls of one instruction are
  // emitted one after another.
  landing_cache_offset_ = offset_;
  landing_cache_ = find_landing_block();
  return landing_cache_;
}

MethodTranslator::Block MethodTranslator::find_landing_block() {
  std::vector<std::uint32_t> covering;
  for (std::uint32_t h = 0; h < body_.exceptions.size(); ++h) {
    const swf::AbcException& e = body_.exceptions[h];
    // The range includes from and excludes to: a handler from 10 to 20 covers offsets 10 to 19.
    if (e.from <= offset_ && offset_ < e.to) covering.push_back(h);
  }
  if (covering.empty()) {
    if (!exception_return_) {
      exception_return_ = b_.create_block();
      set_cold_landing(exception_return_);
    }
    return exception_return_;
  }
  // The list of handler indexes is the key, so all offsets covered by the same handlers share one
  // landing block.
  auto [it, fresh] = landings_.try_emplace(std::move(covering));
  if (fresh) {
    it->second = b_.create_block();
    set_cold_landing(it->second);
  }
  return it->second;
}

// Handlers are tried in table order; one without a type catches everything and ends the list.
void MethodTranslator::fill_landing_blocks() {
  for (const auto& [handlers, landing] : landings_) {
    b_.select_block(landing);
    bool caught_all = false;
    for (std::uint32_t h : handlers) {
      const swf::AbcException& e = body_.exceptions[h];
      const Block target = block_of_offset(e.target);
      if (e.exc_type == 0) {
        take_exception_into(target);
        caught_all = true;
        break;
      }
      // The exception stays pending while types are compared; only take_exception_into removes it.
      // A failed match can therefore pass it to the next handler or on to the caller.
      const Val matches = call_import(abi::ImportSlot::rt_catch_matches, {const_i64(e.exc_type)});
      const Block match = b_.create_block();
      const Block next = b_.create_block();
      b_.branch(matches, match, next);
      b_.select_block(match);
      take_exception_into(target);
      b_.select_block(next);
    }
    if (!caught_all) b_.ret(const_i64(abi::kExceptionMarker));
  }
}

// A handler starts with the exception as its only stack entry, so it goes to position 0 whatever
// the depth was at the throwing instruction.
void MethodTranslator::take_exception_into(Block handler) {
  b_.def_var(stack_[0], call_import(abi::ImportSlot::rt_take_exception, {}));
  b_.jump(handler);
}

// Numbers are boxed during translation, while a string yields only its pool index. A failed lookup
// leaves the switch and ends in undefined, unlike a kind not listed, which gives null.
ParameterDefault parameter_default(const swf::AbcFile& abc, const swf::AbcConstant& constant) {
  using swf::ConstantKind;
  const std::uint32_t i = constant.index;
  switch (constant.kind) {
    case ConstantKind::Int:
      if (const std::int32_t* v = abc.int_at(i)) return {false, abi::box_int(*v)};
      break;
    case ConstantKind::UInt:
      if (const std::uint32_t* v = abc.uint_at(i)) return {false, abi::box_uint(*v)};
      break;
    case ConstantKind::Double:
      if (const double* v = abc.double_at(i)) return {false, abi::box_number(*v)};
      break;
    case ConstantKind::Utf8:
      if (i <= abc.strings.size()) return {true, i};
      break;
    case ConstantKind::True: return {false, abi::kTrue};
    case ConstantKind::False: return {false, abi::kFalse};
    case ConstantKind::Null: return {false, abi::kNull};
    case ConstantKind::Undefined: return {false, abi::kUndefined};
    default: return {false, abi::kNull};  // the namespace kinds
  }
  return {false, abi::kUndefined};
}

std::expected<CompiledMethod, std::string> translate_method(backend::FunctionBuilder& builder,
                                                            const TranslationContext& context,
                                                            std::span<const ClassLayout> layouts,
                                                            std::uint32_t method_index,
                                                            const TranslateOptions& options) {
  // Each method gets a new translator without a caller, so no landing blocks, slots or types carry
  // over from the method before.
  return MethodTranslator(builder, context, layouts, method_index, options).run();
}

}  // namespace orv::codegen
