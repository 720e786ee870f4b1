#include "codegen/driver.h"

#include <algorithm>
#include <atomic>
#include <barrier>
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

// Method indices a worker claims at a time in the analysis and copy phases: small enough to
// balance, large enough that the shared counter is not touched per method.
constexpr std::size_t kClaimChunk = 64;

// The phases of one translation, all on the workers: every body is analysed; at the first
// barrier one worker checks the analyses and builds what the translation reads; every method is
// translated, the largest bodies first; at the second barrier one worker checks the results and
// places every method in the module; one worker sizes the module while the others free their
// back ends; after the third barrier the methods' code is copied in. Between barriers everything
// but the counters and each worker's claimed slots is read-only.
struct Translation {
  Translation(const swf::AbcFile& abc_in, std::span<const std::uint8_t> abc_bytes_in, const CompileOptions& options,
              TranslateProgress& progress_in)
      : abc(abc_in),
        abc_bytes(abc_bytes_in),
        progress(progress_in),
        options{.inline_calls = options.inline_calls,
                .loop_copies = options.loop_copies,
                .int_truncation = options.int_truncation,
                .string_results = options.string_results},
        errors(abc_in.methods.size()),
        sites(abc_in.methods.size()),
        results(abc_in.methods.size()) {
    analysis.methods.resize(abc_in.methods.size());
    analysis.has_body.assign(abc_in.methods.size(), 0);
  }

  const swf::AbcFile& abc;
  std::span<const std::uint8_t> abc_bytes;
  TranslateProgress& progress;
  TranslateOptions options;

  ModuleAnalysis analysis;  // methods and has_body filled per method by the analysis phase
  std::vector<std::optional<std::string>> errors;  // per method: the analysis's failure
  std::vector<SiteCounts> sites;                   // per method
  std::atomic<std::size_t> next_analysis{0};

  std::optional<TranslationContext> context;
  std::vector<ClassLayout> layouts;
  std::vector<std::uint32_t> work;
  std::vector<std::uint8_t> runs_once;  // by method index
  std::vector<MethodResult> results;    // each slot written once, by the worker that claimed it
  std::atomic<std::size_t> next_method{0};

  std::optional<ModuleParts> parts;
  std::optional<ModulePlan> plan;
  std::atomic<bool> sizing_taken{false};
  std::atomic<std::size_t> next_copy{0};

  std::optional<std::string> failure;  // set at a barrier; the workers then stop
};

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

// Calls `each(first, last)` for the method ranges claimed `kClaimChunk` at a time from `next`.
template <typename Each>
void claim_chunks_of(std::atomic<std::size_t>& next, std::size_t count, Each&& each) {
  for (;;) {
    const std::size_t first = next.fetch_add(kClaimChunk, std::memory_order_relaxed);
    if (first >= count) return;
    each(first, std::min(count, first + kClaimChunk));
  }
}

// Calls `each(m)` for every method index, claimed as above.
template <typename Each>
void claim_chunks(std::atomic<std::size_t>& next, std::size_t count, Each&& each) {
  claim_chunks_of(next, count, [&](std::size_t first, std::size_t last) {
    for (std::size_t m = first; m < last; ++m) each(m);
  });
}

void analyse_bodies(Translation& t) {
  claim_chunks(t.next_analysis, t.errors.size(), [&](std::size_t m) {
    const swf::AbcMethodBody* body = t.abc.method_body(static_cast<std::uint32_t>(m));
    if (body == nullptr) return;
    auto analysis = analyze_method(static_cast<std::uint32_t>(m), *body, t.abc.multinames);
    if (!analysis) {
      t.errors[m] = std::move(analysis.error());
      return;
    }
    t.sites[m] = count_sites(*analysis);
    t.analysis.methods[m] = std::move(*analysis);
    t.analysis.has_body[m] = 1;
  });
}

// What analyze_module gives, from the per-method analyses: the first failure in index order.
void gather_analyses(Translation& t) {
  const std::size_t count = t.errors.size();
  for (std::size_t m = 0; m < count; ++m) {
    if (t.errors[m]) {
      t.failure = std::move(*t.errors[m]);
      return;
    }
  }
  number_sites(t.analysis, t.sites);
  t.progress.total.store(count, std::memory_order_relaxed);
  t.context.emplace(build_translation_context(t.abc, t.analysis));
  t.layouts = build_class_layouts(*t.context);
  t.work = make_work_list(t.analysis);
  t.runs_once = run_once_methods(t.abc);
}

void translate_bodies(Translation& t, backend::FunctionBuilder& builder) {
  for (;;) {
    const std::size_t position = t.next_method.fetch_add(1, std::memory_order_relaxed);
    if (position >= t.work.size()) return;
    const std::uint32_t m = t.work[position];
    MethodResult& slot = t.results[m];
    if (!t.analysis.has_body[m]) {
      slot = CompiledMethod{};
    } else {
      const backend::CodeQuality quality = code_quality_of(t.analysis.methods[m], t.runs_once[m] != 0);
      builder.set_code_quality(quality);
      TranslateOptions options = t.options;
      options.loop_copies = options.loop_copies && quality == backend::CodeQuality::optimised;
      auto compiled = translate_method(builder, *t.context, t.layouts, m, options);
      if (compiled) {
        slot = std::move(*compiled);
      } else {
        slot = std::move(compiled.error());
      }
    }
    t.progress.done.fetch_add(1, std::memory_order_relaxed);
  }
}

void place_methods(Translation& t) {
  t.parts.emplace(ModuleParts{
      .abc_bytes = t.abc_bytes,
      .results = t.results,
      .has_body = t.analysis.has_body,
      .class_layout_hashes = layout_hash_pairs(*t.context, t.layouts),
      .site_count = t.analysis.totals.sites,
      .find_cache_count = t.analysis.totals.finds,
  });
  auto plan = plan_module(*t.parts);
  if (plan) {
    t.plan.emplace(std::move(*plan));
  } else {
    t.failure = std::move(plan.error());
  }
}

// After the copy a method's own code is no longer needed; the worker frees it.
void copy_code(Translation& t) {
  claim_chunks_of(t.next_copy, t.results.size(), [&](std::size_t first, std::size_t last) {
    copy_methods(*t.parts, *t.plan, first, last);
    for (std::size_t m = first; m < last; ++m) t.results[m] = std::monostate{};
  });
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

  Translation t(*abc, abc_bytes, options, progress);
  const auto gather = [&t]() noexcept { gather_analyses(t); };
  const auto place = [&t]() noexcept {
    if (!t.failure) place_methods(t);
  };
  // Made once every worker has started, for the number that did; a worker waits for them at `go`.
  std::optional<std::barrier<decltype(gather)>> analysed;
  std::optional<std::barrier<decltype(place)>> translated;
  std::optional<std::barrier<>> sized;
  std::atomic<int> go{0};

  std::optional<std::string> start_failure;
  {
    std::vector<platform::Thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      // A worker frees its back end itself: the memory came from the worker's own heap, and the
      // workers free theirs in parallel rather than one after another at the end.
      std::unique_ptr<backend::FunctionBuilder>& builder = builders[w];
      auto thread = platform::start_thread(swf::concat("translate-", w), kWorkerStackBytes,
                                                [&t, &analysed, &translated, &sized, &go, &builder] {
        go.wait(0, std::memory_order_acquire);
        if (go.load(std::memory_order_relaxed) > 0) {
          analyse_bodies(t);
          analysed->arrive_and_wait();
          if (!t.failure) translate_bodies(t, *builder);
          translated->arrive_and_wait();
          if (!t.failure && !t.sizing_taken.exchange(true, std::memory_order_relaxed)) {
            size_module(*t.plan);
          } else {
            builder.reset();
          }
          sized->arrive_and_wait();
          if (!t.failure) copy_code(t);
        }
        builder.reset();
      });
      if (!thread) {
        start_failure = "cannot start a translation worker: " + thread.error().message;
        break;
      }
      threads.push_back(std::move(*thread));
    }
    const auto started = static_cast<std::ptrdiff_t>(threads.size());
    analysed.emplace(started, gather);
    translated.emplace(started, place);
    sized.emplace(started);
    go.store(start_failure ? -1 : 1, std::memory_order_release);
    go.notify_all();
    for (platform::Thread& worker : threads) worker.join();
  }
  if (start_failure) return std::unexpected(std::move(*start_failure));
  if (t.failure) return std::unexpected(std::move(*t.failure));
  return std::move(t.plan->module);
}

std::expected<abi::NativeModule, std::string> run_compile_thread(std::span<const std::uint8_t> abc,
                                                                 const CompileOptions& options,
                                                                 TranslateProgress& progress) {
  return compile_module(abc, options, progress);
}

}  // namespace orv::codegen
