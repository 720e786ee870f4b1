// Scope stack, slots, object creation, calls without a property name, super access, type tests,
// for-in enumeration and FindDef. Nearly every one is a call of its entry point followed by the
// exception test; a result replaces the first popped operand.

#include "abi/import_table.h"
#include "abi/module_format.h"
#include "abi/value.h"
#include "codegen/method_translator.h"

namespace orv::codegen {
namespace {

using backend::Block;
using backend::Type;
using backend::Val;
using K = swf::InstructionKind;
using S = abi::ImportSlot;
using MK = swf::MultinameKind;

// IsTypeLate answers a test against the Number class at translation time for these kinds; a value
// of another kind still goes to the runtime.
bool is_numeric_kind(TypeKind k) { return k == TypeKind::Int || k == TypeKind::Number || k == TypeKind::Numeric; }

}  // namespace

// The first call numbers the whole method in one walk and later calls read the table. The two
// tables count separately, each from the method's own base: with bases sites = 10 and finds = 4,
// visited instructions of the kinds FindCache, SiteRecord, FindCache get 4, 10, 5.
std::uint32_t MethodTranslator::site_number_of(std::uint32_t index) {
  if (site_numbers_.empty()) {
    const SiteBases bases = method_ < ctx_.analysis.bases.size() ? ctx_.analysis.bases[method_] : SiteBases{};
    std::uint32_t sites = bases.sites;
    std::uint32_t finds = bases.finds;
    // Unvisited instructions and those without a table keep 0 and use up no number. As 0 can also
    // be a real number, it does not tell whether an instruction has a site.
    site_numbers_.assign(analysis_.instructions.size(), 0);
    for (std::size_t i = 0; i < analysis_.instructions.size(); ++i) {
      if (!analysis_.states[i].visited) continue;
      switch (site_table_of(analysis_.instructions[i].insn.kind)) {
        case SiteTable::SiteRecord: site_numbers_[i] = sites++; break;
        case SiteTable::FindCache: site_numbers_[i] = finds++; break;
        case SiteTable::None: break;
      }
    }
  }
  return index < site_numbers_.size() ? site_numbers_[index] : 0;
}

// Gives the environment as a tagged object value. A null environment has to stay 0, because adding
// the tag would turn it into an object at address zero; the select picks between the two without a
// branch.
MethodTranslator::Val MethodTranslator::scope_environment() {
  // An inlined body runs in its own class's environment, not its caller's.
  const Val env = inline_env_ ? inline_env_ : b_.param(0);
  const Val tagged = b_.int_op(backend::IntOp::or_, env, const_i64(std::uint64_t{abi::kTagObject} << 48));
  return b_.select(b_.icmp(backend::IntCmp::eq, env, const_i64(0)), env, tagged);
}

// These kinds take their namespace from the operand stack at run time, so the multiname index
// alone does not identify the property. An index without a multiname gives false here and in
// is_late_name.
bool MethodTranslator::is_runtime_qualified(std::uint32_t multiname) const {
  const swf::AbcMultiname* m = abc_.multiname_at(multiname);
  if (m == nullptr) return false;
  return m->kind == MK::RTQName || m->kind == MK::RTQNameA || m->kind == MK::RTQNameL || m->kind == MK::RTQNameLA;
}

// Here the name itself is an operand on the stack. It is kept apart from the runtime-qualified
// kinds because DeleteProperty can handle a late name but refuses a runtime namespace.
bool MethodTranslator::is_late_name(std::uint32_t multiname) const {
  const swf::AbcMultiname* m = abc_.multiname_at(multiname);
  return m != nullptr && (m->kind == MK::MultinameL || m->kind == MK::MultinameLA);
}

bool MethodTranslator::is_late_or_runtime_name(std::uint32_t multiname) const {
  return is_runtime_qualified(multiname) || is_late_name(multiname);
}

// A super call on `this` of the method's own class calls the method the superclass binds the
// name to, whatever the subclasses override: bound statically when that is a translated method.
const LayoutEntry* MethodTranslator::super_method(InferredType receiver, std::uint32_t multiname) const {
  const std::optional<std::uint32_t> owner = inference_.owner;
  const auto& layouts = inference_.layouts;
  // The receiver must be typed as a non-null instance of exactly the owner class. InstanceOrNull
  // or another class index gives nullptr, and the caller then uses rt_call_super.
  if (!owner || *owner >= layouts.size() || receiver.kind != TypeKind::Instance || receiver.class_index != *owner) {
    return nullptr;
  }
  const ClassLayout& own = layouts[*owner];
  if (own.super_is_abc == 0 || own.super_index >= layouts.size()) return nullptr;
  // The search starts at the superclass, so an override in the owner itself is not found.
  const auto member = find_in_instance_side(ctx_, layouts, own.super_index, multiname);
  const LayoutEntry* e = member ? member->entry : nullptr;
  if (e == nullptr || e->kind != EntryKind::Method || e->declaring_class >= layouts.size()) return nullptr;
  const auto& has_body = ctx_.analysis.has_body;
  // A method without a translated body has nothing to call directly, so it also falls back to the
  // runtime.
  return e->method < has_body.size() && has_body[e->method] ? e : nullptr;
}

// Super access needs the method's class and a name known at compile time; without them the
// instruction is left to emit_unsupported.
bool MethodTranslator::emit_super_instruction(std::uint32_t index) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  const std::uint32_t d = depth_;
  const std::optional<std::uint32_t> owner = inference_.owner;
  if (!owner) return false;
  // The runtime receives the class that owns the running method, not its superclass.
  const Val x = const_i64(*owner);
  switch (insn.kind) {
    case K::ConstructSuper: {
      const std::uint32_t n = insn.u(0);
      // The arguments fill positions b to d - 1 and the receiver lies just below them. With d = 5
      // and n = 2, b is 3, the receiver is at 2 and the arguments are at 3 and 4.
      const std::uint32_t b = d - n;
      check_exception(
          call_import(S::rt_construct_super, {stack_get(b - 1), x, const_i64(n), spill_arguments(b, n)}));
      return true;
    }
    case K::CallSuper:
    case K::CallSuperVoid: {
      const std::uint32_t m = insn.u(0);
      const std::uint32_t n = insn.u(1);
      // A late or runtime name would occupy stack positions of its own, and b - 1 would no longer
      // be the receiver. Refusing before any code is emitted leaves the instruction whole for the
      // caller.
      if (is_late_or_runtime_name(m)) return false;
      const std::uint32_t b = d - n;
      Val r;
      // The direct call is given the superclass as the receiver's type, so that it agrees with the
      // class in which the method was looked up.
      if (const LayoutEntry* method = super_method(stack_type(b - 1), m)) {
        r = emit_static_call(index, b - 1, InferredType{TypeKind::Instance, inference_.layouts[*owner].super_index}, m,
                             *method, n, BuiltinKind::Any);
      } else {
        r = call_import(S::rt_call_super, {stack_get(b - 1), x, const_i64(m), const_i64(n), spill_arguments(b, n)});
        check_exception(r);
      }
      // CallSuperVoid pushes nothing, so its result is dropped after the call.
      if (insn.kind == K::CallSuper) stack_set(b - 1, r);
      return true;
    }
    case K::GetSuper: {
      const std::uint32_t m = insn.u(0);
      if (is_late_or_runtime_name(m)) return false;
      const Val r = call_import(S::rt_get_super, {stack_get(d - 1), x, const_i64(m)});
      check_exception(r);
      stack_set(d - 1, r);
      return true;
    }
    case K::SetSuper: {
      const std::uint32_t m = insn.u(0);
      if (is_late_or_runtime_name(m)) return false;
      // The receiver is at d - 2 and the value at d - 1; both are consumed and no result is
      // stored.
      check_exception(call_import(S::rt_set_super, {stack_get(d - 2), x, const_i64(m), stack_get(d - 1)}));
      return true;
    }
    default: return false;
  }
}

// Returns false for an instruction it does not translate. Stack positions are absolute and count
// from d, the depth before the instruction: a result with no operands goes to d, one that replaces
// a single operand to d - 1, one that replaces two to d - 2. depth_ itself is not changed here.
bool MethodTranslator::emit_scope_instruction(std::uint32_t index) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  const std::uint32_t d = depth_;
  const std::uint32_t s = analysis_.states[index].scope;
  // Calls an entry point, tests for an exception and puts the result at `position`.
  const auto to = [&](std::uint32_t position, S slot, std::initializer_list<Val> args) {
    const Val r = call_import(slot, args);
    check_exception(r);
    stack_set(position, r);
  };
  const auto global_scope = [&] {
    // Every use emits a new call, and the current scope depth goes along so that the runtime knows
    // how many scope words are in use.
    return call_import(S::rt_get_global_scope, {scope_address(), const_i64(s), scope_environment()});
  };
  switch (insn.kind) {
    // Scope stack.
    case K::PushScope:
    // Each scope entry is one 8-byte word, so with s = 2 the object is stored at byte 16. PushWith
    // stores the same word as PushScope and leaves no mark of the difference.
    case K::PushWith: b_.slot_store(scope_slot(), 8 * s, stack_get(d - 1)); return true;
    // No code is needed: the scope depth is known at translation time from the analysis states,
    // and the next push overwrites the old word.
    case K::PopScope: return true;
    case K::GetScopeObject:
      // An entry beyond the current depth was never stored: refused when reached.
      if (insn.u(0) >= s) return false;
      stack_set(d, b_.slot_load(Type::i64, scope_slot(), 8 * insn.u(0)));
      return true;
    case K::GetGlobalScope: stack_set(d, global_scope()); return true;
    case K::GetOuterScope:
      // Outer scopes are read from the environment by index, not from the scope words of this
      // frame.
      stack_set(d, call_import(S::rt_capture_scope, {scope_environment(), const_i64(insn.u(0))}));
      return true;

    // Slots.
    case K::GetSlot: to(d - 1, S::rt_get_slot, {stack_get(d - 1), const_i64(insn.u(0))}); return true;
    case K::SetSlot:
      check_exception(call_import(S::rt_set_slot, {stack_get(d - 2), const_i64(insn.u(0)), stack_get(d - 1)}));
      return true;
    // The object comes from the global scope and not from the stack, so nothing is popped and the
    // result goes to d.
    case K::GetGlobalSlot: to(d, S::rt_get_slot, {global_scope(), const_i64(insn.u(0))}); return true;
    case K::SetGlobalSlot:
      check_exception(call_import(S::rt_set_slot, {global_scope(), const_i64(insn.u(0)), stack_get(d - 1)}));
      return true;

    // New objects, functions and classes.
    case K::NewObject: {
      const std::uint32_t n = insn.u(0);
      // Each property takes two positions, a name and a value. With d = 7 and n = 2, b is 3 and
      // positions 3 to 6 are spilled, while the count passed to the runtime is 2 pairs, not 4
      // values. With n = 0, b equals d and the result is simply pushed.
      const std::uint32_t b = d - 2 * n;
      to(b, S::rt_new_object, {spill_arguments(b, 2 * n), const_i64(n)});
      return true;
    }
    case K::NewArray: {
      const std::uint32_t n = insn.u(0);
      const std::uint32_t b = d - n;
      to(b, S::rt_new_array, {spill_arguments(b, n), const_i64(n)});
      return true;
    }
    case K::NewActivation: to(d, S::rt_new_activation, {const_i64(method_)}); return true;
    case K::NewCatch: to(d, S::rt_new_catch, {const_i64(method_), const_i64(insn.u(0))}); return true;
    case K::NewFunction:
      // The new function gets the scope words in use now together with the environment, as its
      // body may look names up in both.
      to(d, S::rt_new_function, {const_i64(insn.u(0)), scope_address(), const_i64(s), scope_environment()});
      return true;
    case K::NewClass:
      // The base class at d - 1 is the operand, and the new class takes its place.
      to(d - 1, S::rt_new_class,
         {const_i64(insn.u(0)), stack_get(d - 1), scope_address(), const_i64(s), scope_environment()});
      return true;
    case K::ApplyType: {
      const std::uint32_t n = insn.u(0);
      const std::uint32_t b = d - n;
      to(b - 1, S::rt_apply_type, {stack_get(b - 1), const_i64(n), spill_arguments(b, n)});
      return true;
    }

    // Calls and construction without a property name.
    case K::Call: {
      const std::uint32_t n = insn.u(0);
      // Two values lie below the arguments: the function at b - 2 and the receiver at b - 1. With
      // d = 6 and n = 2, b is 4, the function is at 2, the receiver at 3, and the result replaces
      // the function at 2.
      const std::uint32_t b = d - n;
      to(b - 2, S::rt_call, {stack_get(b - 2), stack_get(b - 1), const_i64(n), spill_arguments(b, n)});
      return true;
    }
    case K::Construct: {
      const std::uint32_t n = insn.u(0);
      // Construction has no receiver operand, so the constructor is directly below the arguments
      // at b - 1 and the result replaces it.
      const std::uint32_t b = d - n;
      to(b - 1, S::rt_construct, {stack_get(b - 1), const_i64(n), spill_arguments(b, n)});
      return true;
    }
    case K::ConstructSuper:
    case K::CallSuper:
    case K::CallSuperVoid:
    case K::GetSuper:
    case K::SetSuper: return emit_super_instruction(index);

    // Type tests.
    case K::IsType: to(d - 1, S::rt_is_type_index, {stack_get(d - 1), const_i64(insn.u(0))}); return true;
    case K::AsType: to(d - 1, S::rt_as_type_index, {stack_get(d - 1), const_i64(insn.u(0))}); return true;
    case K::IsTypeLate:
      // Both operand kinds are already known, and any numeric value is a Number, so the answer is
      // the constant true and no call is emitted.
      if (stack_kind(d - 1) == TypeKind::NumberClass && is_numeric_kind(stack_kind(d - 2))) {
        stack_set(d - 2, const_i64(abi::kTrue));
        return true;
      }
      to(d - 2, S::rt_is_type, {stack_get(d - 2), stack_get(d - 1)});
      return true;
    case K::AsTypeLate: to(d - 2, S::rt_as_type, {stack_get(d - 2), stack_get(d - 1)}); return true;
    case K::InstanceOf: to(d - 2, S::rt_instance_of, {stack_get(d - 2), stack_get(d - 1)}); return true;
    case K::In: to(d - 2, S::rt_in, {stack_get(d - 2), stack_get(d - 1)}); return true;
    case K::TypeOf: stack_set(d - 1, call_import(S::rt_typeof, {stack_get(d - 1)})); return true;

    // Enumeration.
    case K::HasNext: to(d - 2, S::rt_has_next, {stack_get(d - 2), stack_get(d - 1)}); return true;
    case K::NextName: to(d - 2, S::rt_next_name, {stack_get(d - 2), stack_get(d - 1)}); return true;
    case K::NextValue: to(d - 2, S::rt_next_value, {stack_get(d - 2), stack_get(d - 1)}); return true;
    case K::HasNext2: {
      const std::uint32_t o = insn.u(0);
      const std::uint32_t i = insn.u(1);
      // Both registers are checked before anything is emitted, so a refusal leaves no partial code
      // behind.
      if (!register_ok(o) || !register_ok(i)) return false;
      // The runtime updates the object and the index through pointers, so both registers are
      // copied to a pair of words in memory: the object at byte 0, the index at byte 8.
      b_.slot_store(pair_slot(), 0, register_get(o));
      b_.slot_store(pair_slot(), 8, register_get(i));
      const Val r = call_import(S::rt_has_next2, {b_.slot_address(pair_slot(), 0), b_.slot_address(pair_slot(), 8)});
      check_exception(r);
      // The runtime may have cleared both registers when the enumeration ended.
      register_set(o, b_.slot_load(Type::i64, pair_slot(), 0));
      // The index is written back last, so it wins should both operands name the same register.
      register_set(i, b_.slot_load(Type::i64, pair_slot(), 8));
      // The operands were registers, so the stack has lost nothing and the result is pushed at d.
      stack_set(d, r);
      return true;
    }

    case K::DeleteProperty: {
      const std::uint32_t m = insn.u(0);
      if (is_runtime_qualified(m)) return false;
      if (is_late_name(m)) {
        // The name is popped as well, so the result goes one position lower than in the other
        // case. The multiname is still passed beside the name value.
        to(d - 2, S::rt_delete_property_by_value, {stack_get(d - 2), const_i64(m), stack_get(d - 1)});
      } else {
        to(d - 1, S::rt_delete_property, {stack_get(d - 1), const_i64(m)});
      }
      return true;
    }

    // FindDef: the FindCache word once the runtime has filled it, else the strict lookup.
    case K::FindDef: {
      const std::uint32_t number = site_number_of(index);
      const Val table = b_.extern_address(backend::RelocKind::find, 0);
      // The table address is that of entry 0; the entry is chosen by the displacement, so number 3
      // reads at three strides plus the result offset.
      const Val cached = b_.load(Type::i64, table,
                                 static_cast<std::int32_t>(abi::kFindCacheStride * number + abi::kFindResultOffset),
                                 backend::MemClass::runtime_table);
      // The exception marker stands for a word not yet filled. It cannot be mistaken for a found
      // object, because a lookup that returns the marker does not get past check_exception.
      const Val filled = b_.icmp(backend::IntCmp::ne, cached, const_i64(abi::kExceptionMarker));
      const Block hit = b_.create_block();
      const Block miss = b_.create_block();
      const Block join = b_.create_param_block();
      b_.set_cold(miss);
      b_.branch(filled, hit, miss);
      b_.select_block(hit);
      b_.jump(join, cached);
      b_.select_block(miss);
      // The site number goes along so that the runtime can fill the word which the hit path reads
      // next time.
      const Val r = call_import(S::rt_find_property, {scope_address(), const_i64(0), const_i64(0),
                                                      const_i64(insn.u(0)), const_i64(1), const_i64(number)});
      check_exception(r);
      // The jump follows the exception test, so the join block receives a real object from either
      // side.
      b_.jump(join, r);
      b_.select_block(join);
      stack_set(d, b_.block_param(join));
      return true;
    }
    default: return false;
  }
}

}  // namespace orv::codegen
