// FindProperty, FindPropStrict and GetLex with a compile-time name: answered from what static
// resolution knows (the owner class, `this`, Math, Number, the global object), else from the
// site's FindCache word, with the entry point as the cold slow path.

#include "abi/import_table.h"
#include "abi/value.h"
#include "codegen/method_translator.h"
#include "codegen/resolve.h"
#include "codegen/static_binding.h"

namespace orv::codegen {

using backend::Block;
using backend::IntCmp;
using backend::Type;
using Val = backend::Val;

namespace {

using S = abi::ImportSlot;

// Narrows a declared slot kind to Int, Uint, Number or Boolean. Everything else, String included,
// is passed on as Any, so no promise is made about it to the code that joins the fast and slow
// results.
BuiltinKind checked_kind(BuiltinKind k) {
  return k == BuiltinKind::Int || k == BuiltinKind::Uint || k == BuiltinKind::Number || k == BuiltinKind::Boolean
             ? k
             : BuiltinKind::Any;
}

}  // namespace

// The boot fills the record after the classes; until then the scope search answers.
Val MethodTranslator::load_builtin_global() {
  return load_at(class_table_record(extra_class_record(abi::kGlobalRecordAfterClasses)), abi::kClassObject);
}

// Finds a known instance of exactly this class without a search: register 0 first, then the scope
// stack. An empty Val means inference could not prove one and no code was emitted, so callers must
// test the result before using it.
Val MethodTranslator::this_of_class(std::uint32_t class_index) {
  const InferredType self{TypeKind::Instance, class_index};
  // Script can assign to register 0, so its inferred type decides, not its position.
  if (register_ok(0) && types_.registers.size() > 0 && types_.registers[0] == self) return register_get(0);
  for (std::uint32_t i = 0; i < types_.scopes.size() && i < analysis_.max_scope; ++i) {
    // The scope slot is an array of 8-byte words; entry 2 is at byte 16. The max_scope bound keeps
    // the load inside it.
    if (types_.scopes[i] == self) return b_.slot_load(Type::i64, scope_slot(), 8 * i);
  }
  return Val{};
}

// Yields the object that holds the name, not the named value. The name is resolved at translation
// time to choose the cheapest load. Apart from a proven `this`, each route falls back to
// rt_find_property with the same arguments, so a word that is not filled yet costs time and does
// not change the answer.
Val MethodTranslator::emit_find_property(std::uint32_t index, std::uint32_t multiname, bool strict) {
  const std::uint32_t s = analysis_.states[index].scope;
  const std::uint32_t number = site_number_of(index);
  const Val name = const_i64(multiname);
  const Val args[] = {scope_address(), const_i64(s), scope_environment(), name, const_i64(strict ? 1 : 0),
                      const_i64(number)};
  const std::vector<ScopeEntry> scopes = scope_entries(types_);
  const ScopeResolution r = resolve_scope_name(ctx_, inference_.layouts, scopes, inference_.owner, multiname);
  switch (r.code) {
    // Math and Number are properties of the global object, so finding either name gives the global
    // and not the class.
    case scope_code::math: case scope_code::number: case scope_code::builtin_global: {
      // Before the boot fills the global object's word, the site's cache answers once filled.
      const TableAddress cache = data_table_address(backend::RelocKind::find, number, abi::kFindCacheStride);
      const Val global = load_builtin_global();
      // kExceptionMarker means the global's word is still empty. Both words are loaded and the
      // select prefers the global, so a filled site cache matters only until then.
      const Val word = b_.select(b_.icmp(IntCmp::ne, global, const_i64(abi::kExceptionMarker)), global,
                                 load_at(cache, 0));
      return cached_or_slow(word, S::rt_find_property, args);
    }
    case scope_code::static_slot: case scope_code::static_method: case scope_code::static_accessor:
    case scope_code::static_class_slot:
      // Static members live on the class object, which is therefore the object found.
      return cached_or_slow(load_at(class_table_record(r.class_index), abi::kClassObject), S::rt_find_property, args);
    case scope_code::instance_member:
      // An instance member belongs to `this`. If no register or scope is proven to hold it, the
      // site's cache below is used.
      if (const Val self = this_of_class(r.class_index)) return self;
      break;
    default: break;
  }
  const TableAddress cache = data_table_address(backend::RelocKind::find, number, abi::kFindCacheStride);
  return cached_or_slow(load_at(cache, 0), S::rt_find_property, args);
}

// Combines the search with the read, so the result is the value itself. Resolution picks between a
// class table word, a slot read and the site's cache, with rt_get_lex as the fallback for all but
// the proven receiver.
Val MethodTranslator::emit_get_lex(std::uint32_t index, std::uint32_t multiname) {
  const std::uint32_t s = analysis_.states[index].scope;
  const std::uint32_t number = site_number_of(index);
  const Val args[] = {scope_address(), const_i64(s), scope_environment(), const_i64(multiname), const_i64(number)};
  const std::vector<ScopeEntry> scopes = scope_entries(types_);
  const ScopeResolution r = resolve_scope_name(ctx_, inference_.layouts, scopes, inference_.owner, multiname);
  const TableAddress cache = data_table_address(backend::RelocKind::find, number, abi::kFindCacheStride);
  switch (r.code) {
    case scope_code::math:
    case scope_code::number: {
      // Unlike in emit_find_property, the class object is itself the answer here, so each name has
      // its own record after the classes.
      const std::uint32_t record = extra_class_record(r.code == scope_code::math ? abi::kMathRecordAfterClasses
                                                                               : abi::kNumberRecordAfterClasses);
      return cached_or_slow(load_at(class_table_record(record), abi::kClassObject), S::rt_get_lex, args);
    }
    case scope_code::static_slot: {
      // The owner's class object exists while its methods run; before that the search answers.
      const BuiltinKind g = checked_kind(slot_kind(r.entry));
      const Val cls = load_at(class_table_record(r.class_index), abi::kClassObject);
      const JoinBlocks jb = new_join_block();
      const Block hit = b_.create_block();
      // The marker has to be ruled out before the untagging and the slot load, which would
      // otherwise treat it as an object.
      b_.branch(b_.icmp(IntCmp::ne, cls, const_i64(abi::kExceptionMarker)), hit, jb.cold);
      b_.select_block(hit);
      const Val object = untag_object(cls, TypeKind::Instance, jb.cold);
      // The slot is loaded anew at each execution, so a later assignment to the static is seen.
      return finish_with_typed_call(jb, load_slot(object, r.entry.slot), S::rt_get_lex, args, true, g);
    }
    case scope_code::instance_member:
      // Only slots can be read directly; methods and accessors leave the switch for the site's
      // cache.
      if (r.entry.kind == EntryKind::Slot) {
        const InferredType self{TypeKind::Instance, r.class_index};
        const Val receiver = this_of_class(r.class_index);
        if (receiver && class_has_fixed_layout(self)) {
          // Site 0 is a dummy that is never used: with an Instance kind and a fixed layout,
          // emit_static_slot_read returns before it reaches a site record or a runtime call. Both
          // conditions above must hold for that.
          return emit_static_slot_read(receiver, self, r.entry, multiname, 0);
        }
        // The receiver or its layout is unproven, but the slot's declared kind is still known and
        // is passed along.
        return cached_or_slow(load_at(cache, 0), S::rt_get_lex, args, checked_kind(slot_kind(r.entry)));
      }
      break;
    case scope_code::script_class:
      return cached_or_slow(load_at(class_table_record(r.class_index), abi::kLexCell), S::rt_get_lex, args);
    default: break;
  }
  return cached_or_slow(load_at(cache, 0), S::rt_get_lex, args);
}

}  // namespace orv::codegen
