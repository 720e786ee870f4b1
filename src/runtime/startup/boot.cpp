/*
 * Takes a prepared game to a constructed root display object through a fixed sequence in which
 * later steps use state left by earlier ones, much of it global to the runtime. Failures travel up
 * as strings in std::expected, and the first one ends the boot. When the game's own code throws,
 * the pending exception is printed first through report_uncaught_exception, and the returned
 * string only says which step failed.
 */
#include "runtime/startup/boot.h"

#include <memory>
#include <utility>
#include <vector>

#include "runtime/audio/media_natives.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/install.h"
#include "runtime/files/file_natives.h"
#include "runtime/files/native_application.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/input_delivery.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/nearest_constructor.h"
#include "runtime/flash/player.h"
#include "runtime/flash/services.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/probes.h"
#include "runtime/startup/boot_predecode.h"
#include "runtime/startup/code_map.h"
#include "runtime/startup/flash_hooks.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/module_tables.h"
#include "runtime/startup/perf_map.h"
#include "runtime/startup/runtime_reset.h"
#include "runtime/startup/switches.h"
#include "runtime/startup/thrown_report.h"
#include "swf/abc_file.h"

namespace orv::startup {

namespace {

using abi::Value;
using object::AsClass;
using object::AsObject;

// BootResult<> carries a Value, not void; a step without a result has to spell out
// BootResult<void>.
template <typename T = Value>
using BootResult = std::expected<T, std::string>;

// The entry point of an ABC file is its last script, so a file with three scripts runs index 2.
// The empty test also keeps size() - 1 from wrapping round to a huge index. A false result from
// run_script_init is treated as a throw, and the exception is reported before the error is
// returned.
BootResult<void> run_entry_script(const swf::AbcFile& abc) {
  if (abc.scripts.empty()) return std::unexpected("the game has no scripts");
  if (!object::run_script_init(static_cast<std::uint32_t>(abc.scripts.size() - 1))) {
    report_uncaught_exception("startup");
    return std::unexpected("the game's entry script failed");
  }
  return {};
}

// The package is everything before the last dot.
BootResult<AsClass*> find_document_class(const std::string& name) {
  // For "game.ui.Main" the last dot is at 7, which gives the package "game.ui" and the simple name
  // "Main". A name without a dot is looked up in the public namespace with the empty name.
  const std::size_t dot = name.rfind('.');
  const std::string_view package = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(0, dot);
  const std::string_view simple = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
  object::AsString* name_atom = object::intern_str(simple);
  const object::NamespaceId ns = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str(package));
  const object::Lookup found = object::get_global_property(name_atom, object::NamespaceSelector::of(ns));
  // A throw is kept apart from a plain miss because it leaves an exception pending, which has to
  // be taken and printed before the boot gives up.
  switch (found.state) {
    case object::LookupState::kNotFound: return std::unexpected("document class " + name + " not found");
    case object::LookupState::kThrew:
      report_uncaught_exception("loading the document class");
      return std::unexpected("could not load the document class");
    case object::LookupState::kFound: break;
  }
  // The name may also belong to a global function or variable, so the value found has to prove to
  // be a class object.
  AsClass* cls = object::class_of_class_object(found.value);
  if (cls == nullptr) return std::unexpected(name + " is not a class");
  return cls;
}

// Allocates the object without running its constructor. A class with a payload builder chooses its
// own object kind and native payload, which is how a display object gets its node; other classes
// stay plain. The slots start from the class's defaults.
AsObject* new_instance(AsClass* cls) {
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  return object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
}

// Creates the player and its stage, then allocates the root, attaches it and only then constructs
// it. The order matters: when the document class constructor runs, the root already has its name,
// its parent and its place among the stage's children.
BootResult<> make_stage_and_root(AsClass* document_class) {
  flash::reset_player();
  const flash::AssetLibrary& library = flash::asset_library();
  flash::Player& p = flash::start_player({.stage_width = library.stage_width,
                                          .stage_height = library.stage_height,
                                          .frame_rate = library.frame_rate,
                                          .background_color = static_cast<std::int32_t>(library.background_color)});
  memory::register_after_mark_callback(&flash::prune_clip_list);

  AsObject* root = new_instance(document_class);
  flash::DisplayNode* node = flash::display_node_of_object(root);
  // A document class that is no display object has no node, so it is refused before anything is
  // attached to the stage.
  if (node == nullptr) return std::unexpected(document_class->qualified_name + " is not a display object");
  node->character_id = 0;
  node->name = object::string_value(object::new_string("root1"));
  p.root = root;
  // The link is kept at both ends, in the stage's child list and in the node's parent, and both
  // must be set together. The change is noted once the two agree.
  flash::display_node_of(p.stage).children.push_back(root);
  node->parent = p.stage;
  flash::note_display_change();

  const Value root_value = object::object_value(root);
  // A true result means that the constructor threw and its exception is still pending.
  if (flash::run_nearest_constructor(root)) {
    report_constructor_exception();
    return std::unexpected("the document class constructor failed");
  }
  return root_value;
}

}  // namespace

void report_uncaught_exception(std::string_view stage) {
  report_thrown(std::string("uncaught exception during ") + std::string(stage) + ": ");
}

void report_constructor_exception() { report_uncaught_exception("constructing the document class"); }

std::expected<Value, std::string> boot_player(const PreparedGame& game, std::optional<OutputSize> output_size) {
  // The later marks come after the work they name has succeeded, so the last mark reached shows
  // how far a failed boot got.
  phase_mark("boot");
  reset_runtime();
  builtins::install_builtins();
  install_flash_hooks();
  phase_mark("builtins");

  if (auto loaded = flash::load_asset_library(game.swf); !loaded) return std::unexpected(std::move(loaded.error()));
  phase_mark("swf loaded");
  // Not waited for: it only reads the library and fills the drawing API's store.
  if (auto predecode = start_predecode_thread(flash::asset_library())) predecode->detach();
  // Without a known size the output fit is left as it stands after the reset.
  if (output_size) render::set_output_fit(output_size->width, output_size->height);

  if (auto tables = allocate_module_tables(game.module); !tables) return std::unexpected(std::move(tables.error()));

  auto parsed = swf::parse_abc(game.abc);
  if (!parsed) return std::unexpected("ABC parse error: " + parsed.error());
  // Shared ownership lets the runtime image hold on to the parsed file after this function
  // returns, while the steps below go on reading the same object.
  auto abc = std::make_shared<const swf::AbcFile>(std::move(*parsed));

  auto entries = map_native_code(game.module, *abc);
  if (!entries) return std::unexpected(std::move(entries.error()));
  phase_mark("code mapped");

  object::AbcRuntimeInputs inputs;
  inputs.entry_points.reserve(entries->size());
  // The order is kept, so entry point i here is entry i of the mapped code; only the type changes,
  // from an integer address to a pointer.
  for (const std::uintptr_t e : *entries) inputs.entry_points.push_back(reinterpret_cast<const void*>(e));
  // Each pair holds the instance hash first and the statics hash second, in the order in which the
  // module lists its classes.
  for (const auto& [instance, statics] : game.module.class_layout_hashes) inputs.layout_hashes.push_back({instance, statics});
  object::build_abc_runtime(abc, std::move(inputs));
  if (switches::present(Switch::PerfMap)) write_perf_map(*abc);
  phase_mark("abc loaded");

  if (auto ran = run_entry_script(*abc); !ran) return std::unexpected(std::move(ran.error()));
  // Looked up only after the entry script has run, so that whatever the script defines is already
  // in the global scope.
  auto document_class = find_document_class(game.document_class);
  if (!document_class) return std::unexpected(std::move(document_class.error()));
  phase_mark("entry script run");

  // The only step whose value is passed on: a success holds the root object as a Value, and a
  // failure is returned unchanged.
  auto root = make_stage_and_root(*document_class);
  if (!root) return root;
  phase_mark("document constructed");
  return root;
}

}  // namespace orv::startup
