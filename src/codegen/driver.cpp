#include "codegen/driver.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/backend/builder.h"
#include "codegen/classes.h"
#include "codegen/code_quality.h"
#include "codegen/context.h"
#include "codegen/function_builder.h"
#include "codegen/module.h"
#include "platform/threads.h"
#include "swf/abc_file.h"
#include "swf/text.h"

namespace orv::codegen {
namespace {

// What the workers share; everything but the counters and the result slots is read-only.
struct WorkerShared {
  const TranslationContext& context;
  std::span<const ClassLayout> layouts;
  const std::vector<std::uint32_t>& work;
  std::atomic<std::size_t> next{0};
  std::vector<MethodResult>& results;  // each slot written once, by the worker that claimed it
  TranslateProgress& progress;
  TranslateOptions options;
  const std::vector<std::uint8_t>& runs_once;  // by method index
};

void compile_worker(WorkerShared& shared, backend::FunctionBuilder& builder) {
  for (;;) {
    const std::size_t position = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (position >= shared.work.size()) return;
    const std::uint32_t m = shared.work[position];
    MethodResult& slot = shared.results[m];
    if (!shared.context.analysis.has_body[m]) {
      slot = CompiledMethod{};
    } else {
      const backend::CodeQuality quality = code_quality_of(shared.context.analysis.methods[m], shared.runs_once[m] != 0);
      builder.set_code_quality(quality);
      TranslateOptions options = shared.options;
      options.loop_copies = options.loop_copies && quality == backend::CodeQuality::optimised;
      auto compiled = translate_method(builder, shared.context, shared.layouts, m, options);
      if (compiled) {
        slot = std::move(*compiled);
      } else {
        slot = std::move(compiled.error());
      }
    }
    shared.progress.done.fetch_add(1, std::memory_order_relaxed);
  }
}

// Script and class initialisers.
std::vector<std::uint8_t> run_once_methods(const swf::AbcFile& abc) {
  std::vector<std::uint8_t> once(abc.methods.size(), 0);
  const auto mark = [&](std::uint32_t m) {
    if (m < once.size()) once[m] = 1;
  };
  for (const auto& script : abc.scripts) mark(script.init);
  for (const auto& c : abc.classes) mark(c.cinit);
  return once;
}

// Method indices, bodies with the most instructions first; equal sizes keep index order.
std::vector<std::uint32_t> make_work_list(const ModuleAnalysis& analysis) {
  std::vector<std::uint32_t> work(analysis.methods.size());
  std::iota(work.begin(), work.end(), 0u);
  std::stable_sort(work.begin(), work.end(), [&](std::uint32_t a, std::uint32_t b) {
    return analysis.methods[a].instructions.size() > analysis.methods[b].instructions.size();
  });
  return work;
}

}  // namespace

std::size_t worker_count(std::size_t threads, std::size_t methods) {
  return std::clamp<std::size_t>(std::min(threads, methods), 1, kMaxWorkers);
}

std::expected<abi::NativeModule, std::string> compile_module(std::span<const std::uint8_t> abc_bytes,
                                                             const CompileOptions& options,
                                                             TranslateProgress& progress) {
  auto abc = swf::parse_abc(abc_bytes);
  if (!abc) return std::unexpected("ABC parse error: " + abc.error());

  // Every worker gets its own back end; making them here reports a bad configuration before any
  // body is looked at.
  const std::size_t workers = worker_count(options.threads, abc->methods.size());
  std::vector<std::unique_ptr<backend::FunctionBuilder>> builders;
  builders.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    auto builder = backend::create_llvm_builder(
        backend::Settings{.verify = options.verify, .reuse_codegen_pipeline = options.reuse_codegen_pipeline});
    if (!builder) return std::unexpected(std::move(builder.error()));
    builders.push_back(std::move(*builder));
  }

  auto analysis = analyze_module(*abc);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  progress.total.store(abc->methods.size(), std::memory_order_relaxed);

  const TranslationContext context = build_translation_context(*abc, *analysis);
  const std::vector<ClassLayout> layouts = build_class_layouts(context);
  std::vector<MethodResult> results(abc->methods.size());
  const std::vector<std::uint32_t> work = make_work_list(*analysis);
  const std::vector<std::uint8_t> runs_once = run_once_methods(*abc);
  const TranslateOptions translate{
      .inline_calls = options.inline_calls, .loop_copies = options.loop_copies, .int_truncation = options.int_truncation,
      .string_results = options.string_results};
  WorkerShared shared{context, layouts, work, {}, results, progress, translate, runs_once};

  std::optional<std::string> start_failure;
  {
    std::vector<platform::Thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      // A worker frees its back end itself: the memory came from the worker's own heap, and the
      // workers free theirs in parallel rather than one after another at the end.
      std::unique_ptr<backend::FunctionBuilder>& builder = builders[w];
      auto thread = platform::start_thread(swf::concat("translate-", w), kWorkerStackBytes, [&shared, &builder] {
        compile_worker(shared, *builder);
        builder.reset();
      });
      if (!thread) {
        start_failure = "cannot start a translation worker: " + thread.error().message;
        break;
      }
      threads.push_back(std::move(*thread));
    }
    for (platform::Thread& t : threads) t.join();
  }
  if (start_failure) return std::unexpected(std::move(*start_failure));

  return assemble_module(ModuleParts{
      .abc_bytes = abc_bytes,
      .results = results,
      .has_body = analysis->has_body,
      .class_layout_hashes = layout_hash_pairs(context, layouts),
      .site_count = analysis->totals.sites,
      .find_cache_count = analysis->totals.finds,
  });
}

std::expected<abi::NativeModule, std::string> run_compile_thread(std::span<const std::uint8_t> abc,
                                                                 const CompileOptions& options,
                                                                 TranslateProgress& progress) {
  return compile_module(abc, options, progress);
}

}  // namespace orv::codegen
