#pragma once

// The run-time image of the game's ABC: interned strings and namespaces of its pools, the
// Multiname table, one MethodRef per method, the classes made so far, the scripts with their
// global objects, and the caches of class resolution, activation and catch classes.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "abi/value.h"
#include "runtime/object/method_ref.h"
#include "runtime/object/multiname.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/props.h"
#include "runtime/object/thrown.h"
#include "runtime/object/traits.h"
#include "swf/abc_file.h"

namespace orv::object {

using abi::Value;

struct AsClass;
struct AsObject;
struct AsString;

struct AbcMultinameEntry {
  Multiname name;
  std::uint32_t base_index = 0;   // type application: the generic type's multiname
  std::uint32_t param_index = 0;  // type application: its first parameter, 0 when none
};

enum class ScriptState : std::uint8_t { kNotRun = 0, kRunning = 1, kRun = 2 };

struct ScriptRecord {
  AsObject* global = nullptr;
  AsObject* scope = nullptr;  // the scope-chain node over the global object
  std::uint32_t init_method = 0;
  ScriptState state = ScriptState::kNotRun;
};

struct ScriptTraitRef {
  NamespaceId ns = 0;
  std::uint32_t script = 0;
};

struct ClassResolution {
  bool resolved = false;
  AsClass* cls = nullptr;
};

struct LayoutHashPair {
  std::uint64_t instance = 0;
  std::uint64_t statics = 0;
};

struct AbcRuntime {
  std::shared_ptr<const swf::AbcFile> abc;
  std::vector<AsString*> string_atoms;     // by ABC string index; 0 is the empty string
  std::vector<Value> string_values;        // parallel to string_atoms
  std::vector<NamespaceId> namespace_ids;  // by ABC namespace index; 0 is 0
  std::vector<AbcMultinameEntry> multinames;  // by ABC multiname index; 0 is empty
  std::deque<std::vector<NamespaceId>> namespace_lists;  // storage of the selectors' sets
  std::vector<MethodRef> methods;          // by ABC method index
  std::vector<AsClass*> classes;           // by ABC class index; null until made
  std::vector<LayoutHashPair> layout_hashes;  // by ABC class index, from the module
  std::vector<ClassResolution> class_cache;   // by multiname index
  std::vector<ScriptRecord> scripts;
  absl::flat_hash_map<const AsString*, std::vector<ScriptTraitRef>> script_traits;
  absl::flat_hash_map<std::uint32_t, AsClass*> activation_classes;  // by method index
  absl::flat_hash_map<std::uint64_t, AsClass*> catch_classes;       // by method << 32 | handler
};

// What the boot hands over besides the parsed ABC.
struct AbcRuntimeInputs {
  std::vector<const void*> entry_points;  // translated code by method index; null: none
  std::vector<LayoutHashPair> layout_hashes;
};

// Builds the image, makes it current (dropping any previous one), creates the script globals
// and installs the script-trait lookup in the property hooks.
void build_abc_runtime(std::shared_ptr<const swf::AbcFile> abc, AbcRuntimeInputs inputs);
AbcRuntime* current_abc_runtime();  // null before the first build
void drop_abc_runtime();

// The selector of a 1-based ABC namespace set in runtime ids; a set of one is the single form.
NamespaceSelector copy_index_list(AbcRuntime& rt, std::uint32_t set_index);

// The multiname at an index, or null beyond the table.
const AbcMultinameEntry* multiname_entry(const AbcRuntime& rt, std::uint32_t index);
// The MethodRef of an ABC method; beyond the table a no-code record.
MethodRef method_record(const AbcRuntime& rt, std::uint32_t index);

// --- traits and classes

void apply_traits(AbcRuntime& rt, std::span<const swf::AbcTrait> traits, TraitTable& table, AsObject* env,
                  std::uint32_t inherited_slots);
void trait_table_override(TraitTable& table, const AsString* name, NamespaceId ns, const Trait& trait);
std::uint64_t trait_layout_hash(const TraitTable& table);
void init_slots(AsObject* o, std::span<const Value> defaults);

// Whether a made class's sides match the hashes stored for it.
bool class_layout_matches(const AbcRuntime& rt, std::uint32_t class_index, const AsClass* cls);

// NewClass: the class object, or the exception marker with the exception pending.
Value rt_new_class(std::uint32_t class_index, Value base, const Value* scope_values, std::uint32_t scope_count,
                   AsObject* enclosing);

// --- scripts, activations, resolution

// False when the initializer threw; a script runs at most once.
bool run_script_init(std::uint32_t script);
// The property hook: the defining script's global object, its initializer run first.
Lookup find_script_trait(const AsString* name, const NamespaceSelector& ns);
// None for the any type, a runtime name, or a name that holds no class.
Result<AsClass*> resolve_class(std::uint32_t multiname_index);
Value rt_new_activation(std::uint32_t method_index);
Value rt_new_catch(std::uint32_t method_index, std::uint32_t handler_index);

// The Vector class specialised to an element class (null: `*`); set by the builtins installer.
// Without one, type applications resolve to the generic Vector class.
using VectorSpecializer = AsClass* (*)(AsClass* element);
VectorSpecializer& vector_specializer();

// A new scope-chain node over `scope`.
AsObject* new_scope_node(Value scope, AsObject* outer, bool with);

}  // namespace orv::object
