#pragma once

// Builds one method's function in the TranslatedFn form, compiles it and converts its
// relocations. Instructions without a translation call the unsupported-instruction entry point
// when reached, so every method translates and the module always loads.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "codegen/backend/builder.h"
#include "codegen/classes.h"
#include "codegen/context.h"
#include "codegen/module.h"

namespace orv::codegen {

// The value a missing argument takes: Value bits, or a string constant made at run time.
struct ParameterDefault {
  bool is_string = false;
  std::uint64_t bits = 0;  // the Value, or the string-pool index
  friend bool operator==(const ParameterDefault&, const ParameterDefault&) = default;
};
// An index outside its pool gives undefined.
ParameterDefault parameter_default(const swf::AbcFile& abc, const swf::AbcConstant& constant);

struct TranslateOptions {
  bool inline_calls = true;  // small statically bound callees are translated into their callers
  bool loop_copies = true;   // small loops get a speculative copy (see loop_copies.h)
  bool int_truncation = true;  // int arithmetic whose uses truncate is done in 32 bits (truncation.h)
  bool string_results = true;  // a concatenation gives a String, and a String needs no conversion
};

// The method must have a body (its analysis in the context). The layouts let names bind
// statically.
std::expected<CompiledMethod, std::string> translate_method(backend::FunctionBuilder& builder,
                                                            const TranslationContext& context,
                                                            std::span<const ClassLayout> layouts,
                                                            std::uint32_t method_index,
                                                            const TranslateOptions& options = {});

}  // namespace orv::codegen
