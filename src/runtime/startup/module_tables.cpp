/*
 * Sizes the process-wide site tables for one module, then fills the class records that sit after
 * the module's own classes with the Math, Number and global objects. Builtin lookups that find
 * nothing give null instead of an error.
 */
#include "runtime/startup/module_tables.h"

#include <string_view>
#include <vector>

#include "runtime/object/classes.h"
#include "runtime/object/object.h"
#include "runtime/object/site_cache.h"

namespace orv::startup {
namespace {

abi::Value class_object_value(std::string_view qualified_name) {
  const object::AsClass* c = object::find_class(qualified_name);
  return c != nullptr && c->class_object != nullptr ? object::object_value(c->class_object) : abi::kNull;
}

}  // namespace

std::expected<void, std::string> allocate_module_tables(const abi::NativeModule& module) {
  // A count beyond 32 bits is refused like any other count too large for the tables.
  const std::size_t classes = module.class_layout_hashes.size();
  // Clamped before narrowing: a plain cast would turn 4294967297 classes into 1, while kMaxClasses
  // + 1 stays over the limit.
  const auto class_count = classes > object::kMaxClasses ? object::kMaxClasses + 1 : static_cast<std::uint32_t>(classes);
  if (auto t = object::allocate_site_tables(module.site_count, module.find_cache_count, class_count); !t) {
    return std::unexpected(std::move(t.error()));
  }
  std::vector<object::ClassTableRecord>& table = object::site_tables().class_table;
  const object::BuiltinClassTable& builtins = object::builtin_classes();
  // Written only after the allocation succeeded, since the table is the new one and these indices
  // lie past the module's classes.
  table[class_count + abi::kMathRecordAfterClasses].class_object = class_object_value("Math");
  table[class_count + abi::kNumberRecordAfterClasses].class_object = class_object_value("Number");
  table[class_count + abi::kGlobalRecordAfterClasses].class_object =
      builtins.global_object != nullptr ? object::object_value(builtins.global_object) : abi::kNull;
  return {};
}

}  // namespace orv::startup
