/*
 * Prints two lists for one ABC file: the platform classes its multiname pool refers to, each
 * marked by whether the runtime can find it, and the member names its bytecode uses without a
 * trait of its own, each marked by whether the global object's class has a trait of that name.
 * Names are gathered into std::set values, so both lists come out sorted and without duplicates.
 * The bytecode is decoded, not run. Both lookups read the current runtime, so the builtins have to
 * be in place before the report is written.
 */
#include "runtime/startup/api_report.h"

#include <absl/container/flat_hash_set.h>

#include <array>
#include <set>

#include "platform/console.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/startup/disasm.h"
#include "runtime/startup/runtime_reset.h"
#include "swf/decoder.h"
#include "swf/text.h"

namespace orv::startup {
namespace {

using swf::InstructionKind;
using swf::MultinameKind;

// The trailing dot keeps a match to whole package parts: "flash.display" passes, while "flash"
// alone or "flashy.ui" does not.
constexpr std::array<std::string_view, 4> kPlatformPrefixes = {"flash.", "air.", "adobe.", "com.rezavuzeverid."};
// Padded to the seven characters of "MISSING", so that the names line up in one column.
constexpr std::string_view kOk = "ok     ";
constexpr std::string_view kMissing = "MISSING";

bool platform_package(std::string_view package) {
  for (std::string_view p : kPlatformPrefixes) {
    if (package.starts_with(p)) return true;
  }
  return false;
}

// "package::Name" of every QName in a platform package namespace whose name is capitalised.
std::set<std::string> referenced_classes(const swf::AbcFile& abc) {
  std::set<std::string> out;
  for (const swf::AbcMultiname& m : abc.multinames) {
    // A QName binds one name to one namespace. A Multiname carries a set of namespaces, so no
    // single package could be read from it.
    if (m.kind != MultinameKind::QName) continue;
    const swf::AbcNamespace* ns = abc.namespace_at(m.ns);
    if (ns == nullptr || ns->kind != swf::NamespaceKind::PackageNamespace) continue;
    const std::string package = pool_string(abc, ns->name);
    const std::string name = pool_string(abc, m.name);
    // The empty test has to come before name[0] is read. The capital letter stands in for "is a
    // class": "flash.utils::getTimer" is dropped here, while a capitalised constant at package
    // level would pass.
    if (!platform_package(package) || name.empty() || name[0] < 'A' || name[0] > 'Z') continue;
    out.insert(package + "::" + name);
  }
  return out;
}

// The QName names of every trait of the instances, classes and scripts.
absl::flat_hash_set<std::string> defined_names(const swf::AbcFile& abc) {
  absl::flat_hash_set<std::string> out;
  const auto add = [&](const std::vector<swf::AbcTrait>& traits) {
    for (const swf::AbcTrait& t : traits) {
      const swf::AbcMultiname* m = abc.multiname_at(t.name);
      // The namespace is dropped, so a trait of any kind in any class, private ones included,
      // counts as a definition of that name everywhere in the file.
      if (m != nullptr && m->kind == MultinameKind::QName) out.insert(pool_string(abc, m->name));
    }
  };
  for (const swf::AbcInstance& i : abc.instances) add(i.traits);
  for (const swf::AbcClass& c : abc.classes) add(c.traits);
  for (const swf::AbcScript& s : abc.scripts) add(s.traits);
  return out;
}

// The kinds listed have a multiname index as their first operand. used_names reads u(0) on that
// assumption, so a kind whose first operand is something else must not be added.
bool member_access(InstructionKind kind) {
  switch (kind) {
    case InstructionKind::CallProperty:
    case InstructionKind::CallPropLex:
    case InstructionKind::CallPropVoid:
    case InstructionKind::CallSuper:
    case InstructionKind::CallSuperVoid:
    case InstructionKind::ConstructProp:
    case InstructionKind::GetProperty:
    case InstructionKind::GetSuper:
    case InstructionKind::InitProperty:
    case InstructionKind::SetProperty:
    case InstructionKind::SetSuper:
      return true;
    default:
      return false;
  }
}

// The late-bound kinds, RTQNameL and MultinameL and their attribute forms, take the name from the
// operand stack at run time, so the pool has no name to report for them.
bool carries_name(MultinameKind kind) {
  switch (kind) {
    case MultinameKind::QName:
    case MultinameKind::QNameA:
    case MultinameKind::RTQName:
    case MultinameKind::RTQNameA:
    case MultinameKind::Multiname:
    case MultinameKind::MultinameA:
      return true;
    default:
      return false;
  }
}

// Names that property instructions of any body use and the game does not define.
std::set<std::string> used_names(const swf::AbcFile& abc, const absl::flat_hash_set<std::string>& defined) {
  std::set<std::string> out;
  for (const swf::AbcMethodBody& body : abc.bodies) {
    swf::InstructionDecoder decoder(body.code);
    while (!decoder.done()) {
      const auto insn = decoder.next();
      // A decoding error ends only this body: the names found before it stay in the set and the
      // next body is still read.
      if (!insn) break;
      if (!member_access(insn->kind)) continue;
      const swf::AbcMultiname* m = abc.multiname_at(insn->u(0));
      if (m == nullptr || !carries_name(m->kind)) continue;
      std::string name = pool_string(abc, m->name);
      if (name.empty() || defined.contains(name)) continue;
      out.insert(std::move(name));
    }
  }
  return out;
}

// The names of the global scope's classes, functions and variables.
absl::flat_hash_set<std::string> provided_names() {
  absl::flat_hash_set<std::string> out;
  const object::AsObject* global = object::builtin_classes().global_object;
  // With no global object the set stays empty, and write_api_report then marks each used name as
  // MISSING.
  if (global == nullptr || global->cls == nullptr) return out;
  for (const auto& entry : global->cls->instance_traits.traits) out.insert(object::to_utf8(entry.first));
  return out;
}

}  // namespace

void write_api_report(const swf::AbcFile& abc, const ReportWriter& write) {
  std::uint64_t implemented = 0, missing = 0;
  for (const std::string& cls : referenced_classes(abc)) {
    const bool found = object::find_class(cls) != nullptr;
    (found ? implemented : missing) += 1;
    write(swf::concat(found ? kOk : kMissing, " ", cls, "\n"));
  }
  write(swf::concat("\n", implemented, " implemented, ", missing, " missing\n"));

  // The set of defined names is needed only while the used names are gathered, so it lives as a
  // temporary for this one call.
  const std::set<std::string> used = used_names(abc, defined_names(abc));
  const absl::flat_hash_set<std::string> provided = provided_names();
  write("\nmembers used by the game and not defined by it:\n");
  std::uint64_t known = 0, unknown = 0;
  for (const std::string& name : used) {
    const bool found = provided.contains(name);
    (found ? known : unknown) += 1;
    write(swf::concat(found ? kOk : kMissing, " .", name, "\n"));
  }
  write(swf::concat("\n", known, " member names provided, ", unknown,
                    " not provided (some may be dynamic properties)\n"));
}

std::expected<void, std::string> api_report(std::span<const std::uint8_t> block) {
  // Parsing comes before the reset, so a malformed block leaves the current runtime as it was.
  auto abc = swf::parse_abc(block);
  if (!abc) return std::unexpected("ABC parse error: " + abc.error());
  // A fresh runtime state, as the player boot makes before anything else.
  reset_runtime();
  // Must run before the report: find_class and provided_names look at what is installed here.
  builtins::install_builtins();
  write_api_report(*abc, [](std::string_view text) { platform::write_stdout(text); });
  return {};
}

}  // namespace orv::startup
