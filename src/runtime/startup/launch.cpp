/*
 * Turns start options into a game ready to boot. The SWF is read whole, then hashed on a second
 * thread while this one parses it; both must end before the bytes are released. The script block
 * and class name are pulled from the tags, and a key built from the digests names the module in
 * the cache. A miss, or an option that bypasses the lookup, runs the translator on its own thread
 * while this one prints progress, and the new module is then offered to the cache.
 */
#include "runtime/startup/launch.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "abi/fnv1a.h"
#include "abi/utf8.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/wait.h"
#include "runtime/startup/code_cache.h"
#include "runtime/startup/file_bytes.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/module_file.h"
#include "runtime/startup/swf_location.h"
#include "swf/tag_records.h"
#include "swf/text.h"

namespace orv::startup {
namespace {

using swf::concat;

constexpr std::size_t kTranslateStack = std::size_t{16} << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

struct Extracted {
  std::vector<std::uint8_t> abc;
  std::string document_class;
};

// Walks all tags for the script block and the document class. Exactly one block is accepted: none
// or two give an error with the count. The bytes are copied, so the result does not depend on the
// SWF's storage.
std::expected<Extracted, std::string> extract_abc(const swf::SwfFile& file) {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::optional<std::string> document_class;
  for (const swf::Tag& tag : file.tags) {
    if (tag.code == swf::tag_code::do_abc || tag.code == swf::tag_code::do_abc_plain) {
      auto record = swf::parse_do_abc(tag.code, file.tag_data(tag));
      if (!record) return std::unexpected("SWF parse error: " + record.error());
      blocks.emplace_back(record->abc.begin(), record->abc.end());
    } else if (tag.code == swf::tag_code::symbol_class) {
      auto links = swf::parse_symbol_class(file.tag_data(tag));
      if (!links) return std::unexpected("SWF parse error: " + links.error());
      for (const swf::SymbolLink& link : *links) {
        // Character 0 stands for the main timeline, whose linked class is the document class; a
        // later link to 0 replaces an earlier one.
        if (link.character_id == 0) document_class = abi::utf8_with_replacements(link.name);
      }
    }
  }
  if (blocks.size() != 1) return std::unexpected(concat("expected one ActionScript block, found ", blocks.size()));
  if (!document_class) return std::unexpected(std::string("the SWF has no document class"));
  return Extracted{std::move(blocks.front()), std::move(*document_class)};
}

// Runs the translator on a thread of its own and reports its progress every 50 ms.
std::expected<abi::NativeModule, std::string> translate(const LaunchHost& host, std::span<const std::uint8_t> abc,
                                                        std::uint64_t threads) {
  // The thread below uses these locals by reference, so once it has started this function may not
  // return before the join.
  abi::TranslateProgress progress;
  std::atomic<std::uint32_t> finished{0};
  std::optional<std::expected<abi::NativeModule, std::string>> result;
  auto thread = platform::start_thread("translate", kTranslateStack, [&] {
    result.emplace(host.translate(abc, threads, progress));
    // The release store pairs with the acquire loads below: whoever sees 1 also sees the finished
    // result.
    finished.store(1, std::memory_order_release);
    platform::wake_by_address_all(finished);
  });
  if (!thread) return std::unexpected("could not start the translation thread: " + thread.error().message);
  while (finished.load(std::memory_order_acquire) == 0) {
    const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
    // A total of 0 means there is no count to show yet; the carriage return makes each text
    // overwrite the last.
    if (total != 0) {
      host.write_err(concat("\rtranslating game code: ", progress.done.load(std::memory_order_relaxed), '/', total,
                            " methods"));
    }
    // The poll interval, cut short when the translation ends.
    const auto until = std::chrono::steady_clock::now() + kProgressInterval;
    // A wait may return early, so the remaining time is worked out again until the interval is
    // over or the flag is set.
    for (auto now = std::chrono::steady_clock::now(); now < until && finished.load(std::memory_order_acquire) == 0;
         now = std::chrono::steady_clock::now()) {
      platform::wait_on_address_for(finished, 0, until - now);
    }
  }
  host.write_err("\n");
  thread->join();
  return std::move(*result);
}

// One decimal: 3270 ms becomes "3.3".
std::string seconds_text(std::chrono::steady_clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", std::chrono::duration<double>(d).count());
  return buf;
}

}  // namespace

LaunchHost process_launch_host(Translator translate) {
  LaunchHost host;
  host.translate = std::move(translate);
  host.exe_dir = exe_folder();
  host.exe_path = platform::executable_path();
  host.cache_folders = [] { return startup::cache_folders(); };
  host.write_out = [](std::string_view t) { platform::write_stdout(t); };
  host.write_err = [](std::string_view t) { platform::write_stderr(t); };
  return host;
}

// The parts are joined without separators: 32 bytes of SWF digest, 4 of format version, 5 of
// version text and perhaps 32 more, so 41 or 73 bytes. Another order or width gives other keys,
// and modules stored before are no longer found.
Sha256 cache_key(const Sha256& swf_digest, const std::optional<Sha256>& exe_digest) {
  std::vector<std::uint8_t> input(swf_digest.begin(), swf_digest.end());
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<std::uint8_t>(abi::kModuleFormatVersion >> (8 * i)));
  input.insert(input.end(), kProgramVersion.begin(), kProgramVersion.end());
  if (exe_digest) input.insert(input.end(), exe_digest->begin(), exe_digest->end());
  return hash_swf_bytes(input);
}

namespace {
constexpr std::size_t kMaxSwfFileBytes = std::size_t{1} << 30;
}  // namespace

std::expected<PreparedGame, std::string> launch(const StartOptions& options, const LaunchHost& host) {
  auto swf_path = find_swf(options.swf_path, host.exe_dir);
  if (!swf_path) return std::unexpected(std::move(swf_path.error()));
  // Far above any game's SWF; a device such as /dev/zero ends with an error, not all of memory.
  auto raw = read_file_bytes(*swf_path, kMaxSwfFileBytes);
  if (!raw) return std::unexpected(path_error_text(*swf_path, raw.error()));

  // The digests go on beside the decompression and parse; the executable's too, since the key
  // needs it and it does not depend on the SWF.
  Sha256 swf_digest{};
  std::optional<Sha256> exe_digest;
  std::expected<swf::SwfFile, swf::SwfError> parsed = std::unexpected(swf::SwfError{});
  {
    auto hasher = platform::start_thread("swf-hash", 0, [&] {
      swf_digest = hash_swf_bytes(*raw);
      if (host.exe_path) exe_digest = hash_file(*host.exe_path);
    });
    if (!hasher) return std::unexpected("could not start the hashing thread: " + hasher.error().message);
    parsed = swf::read_swf(*raw);
    // Joined even when the parse failed, because the thread still reads raw and writes both
    // digests.
    hasher->join();
  }
  if (!parsed) {
    const char* step = parsed.error().stage == swf::SwfErrorStage::container ? "not a readable SWF: "
                                                                             : "SWF parse error: ";
    return std::unexpected(step + parsed.error().message);
  }
  // Swapping with an empty vector frees the memory at once, where clear() would keep the capacity.
  // It has to wait for the join above.
  std::vector<std::uint8_t>().swap(*raw);
  phase_mark("swf parsed");

  auto extracted = extract_abc(*parsed);
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  // Hashed while extracted still owns the block; it is moved into game below.
  const std::uint64_t abc_hash = abi::fnv1a_64(std::span<const std::uint8_t>(extracted->abc));
  const std::string file_name = module_file_name(cache_key(swf_digest, exe_digest));
  phase_mark("abc extracted");

  PreparedGame game;
  game.swf_path = std::move(*swf_path);
  game.abc = std::move(extracted->abc);
  game.document_class = std::move(extracted->document_class);
  game.swf = std::move(*parsed);

  // Both options skip just the lookup; the fresh module still goes to the cache below.
  if (!options.recompile && !options.compile_only) {
    const auto folders = host.cache_folders();
    if (auto cached = cache_lookup(folders, file_name, game.abc, abc_hash)) {
      phase_mark("module read");
      game.module = std::move(*cached);
      phase_mark("module ready");
      return game;
    }
  }
  // Set on a miss too, so both paths give the same sequence of marks.
  phase_mark("module read");
  const auto start = std::chrono::steady_clock::now();

  auto module = translate(host, game.abc, options.threads);
  if (!module) return std::unexpected(std::move(module.error()));
  host.write_err(concat("translated ", module->method_offsets.size(), " methods in ",
                        seconds_text(std::chrono::steady_clock::now() - start), "s (", module->code.size() / 1024,
                        " KiB native code)\n"));
  game.module = std::move(*module);

  // Serialised once, so the printed digest, the module_out file and the cache entry all come from
  // the same bytes.
  const std::vector<std::uint8_t> bytes = module_to_bytes(game.module);
  if (options.compile_only) {
    host.write_out(concat("swf    sha256 ", hex_string(swf_digest), "\nmodule sha256 ",
                          hex_string(hash_swf_bytes(bytes)), "\n"));
  }
  // Failing here ends the launch before the cache is written, while a failed cache store below
  // costs only a note.
  if (options.module_out) {
    if (auto written = write_file_bytes(*options.module_out, bytes); !written) {
      return std::unexpected(path_error_text(*options.module_out, written.error()));
    }
  }
  if (!cache_store(host.cache_folders(), file_name, bytes)) {
    host.write_err("note: could not write the code cache; the game will be translated again next launch\n");
  }
  phase_mark("module ready");
  return game;
}

}  // namespace orv::startup
