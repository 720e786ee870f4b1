#pragma once

// The function builder the translator emits into. Every function has the TranslatedFn form: four
// 64-bit integer parameters (scope environment, receiver, argument count, argument address) and
// one 64-bit result, in the target's C calling convention. Handles are plain indices valid for
// the function being built; a misuse (a bad handle, mismatched types, emitting into a finished
// block) never crashes: it is recorded and `finish_function` reports it as a codegen error.
// A Val may be used only where its definition dominates; values that flow between blocks go
// through variables or block parameters (the verifier, when on, checks this).

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "codegen/backend/machine_code.h"

namespace orv::backend {

enum class Type : std::uint8_t { i1, i8, i32, i64, f64, i16 };

struct Val {
  std::uint32_t id = 0;  // 0: none
  explicit operator bool() const { return id != 0; }
};
struct Block {
  std::uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
};
struct Var {
  std::uint32_t id = 0;
};
struct Slot {
  std::uint32_t id = 0;
};

// Integer operations on two operands of the same type. Shift counts are taken modulo the width.
// Division and remainder have defined results everywhere: by zero they give 0, and the signed
// ones give the wrapped quotient and remainder 0 for the smallest value divided by -1.
enum class IntOp : std::uint8_t { add, sub, mul, and_, or_, xor_, shl, lshr, ashr, udiv, urem, sdiv, srem };
enum class IntCmp : std::uint8_t { eq, ne, ult, ule, ugt, uge, slt, sle, sgt, sge };

// min and max are IEEE minimum and maximum: NaN when either operand is NaN, and -0 below +0.
enum class FloatOp : std::uint8_t { add, sub, mul, div, min, max };
enum class FloatUnary : std::uint8_t { neg, abs, floor, ceil, sqrt };
// o*: ordered (false when either is NaN); u*: unordered (true when either is NaN).
enum class FloatCmp : std::uint8_t { oeq, one, olt, ole, ogt, oge, ueq, une, ult, ule, ugt, uge, ord, uno };

enum class Resize : std::uint8_t { zext, sext, trunc };
enum class Convert : std::uint8_t {
  bits_to_f64,     // i64 -> f64, same bits
  f64_to_bits,     // f64 -> i64, same bits
  signed_to_f64,   // i32 or i64 -> f64
  unsigned_to_f64, // i32 or i64 -> f64
  f64_to_i32,      // truncation toward zero; NaN and out-of-range give 0x80000000
  f64_to_i64,      // truncation toward zero; NaN and out-of-range give 0x8000000000000000
};

// What a load or store touches, so the optimiser can keep loads across stores of another class.
// Each tagged class is disjoint from the others: no store of one writes memory read as another.
// `other` may be anything. Calls may write every class.
enum class MemClass : std::uint8_t {
  other,
  runtime_table,  // the class table, SiteRecords and FindCaches: written only by the runtime
  object_header,  // an object's class, kind, slots pointer and element count and pointer
  slot_storage,   // an object's slot and element values
};

struct Settings {
  bool verify = false;  // run the IR verifier before compiling
  // Off: the target's stock code generator pipeline, built again for every function, whose
  // printer assembles the inline asm of every external name, and quick code's instruction
  // combining run to a fixed point (the old road, kept for benchmarks). On: one pipeline per
  // worker, the loads emitted directly, quick code combined in one sweep. The loads give the
  // same bytes either way; one sweep of the combiner may leave quick code that the fixed point
  // would have folded further, so the two roads' code can differ for some modules.
  bool reuse_codegen_pipeline = true;
};

// optimised: the optimiser's and the code generator's full effort. quick: a short optimiser
// pipeline, fast instruction selection and register allocation, for code whose running time
// matters less than its translation time.
enum class CodeQuality : std::uint8_t { optimised, quick };

// One per worker thread; not thread-safe. Functions are built one at a time.
class FunctionBuilder {
 public:
  virtual ~FunctionBuilder() = default;

  // Applies to the functions finished after the call; optimised until set.
  virtual void set_code_quality(CodeQuality quality) = 0;
  // Starts a new function; its entry block is created and selected.
  virtual void begin_function(std::uint32_t method_index) = 0;
  // Compiles the function: code and relocations, or "method m: codegen error: ..." or
  // "method m: unsupported relocation ... -> ...".
  virtual std::expected<MachineCode, std::string> finish_function() = 0;

  virtual Block entry_block() = 0;
  virtual Val param(unsigned index) = 0;  // 0..3, i64

  // Blocks. A block made with a parameter receives one i64 from every jump into it.
  virtual Block create_block() = 0;
  virtual Block create_param_block() = 0;
  virtual Val block_param(Block block) = 0;
  virtual void select_block(Block block) = 0;
  // Branches into a cold block are weighted as rarely taken, so its code is laid out last.
  virtual void set_cold(Block block) = 0;
  // SSA form comes from the variables' definitions; sealing is kept for back ends that need it.
  virtual void seal_block(Block block) = 0;
  virtual void seal_all_blocks() = 0;

  // Variables (i64) with automatic SSA construction.
  virtual Var declare_var() = 0;
  virtual void def_var(Var var, Val value) = 0;
  virtual Val use_var(Var var) = 0;

  // Constants; the bits are truncated to the type.
  virtual Val iconst(Type type, std::uint64_t bits) = 0;
  virtual Val fconst(double value) = 0;

  virtual Val int_op(IntOp op, Val a, Val b) = 0;
  virtual Val icmp(IntCmp cmp, Val a, Val b) = 0;  // i1
  virtual Val float_op(FloatOp op, Val a, Val b) = 0;
  virtual Val float_unary(FloatUnary op, Val a) = 0;
  virtual Val fcmp(FloatCmp cmp, Val a, Val b) = 0;  // i1
  virtual Val select(Val cond, Val if_true, Val if_false) = 0;
  virtual Val resize(Resize op, Val value, Type to) = 0;
  virtual Val convert(Convert op, Val value) = 0;

  // Memory at an i64 address plus a constant byte offset.
  virtual Val load(Type type, Val address, std::int32_t offset, MemClass memory = MemClass::other) = 0;
  virtual void store(Val value, Val address, std::int32_t offset, MemClass memory = MemClass::other) = 0;

  // Frame slots: bytes in the function's frame, 8-aligned. Accesses must lie inside the slot.
  virtual Slot create_slot(std::uint32_t size) = 0;
  virtual Val slot_load(Type type, Slot slot, std::uint32_t offset) = 0;
  virtual void slot_store(Slot slot, std::uint32_t offset, Val value) = 0;
  virtual Val slot_address(Slot slot, std::uint32_t offset) = 0;  // i64

  // The 64-bit absolute address of an external name; the loader fills it in.
  virtual Val extern_address(RelocKind kind, std::uint32_t index) = 0;
  // The address of a table (name index 0) whose first `bytes` are always readable, so its loads
  // may be moved ahead of the tests that guard them.
  virtual Val table_address(RelocKind kind, std::uint64_t bytes) = 0;
  // Calls with i64 arguments and an i64 result: of an external name, or of any i64 address
  // (with four arguments, a TranslatedFn).
  virtual Val call_extern(RelocKind kind, std::uint32_t index, std::span<const Val> args) = 0;
  virtual Val call_address(Val address, std::span<const Val> args) = 0;

  // Loop copies. While an exit block is set, a block made cold from then on becomes an exit:
  // it jumps to the exit block, and what is later emitted into it is discarded. A block with a
  // parameter stays as it is.
  virtual void set_cold_exit(Block exit) = 0;  // none: cold blocks are plain again
  virtual bool is_exit_target(Block block) = 0;  // some cold block became an exit to it
  // Whether a call can run from `entries` while control stays in blocks made at or after
  // `first` (so before any exit of such a copy).
  virtual bool reaches_call(std::span<const Block> entries, Block first) = 0;

  // Terminators. A condition may be i1 or any integer, taken as true when nonzero.
  virtual void jump(Block target) = 0;
  virtual void jump(Block target, Val argument) = 0;
  virtual void branch(Val cond, Block if_true, Block if_false) = 0;
  // Index k (i32 or i64, unsigned) goes to cases[k] when k < cases.size(), else to otherwise.
  virtual void switch_on(Val index, std::span<const Block> cases, Block otherwise) = 0;
  virtual void ret(Val value) = 0;
};

// The LLVM implementation, for x86-64 with SSE4.2 and POPCNT. Fails with LLVM's own text when
// the target cannot be made.
std::expected<std::unique_ptr<FunctionBuilder>, std::string> create_llvm_builder(const Settings& settings);

}  // namespace orv::backend
