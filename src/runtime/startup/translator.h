#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "abi/module_format.h"
#include "abi/translate_progress.h"

namespace orv::startup {

// What launch calls to translate the whole ABC block: the bytes, the --threads count and the
// progress counters it fills. It returns the module or one error text, never a partial module.
using Translator = std::function<std::expected<abi::NativeModule, std::string>(
    std::span<const std::uint8_t> abc, std::uint64_t threads, abi::TranslateProgress& progress)>;

// The program's translator.
Translator default_translator();

}  // namespace orv::startup
