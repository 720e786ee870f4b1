#pragma once

// The per-site tables a translated module's code reads, made for that module: its SiteRecords,
// PropertyCaches and FindCaches, and the ClassTable with the Math, Number and global-object
// records after the module's classes.

#include <expected>
#include <string>

#include "abi/module_format.h"

namespace orv::startup {

// Replaces the process's tables with fresh ones for MODULE's counts. The builtins must be
// installed: the trailing records hold their class objects (null for one that is missing).
std::expected<void, std::string> allocate_module_tables(const abi::NativeModule& module);

}  // namespace orv::startup
