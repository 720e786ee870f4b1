#include "runtime/startup/translator.h"

namespace orv::startup {

Translator default_translator() {
  return [](std::span<const std::uint8_t>, std::uint64_t,
            abi::TranslateProgress&) -> std::expected<abi::NativeModule, std::string> {
    return std::unexpected(std::string("translation is not available yet"));
  };
}

}  // namespace orv::startup
