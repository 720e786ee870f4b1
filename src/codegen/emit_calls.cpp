// Calls by a compile-time name, tried in order: an intrinsic computed inline, X(v) of a value that
// already is an X, a statically bound method (inlined when small, else called directly behind a
// class guard), and the site's SiteRecord call. Slow paths call rt_call_property in a cold block.

#include "abi/import_table.h"
#include "abi/module_format.h"
#include "abi/object_layout.h"
#include "abi/value.h"
#include "codegen/inline.h"
#include "codegen/method_translator.h"
#include "codegen/resolve.h"

namespace orv::codegen {

using backend::Block;
using backend::FloatCmp;
using backend::FloatOp;
using backend::FloatUnary;
using backend::IntCmp;
using backend::Type;
using Val = backend::Val;
using Var = backend::Var;

namespace {

using S = abi::ImportSlot;

}  // namespace

// Arguments are read straight from the operand stack, from depth first upwards. No count is
// checked here, so resolve_intrinsic, which is given argc, must match only calls that supply what
// the case reads.
Val MethodTranslator::emit_intrinsic(const IntrinsicMatch& match, std::uint32_t first) {
  const auto dbl = [&](std::uint32_t i) { return emit_to_double(stack_get(first + i), stack_kind(first + i)); };
  switch (match.kind) {
    case Intrinsic::abs: return emit_box_number(b_.float_unary(FloatUnary::abs, dbl(0)));
    case Intrinsic::ceil: return emit_box_number(b_.float_unary(FloatUnary::ceil, dbl(0)));
    case Intrinsic::floor: return emit_box_number(b_.float_unary(FloatUnary::floor, dbl(0)));
    case Intrinsic::round:
      // Ties go towards positive infinity: 2.5 becomes floor(3.0) = 3 and -2.5 becomes floor(-2.0)
      // = -2.
      return emit_box_number(b_.float_unary(FloatUnary::floor, b_.float_op(FloatOp::add, dbl(0), b_.fconst(0.5))));
    case Intrinsic::sqrt: return emit_box_number(b_.float_unary(FloatUnary::sqrt, dbl(0)));
    case Intrinsic::max:
    case Intrinsic::min: {
      // Named values fix the order: C++ leaves the evaluation order of function arguments open,
      // and each dbl call emits code, so nesting them could convert the second argument first.
      const Val x = dbl(0);
      const Val y = dbl(1);
      return emit_box_number(b_.float_op(match.kind == Intrinsic::max ? FloatOp::max : FloatOp::min, x, y));
    }
    case Intrinsic::random: return call_import(match.slot, {});
    case Intrinsic::unary_call: return call_import(match.slot, {emit_box_number(dbl(0))});
    case Intrinsic::binary_call: {
      const Val x = emit_box_number(dbl(0));
      const Val y = emit_box_number(dbl(1));
      return call_import(match.slot, {x, y});
    }
    case Intrinsic::is_nan: {
      const Val x = dbl(0);
      return emit_box_boolean(b_.fcmp(FloatCmp::uno, x, x));
    }
    case Intrinsic::to_int: return emit_box_int(emit_to_int32(stack_get(first), stack_kind(first)));
    case Intrinsic::to_uint: return emit_box_uint(emit_to_int32(stack_get(first), stack_kind(first)));
    case Intrinsic::to_number: return emit_box_number(dbl(0));
    case Intrinsic::to_boolean: return emit_box_boolean(emit_to_boolean(stack_get(first), stack_kind(first)));
  }
  return const_i64(abi::kUndefined);
}

// position is the receiver's stack depth, with the arguments right above it. The result is
// returned and not pushed, which lets emit_unit_append use the call inside a cold block of its own
// and join its value with another path's.
Val MethodTranslator::emit_property_call(std::uint32_t index, std::uint32_t position, std::uint32_t multiname,
                                         std::uint32_t argc, bool drop) {
  const InferredType t = stack_type(position);
  const std::uint32_t first = position + 1;
  if (const auto match = resolve_intrinsic(ctx_, t.kind, multiname, argc)) return emit_intrinsic(*match, first);

  // The kind that code after the call may rely on. A dropped result has no reader, so Any spares
  // it the coercion.
  const BuiltinKind g = drop ? BuiltinKind::Any : expected_result_kind(index);
  const std::uint32_t site = site_number_of(index);
  const Val receiver = stack_get(position);
  const Val name = const_i64(multiname);
  const Val count = const_i64(argc);
  const Val number = const_i64(site);

  if (argc == 1 && t.kind == TypeKind::ScriptGlobal) {
    if (const auto named = class_by_multiname(ctx_, multiname); named && *named == t.class_index) {
      // X(v) of an X is v itself.
      const Val v = stack_get(first);
      const JoinBlocks jb = new_join_block();
      const Val object = untag_object(v, TypeKind::Any, jb.cold);
      const Val cls = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectClassOffset),
                                     backend::MemClass::object_header);
      const Block hit = b_.create_block();
      // The class must match exactly, so an instance of a subclass takes the cold call too.
      b_.branch(b_.icmp(IntCmp::eq, cls, load_at(class_table_record(*named), abi::kClassRecord)), hit, jb.cold);
      b_.select_block(hit);
      b_.jump(jb.join, v);
      b_.select_block(jb.cold);
      // Spilled inside the cold block, so that a hit doesn't write the argument to memory.
      const Val r = call_import(S::rt_call_property, {receiver, name, count, spill_arguments(first, argc), number});
      check_exception(r);
      b_.jump(jb.join, r);
      b_.select_block(jb.join);
      return b_.block_param(jb.join);
    }
  }

  if (const LayoutEntry* method = resolve_static_method(t, multiname)) {
    return emit_static_call(index, position, t, multiname, *method, argc, g);
  }

  if (copying_ >= 0 && !never_an_object(t.kind)) {
    if (const Val r = emit_guessed_call(index, position, multiname, argc)) return r;
  }
  // Spilled before the paths split, since both the record's target and the cold rt_call_property
  // read this array.
  const Val argv = spill_arguments(first, argc);
  // Such a receiver has no object header to take a class from, so the site's record is of no use
  // and the runtime is called directly.
  if (never_an_object(t.kind)) {
    const Val r = call_import(S::rt_call_property, {receiver, name, count, argv, number});
    check_exception(r);
    return r;
  }
  const TableAddress record = site_record(site);
  const JoinBlocks jb = new_join_block();
  const auto [target, env] = emit_call_words(receiver, t.kind, record, jb.cold);
  const Val call_args[] = {env, receiver, count, argv};
  const Val r = b_.call_address(target, call_args);
  check_exception(r);
  return finish_with_typed_call(jb, r, S::rt_call_property, {receiver, name, count, argv, number}, false, g);
}

// The record's own key first, then the table of further receivers the runtime keeps for the
// site. Class objects are keyed by their Value, which only the record's own key holds.
std::pair<backend::Val, backend::Val> MethodTranslator::emit_call_words(Val receiver, TypeKind k,
                                                                        TableAddress record, Block cold) {
  // These kinds return early because the table below is searched by object class, and their key is
  // not one.
  if (k == TypeKind::ClassObject || k == TypeKind::MathClass || k == TypeKind::NumberClass || k == TypeKind::Opaque) {
    emit_site_key_check(receiver, k, record, abi::kCallKey, cold);
    return {load_at(record, abi::kCallTarget), load_at(record, abi::kCallEnv)};
  }
  const Val key = load_at(record, abi::kCallKey);
  const Val object = untag_object(receiver, k, cold);
  const Val cls = b_.load(backend::Type::i64, object, static_cast<std::int32_t>(abi::kObjectClassOffset),
                          backend::MemClass::object_header);
  // Several blocks lead to hit, each with its own target and environment, so the two travel in
  // variables that every one of those blocks defines.
  const Var target = b_.declare_var();
  const Var env = b_.declare_var();
  const Block hit = b_.create_block();
  const Block own = b_.create_block();
  Block next = b_.create_block();
  b_.branch(b_.icmp(IntCmp::eq, cls, key), own, next);
  b_.select_block(own);
  b_.def_var(target, load_at(record, abi::kCallTarget));
  b_.def_var(env, load_at(record, abi::kCallEnv));
  b_.jump(hit);
  b_.select_block(next);
  // Zero means that there is no table for this site, so the test has to come before the loads
  // through it.
  const Val table = load_at(record, abi::kCallTableWord);
  next = b_.create_block();
  b_.branch(b_.icmp(IntCmp::ne, table, const_i64(0)), next, cold);
  // The search is unrolled, one compare per entry, with the class at offset 0, the target at 8 and
  // the environment at 16. No count is read, so an unfilled entry must hold a word that equals no
  // class.
  for (std::uint32_t e = 0; e < abi::kCallTableEntries; ++e) {
    b_.select_block(next);
    const auto at = static_cast<std::int32_t>(e * abi::kCallTableEntryStride);
    const Block found = b_.create_block();
    next = e + 1 < abi::kCallTableEntries ? b_.create_block() : cold;
    b_.branch(b_.icmp(IntCmp::eq, b_.load(backend::Type::i64, table, at, backend::MemClass::runtime_table), cls), found,
              next);
    b_.select_block(found);
    b_.def_var(target, b_.load(backend::Type::i64, table, at + 8, backend::MemClass::runtime_table));
    b_.def_var(env, b_.load(backend::Type::i64, table, at + 16, backend::MemClass::runtime_table));
    b_.jump(hit);
  }
  b_.select_block(hit);
  return {b_.use_var(target), b_.use_var(env)};
}

// Only an Instance receiver goes without a guard and returns its result directly. For other kinds
// a guard miss calls rt_call_property in the cold block, and the two results meet at the join.
Val MethodTranslator::emit_static_call(std::uint32_t index, std::uint32_t position, InferredType t,
                                       std::uint32_t multiname, const LayoutEntry& method, std::uint32_t argc,
                                       BuiltinKind g) {
  const std::uint32_t first = position + 1;
  const Val receiver = stack_get(position);
  const bool guarded = t.kind != TypeKind::Instance;
  JoinBlocks jb;
  if (guarded) {
    jb = new_join_block();
    emit_class_guard(receiver, t, jb.cold);
  }
  Val r = emit_inlined_call(t, receiver, method, first, argc);
  if (!r) {
    const Val argv = spill_arguments(first, argc);
    // The environment comes from the class that declares the method, not from the receiver's, so
    // an inherited method runs in its own scope.
    const Val env = load_at(class_table_record(method.declaring_class), abi::kScopeEnv);
    const Val args[] = {env, receiver, const_i64(argc), argv};
    r = b_.call_extern(backend::RelocKind::method, method.method, args);
    check_exception(r);
  }
  if (!guarded) return r;
  b_.jump(jb.join, r);
  b_.select_block(jb.cold);
  // Spilled anew, because an inlined call spills nothing and the direct call's spill lies on the
  // other path.
  const Val slow = call_import(S::rt_call_property, {receiver, const_i64(multiname), const_i64(argc),
                                                     spill_arguments(first, argc), const_i64(site_number_of(index))});
  check_exception(slow);
  // The runtime can return a Value of any kind, while code after the join relies on g, so this arm
  // is coerced before the two meet.
  b_.jump(jb.join, coerce_result(slow, g));
  b_.select_block(jb.join);
  return b_.block_param(jb.join);
}

// Decides without emitting anything; nullopt means the method has to be called. A translator that
// is itself inlining has caller_ set and is refused, which limits inlining to one level.
std::optional<std::vector<InferredType>> MethodTranslator::inline_entry_types(InferredType t, std::uint32_t method,
                                                                             std::uint32_t first,
                                                                             std::uint32_t argc) const {
  if (!options_.inline_calls || caller_ != nullptr || (copying_ >= 0 && !inlines_in_copy(method))) return std::nullopt;
  if (t.kind != TypeKind::Instance && t.kind != TypeKind::InstanceOrNull) return std::nullopt;
  const swf::AbcMethodBody* body = abc_.method_body(method);
  // Both tables are indexed by method further down, so the bounds are tested first.
  if (body == nullptr || method >= ctx_.method_owner.size() || method >= ctx_.analysis.methods.size()) {
    return std::nullopt;
  }
  if (!inline_size_fits(*body, ctx_.analysis.methods[method])) return std::nullopt;
  std::vector<InferredType> arg_types;
  for (std::uint32_t i = 0; i < argc; ++i) arg_types.push_back(stack_type(first + i));
  // The callee is judged by the types of this very call, so a method may be inlined at one site
  // and called at another.
  std::vector<InferredType> types = callee_entry_types(ctx_, method, body->local_count, t, arg_types);
  const InferenceContext callee{ctx_, inference_.layouts, ctx_.method_owner[method]};
  if (!can_inline(callee, method, argc, types)) return std::nullopt;
  return types;
}

Val MethodTranslator::emit_inlined_call(InferredType t, Val receiver, const LayoutEntry& entry, std::uint32_t first,
                                        std::uint32_t argc) {
  const std::optional<std::vector<InferredType>> types = inline_entry_types(t, entry.method, first, argc);
  if (!types) return Val{};
  return emit_inlined_body(receiver, entry, *types, first, argc);
}

// types must describe the entry of this same method. params[i] is read without a bounds test, so
// argc may not exceed the declared parameters; can_inline is given argc to judge that.
Val MethodTranslator::emit_inlined_body(Val receiver, const LayoutEntry& entry, std::span<const InferredType> types,
                                        std::uint32_t first, std::uint32_t argc) {
  const std::uint32_t method = entry.method;
  const std::vector<std::uint32_t>& params = abc_.methods[method].param_types;
  std::vector<Val> args;
  for (std::uint32_t i = 0; i < argc; ++i) {
    args.push_back(coerce_to_kind(stack_get(first + i), stack_kind(first + i), builtin_kind(abc_, params[i])));
  }
  // Shares b_, so the body lands in the function being built, and passes this as the caller whose
  // handlers take its exceptions.
  MethodTranslator inlined(b_, ctx_, inference_.layouts, method, options_, this);
  const Val env = load_at(class_table_record(entry.declaring_class), abi::kScopeEnv);
  const Val r = inlined.translate_inlined(env, receiver, types, args);
  if (arity_error_.empty()) arity_error_ = std::move(inlined.arity_error_);
  return r;
}

// The body goes into the caller's function: registers and operand-stack variables apart from the
// caller's (shared by the function's inlined bodies, which never overlap), every
// return a jump to the continuation, and exceptions to the caller's handlers of the call.
Val MethodTranslator::translate_inlined(Val env, Val receiver, std::span<const InferredType> entry_types,
                                        std::span<const Val> args) {
  inline_env_ = env;
  return_kind_ = builtin_kind(abc_, abc_.methods[method_].return_type);
  declare_inlined_frame();
  register_set(0, receiver);
  // Argument i goes to register i + 1, as register 0 holds the receiver. A register whose id is 0
  // has no variable and gets no store.
  for (std::size_t i = 0; i < args.size() && i + 1 < registers_.size(); ++i) {
    if (registers_[i + 1].id != 0) register_set(static_cast<std::uint32_t>(i + 1), args[i]);
  }
  start_types_.assign(entry_types.begin(), entry_types.end());
  inferred_ = infer_types(inference_, analysis_, start_types_, {});
  // Must exist before translate_body runs, because the returns in the body jump to it; its
  // parameter carries the returned value.
  continuation_ = b_.create_param_block();
  translate_body();
  b_.select_block(continuation_);
  return b_.block_param(continuation_);
}

}  // namespace orv::codegen
