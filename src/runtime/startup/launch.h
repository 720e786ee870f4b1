#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "abi/module_format.h"
#include "runtime/startup/options.h"
#include "runtime/startup/sha256.h"
#include "runtime/startup/translator.h"
#include "swf/swf_file.h"

namespace orv::startup {

// A SWF ready to boot: where it came from, its single ABC block, its document class and the
// translated code.
struct PreparedGame {
  std::filesystem::path swf_path;
  std::vector<std::uint8_t> abc;
  std::string document_class;  // package and class joined by dots
  abi::NativeModule module;
  swf::SwfFile swf;
};

// What launch takes from the process around it; process_launch_host() gives the real one.
struct LaunchHost {
  Translator translate;
  std::optional<std::filesystem::path> exe_dir;   // the default SWF's first place
  std::optional<std::filesystem::path> exe_path;  // hashed into the cache key
  std::function<std::vector<std::filesystem::path>()> cache_folders;
  std::function<void(std::string_view)> write_out;  // standard output
  std::function<void(std::string_view)> write_err;  // standard error
};

LaunchHost process_launch_host(Translator translate = default_translator());

// The version text and format number that, with the SWF and the executable, make the cache key.
inline constexpr std::string_view kProgramVersion = "0.1.0";

// The cache key: SHA-256 over the SWF digest, the module format version (u32 little-endian),
// the program version text and, when known, the executable's digest.
Sha256 cache_key(const Sha256& swf_digest, const std::optional<Sha256>& exe_digest);

// From the command line to a PreparedGame: find, read, hash and parse the SWF, take its ABC
// block and document class, then load the module from the code cache or translate and store
// it. The error is the whole message for fatal_error.
std::expected<PreparedGame, std::string> launch(const StartOptions& options, const LaunchHost& host);

}  // namespace orv::startup
