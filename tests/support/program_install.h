#pragma once

// A copy of a built program in a folder of its own, run from another folder, with the user's
// cache folder in a third, so runs neither read nor leave a code cache anywhere else.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orv::test {

struct Install {
  TempDir exe_dir, cwd, user_cache;
  std::filesystem::path exe = exe_dir.path() / "orvantis";

  explicit Install(const std::filesystem::path& program) {
    std::filesystem::copy_file(program, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  }
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions o;
    o.cwd = cwd.path();
    o.env = std::move(env);
    o.env.emplace("LOCALAPPDATA", user_cache.path().string());
    o.env.emplace("SWDM_MEM_STATS", std::nullopt);
    return run_process(exe, args, o);
  }
  std::vector<std::filesystem::path> cache_files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& dir : {exe_dir.path() / "swdm-cache", user_cache.path() / "Orvantis"}) {
      if (!std::filesystem::is_directory(dir)) continue;
      for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    }
    return files;
  }
};

}  // namespace orv::test
