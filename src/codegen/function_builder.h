#pragma once

// Builds one method's function in the TranslatedFn form, compiles it and converts its
// relocations. Instructions without a translation call the unsupported-instruction entry point
// when reached, so every method translates and the module always loads.

#include <cstdint>
#include <expected>
#include <string>

#include "codegen/backend/builder.h"
#include "codegen/context.h"
#include "codegen/module.h"

namespace orv::codegen {

// The method must have a body (its analysis in the context).
std::expected<CompiledMethod, std::string> translate_method(backend::FunctionBuilder& builder,
                                                            const TranslationContext& context,
                                                            std::uint32_t method_index);

}  // namespace orv::codegen
