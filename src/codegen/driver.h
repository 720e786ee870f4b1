#pragma once

// The translator's entry: the game's ABC block in, a complete NativeModule or one error text out.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "abi/module_format.h"
#include "abi/translate_progress.h"

namespace orv::codegen {

// `done` counts methods finished with or without a body; `total` is the number of methods,
// stored once every body has been analysed.
using abi::TranslateProgress;

struct CompileOptions {
  std::size_t threads = 1;  // 0 means one worker
  bool verify = false;      // run the IR verifier on every function
  bool inline_calls = true;  // off: every statically bound call stays a call (for tests)
  bool loop_copies = true;   // off: no speculative loop copies (for tests)
  bool int_truncation = true;  // off: int arithmetic is always done in doubles (for tests)
  bool string_results = true;  // off: a concatenation's result is untyped, every string conversion a call (for tests)
  bool reuse_codegen_pipeline = true;  // off: the stock pipeline built again per function (for benchmarks)
};

// Worker threads for `threads` requested and `methods` to translate: at least one, no more than
// there are methods, and never above a fixed ceiling.
std::size_t worker_count(std::size_t threads, std::size_t methods);
inline constexpr std::size_t kMaxWorkers = 64;
inline constexpr std::size_t kWorkerStackBytes = std::size_t{16} << 20;

// All or nothing: when two methods fail, the lower method index is reported.
std::expected<abi::NativeModule, std::string> compile_module(std::span<const std::uint8_t> abc,
                                                             const CompileOptions& options,
                                                             TranslateProgress& progress);

// The body of the thread launch starts for a translation.
std::expected<abi::NativeModule, std::string> run_compile_thread(std::span<const std::uint8_t> abc,
                                                                 const CompileOptions& options,
                                                                 TranslateProgress& progress);

}  // namespace orv::codegen
