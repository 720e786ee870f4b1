/*
 * Supplies the function that hands the ABC bytes to the code generator.
 */
#include "runtime/startup/translator.h"

#include <limits>

#include "codegen/driver.h"
#include "runtime/startup/switches.h"

namespace orv::startup {

Translator default_translator() {
  return [](std::span<const std::uint8_t> abc, std::uint64_t threads, abi::TranslateProgress& progress) {
    codegen::CompileOptions options;
    // Capped before narrowing: with a 32-bit size_t, 4294967296 would otherwise become 0.
    options.threads = static_cast<std::size_t>(std::min<std::uint64_t>(threads, std::numeric_limits<std::size_t>::max()));
    options.verify = switches::present(Switch::Verify);
    return codegen::run_compile_thread(abc, options, progress);
  };
}

}  // namespace orv::startup
