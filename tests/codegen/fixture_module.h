#pragma once

// Runs translated code against the real runtime: the module is loaded as the boot loads it, an
// ABC runtime is built over it, and for a compiled AS3 fixture the scripts run and Main's static
// functions can be called by name.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "abi/module_format.h"
#include "abi/value.h"
#include "codegen/driver.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/imports.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"
#include "runtime/startup/code_map.h"
#include "runtime/startup/module_tables.h"
#include "support/paths.h"
#include "swf/abc_file.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace orv::codegen::fixture {

using abi::Value;
using orv::test::fixture_dir;

// The first ABC block of a SWF file, empty when it cannot be read.
inline std::vector<std::uint8_t> abc_of_swf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = swf::read_swf(bytes);
  if (!file) return {};
  for (const swf::Tag& tag : file->tags) {
    if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
    auto block = swf::parse_do_abc(tag.code, file->tag_data(tag));
    if (block) return {block->abc.begin(), block->abc.end()};
  }
  return {};
}

// The ABC of a compiled fixture under tests/fixtures/as3.
inline std::vector<std::uint8_t> fixture_abc(const char* name) { return abc_of_swf(fixture_dir() / "as3" / name / "Main.swf"); }

inline std::string text_of(Value v) {
  if (v == abi::kExceptionMarker) return "(threw)";
  auto text = object::to_string(v);
  return text ? object::to_utf8(*text) : "(no text)";
}

inline std::string take_error() {
  if (!object::exception_pending()) return "";
  const Value e = object::take_exception();
  const Value m = object::get_dynamic_property(e, "message");
  return abi::is_string(m) ? text_of(m) : "(no message)";
}

// An ABC translated and loaded the way the boot loads it: the module's site tables made, its code
// mapped by the program's code mapping, and an ABC runtime built over it. The scripts stay unrun.
class MappedModule {
 public:
  explicit MappedModule(const std::vector<std::uint8_t>& abc_bytes, CompileOptions options = {.threads = 1, .verify = true}) {
    static const bool installed = [] {
      builtins::install_builtins();
      return true;
    }();
    (void)installed;
    auto abc = swf::parse_abc(abc_bytes);
    if (!abc) {
      error_ = abc.error();
      return;
    }
    abc_ = std::make_shared<const swf::AbcFile>(std::move(*abc));
    TranslateProgress progress;
    auto module = compile_module(abc_bytes, options, progress);
    if (!module) {
      error_ = module.error();
      return;
    }
    module_ = std::move(*module);
    if (auto t = startup::allocate_module_tables(module_); !t) {
      error_ = t.error();
      return;
    }
    auto mapped = startup::map_module_code(module_, *abc_, startup::process_reloc_targets(), {}, {});
    if (!mapped) {
      error_ = mapped.error();
      return;
    }
    code_ = std::move(*mapped);
    object::AbcRuntimeInputs inputs;
    for (std::uintptr_t entry : code_.entry_points) inputs.entry_points.push_back(reinterpret_cast<const void*>(entry));
    for (const auto& [instance, statics] : module_.class_layout_hashes) inputs.layout_hashes.push_back({instance, statics});
    object::build_abc_runtime(abc_, std::move(inputs));
  }
  MappedModule(const MappedModule&) = delete;
  MappedModule& operator=(const MappedModule&) = delete;
  ~MappedModule() { object::drop_abc_runtime(); }

  const std::string& error() const { return error_; }
  const abi::NativeModule& module() const { return module_; }
  const swf::AbcFile& abc() const { return *abc_; }

  // A translated method entered directly with a null receiver.
  Value call_method(std::uint32_t method, std::vector<Value> args = {}) const {
    const auto fn = reinterpret_cast<abi::TranslatedFn>(code_.entry_points.at(method));
    return fn(0, abi::kNull, args.size(), args.data());
  }

 protected:
  std::string error_;

 private:
  std::shared_ptr<const swf::AbcFile> abc_;
  abi::NativeModule module_;
  startup::MappedCode code_;
};

// A compiled fixture mapped, with its scripts run, whose Main's static functions can be called by
// name.
class FixtureModule : public MappedModule {
 public:
  // Without `run_scripts` the scripts stay unrun and methods are called directly.
  FixtureModule(const std::vector<std::uint8_t>& abc_bytes, bool inline_calls, bool run_scripts = true,
                bool loop_copies = true, bool string_results = true)
      : MappedModule(abc_bytes, CompileOptions{.threads = 2, .verify = true, .inline_calls = inline_calls,
                                               .loop_copies = loop_copies, .string_results = string_results}) {
    if (!error_.empty() || !run_scripts) return;
    for (std::uint32_t s = 0; s < abc().scripts.size(); ++s) {
      if (!object::run_script_init(s)) error_ = "script " + std::to_string(s) + ": " + take_error();
    }
    const object::Lookup main = object::get_global_property(object::intern_str("Main"), object::NamespaceSelector::of(0));
    if (main.state != object::LookupState::kFound) error_ = "no Main";
    main_ = main.value;
  }

  std::size_t relocations_of(abi::RelocKind kind) const {
    std::size_t n = 0;
    for (const abi::CodeReloc& r : module().relocations) n += r.kind == kind;
    return n;
  }

  // Main's static function; an escaping exception shows as its message.
  Value call(const char* name, std::vector<Value> args = {}) const {
    const abi::NativeResult r = object::call_property(main_, object::intern_str(name), object::NamespaceSelector::of(0),
                                                      args.data(), args.size(), nullptr);
    if (r.threw & 1) return abi::kExceptionMarker;
    return r.value;
  }
  std::string text(const char* name, std::vector<Value> args = {}) const {
    const Value v = call(name, std::move(args));
    const std::string error = take_error();
    return v == abi::kExceptionMarker ? "(threw " + error + ")" : text_of(v);
  }

 private:
  Value main_ = abi::kUndefined;
};

}  // namespace orv::codegen::fixture
