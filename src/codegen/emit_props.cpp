// Property access, calls and lookups by name, each through its entry point with the instruction's
// SiteRecord or FindCache number. A name taken from the stack (MultinameL, MultinameLA) goes to
// the by-value entry with the key; a namespace taken from the stack is left to emit_unsupported.

#include "abi/import_table.h"
#include "abi/value.h"
#include "codegen/method_translator.h"

namespace orv::codegen {
namespace {

using backend::Val;
using K = swf::InstructionKind;
using S = abi::ImportSlot;

}  // namespace

bool MethodTranslator::emit_property_instruction(std::uint32_t index) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  switch (insn.kind) {
    case K::GetProperty: case K::SetProperty: case K::InitProperty: case K::CallProperty:
    case K::CallPropLex: case K::CallPropVoid: case K::ConstructProp: case K::FindProperty:
    case K::FindPropStrict: case K::GetLex:
      break;
    default: return false;
  }
  const std::uint32_t m = insn.u(0);
  if (is_runtime_qualified(m)) return false;
  const bool late = is_late_name(m);
  const std::uint32_t d = depth_;
  const std::uint32_t s = analysis_.states[index].scope;
  const Val name = const_i64(m);
  const auto result_to = [&](std::uint32_t position, Val r) {
    check_exception(r);
    stack_set(position, r);
  };
  switch (insn.kind) {
    case K::GetProperty:
      if (late) {
        result_to(d - 2, call_import(S::rt_get_property_by_value, {stack_get(d - 2), name, stack_get(d - 1)}));
      } else {
        result_to(d - 1, call_import(S::rt_get_property, {stack_get(d - 1), name, const_i64(site_number_of(index))}));
      }
      return true;
    case K::SetProperty:
    case K::InitProperty: {
      const bool init = insn.kind == K::InitProperty;
      Val r;
      if (late) {
        r = call_import(init ? S::rt_init_property_by_value : S::rt_set_property_by_value,
                        {stack_get(d - 3), name, stack_get(d - 2), stack_get(d - 1)});
      } else {
        r = call_import(init ? S::rt_init_property : S::rt_set_property,
                        {stack_get(d - 2), name, stack_get(d - 1), const_i64(site_number_of(index))});
      }
      check_exception(r);
      return true;
    }
    case K::CallProperty:
    case K::CallPropLex:
    case K::CallPropVoid:
    case K::ConstructProp: {
      const bool construct = insn.kind == K::ConstructProp;
      const std::uint32_t n = insn.u(1);
      const std::uint32_t b = d - n;
      const std::uint32_t receiver = late ? b - 2 : b - 1;
      const Val argc = const_i64(n);
      const Val argv = spill_arguments(b, n);
      Val r;
      if (late) {
        r = call_import(construct ? S::rt_construct_property_by_value : S::rt_call_property_by_value,
                        {stack_get(receiver), name, stack_get(b - 1), argc, argv});
      } else {
        r = call_import(construct ? S::rt_construct_property : S::rt_call_property,
                        {stack_get(receiver), name, argc, argv, const_i64(site_number_of(index))});
      }
      check_exception(r);
      if (insn.kind != K::CallPropVoid) stack_set(receiver, r);
      return true;
    }
    case K::FindProperty:
    case K::FindPropStrict: {
      const Val strict = const_i64(insn.kind == K::FindPropStrict ? 1 : 0);
      if (late) {
        result_to(d - 1, call_import(S::rt_find_property_by_value, {scope_address(), const_i64(s), scope_environment(),
                                                                    name, stack_get(d - 1), strict}));
      } else {
        result_to(d, call_import(S::rt_find_property, {scope_address(), const_i64(s), scope_environment(), name,
                                                       strict, const_i64(site_number_of(index))}));
      }
      return true;
    }
    case K::GetLex:
      // GetLex takes no name parts from the stack.
      if (late) return false;
      result_to(d, call_import(S::rt_get_lex, {scope_address(), const_i64(s), scope_environment(), name,
                                               const_i64(site_number_of(index))}));
      return true;
    default: return false;
  }
}

}  // namespace orv::codegen
