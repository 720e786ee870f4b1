#pragma once

// Reading a headless game run's output in end-to-end tests.

#include <filesystem>
#include <string>

#include "support/paths.h"
#include "support/subprocess.h"

namespace orv::test {

// The compiled AS3 fixture NAME.
inline std::filesystem::path fixture_swf(const std::string& name) {
  return fixture_dir() / "as3" / name / "Main.swf";
}

// What the game printed: the standard error stream after the translation summary.
inline std::string game_err(const RunResult& r) {
  const std::string summary = " KiB native code)\n";
  const std::size_t at = r.err.find(summary);
  return at == std::string::npos ? r.err : r.err.substr(at + summary.size());
}

}  // namespace orv::test
