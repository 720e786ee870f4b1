#pragma once

// A stand-in for the desktop's link handler: an `xdg-open` script in a folder of its own that
// records how many arguments it got and its first argument, byte for byte, in a file beside it.
// Put its folder first on PATH. It also notes whether it inherited descriptor kProbeFd.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace orv::test {

class FakeLinkHandler {
 public:
  static constexpr int kProbeFd = 57;

  FakeLinkHandler() {
    const std::filesystem::path record = dir_.path() / "seen";
    // Written whole under another name first, so a reader never sees half a record.
    const std::string script = "#!/bin/sh\n"
                               "if [ -e /proc/$$/fd/" + std::to_string(kProbeFd) + " ]; then : > '" +
                               (dir_.path() / "probe_open").string() + "'; fi\n"
                               "{ printf '%s\\n' \"$#\"; printf '%s' \"$1\"; } > '" + record.string() +
                               ".part' && /bin/mv '" + record.string() + ".part' '" + record.string() + "'\n";
    const std::filesystem::path p = dir_.write("bin/xdg-open", script);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }

  std::filesystem::path bin_dir() const { return dir_.path() / "bin"; }
  // PATH with the script's folder first and the system's tools after it.
  std::string path_variable() const { return bin_dir().string() + ":/usr/bin:/bin"; }

  // Whether descriptor kProbeFd was open in the script; read after wait_for_record.
  bool probe_was_open() const { return std::filesystem::exists(dir_.path() / "probe_open"); }

  // "<argument count>\n<first argument>", once the script has run; nothing after the timeout.
  std::optional<std::string> wait_for_record(std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    const std::filesystem::path record = dir_.path() / "seen";
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(record)) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  TempDir dir_;
};

}  // namespace orv::test
