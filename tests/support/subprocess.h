#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct RunResult {
  int exit_code = -1;  // the process's exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  std::optional<std::filesystem::path> cwd;
  // Variables to set (or, with no value, to remove) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_text;
  int timeout_seconds = 120;
};

// Runs PROGRAM with ARGS, waits for it and captures both output streams.
RunResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs the built orvantis executable.
RunResult run_orvantis(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace orv::test
