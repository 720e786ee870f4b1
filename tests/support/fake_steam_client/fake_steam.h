#pragma once

// The fake Steam client library in tests: a temporary HOME with the fake installed where the
// program looks first (~/.steam/sdk64/steamclient.so), its settings file and its call log.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace orv::test {

enum class FakeSteamForm { kWhole, kNoCallbacks, kNoCreateInterface };

// The built library of that form.
std::filesystem::path fake_steam_library(FakeSteamForm form);

class FakeSteamHome {
 public:
  // A HOME without a Steam installation.
  FakeSteamHome();

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path library_path() const;
  std::filesystem::path log_path() const;

  // Copies the fake of that form to the library path, replacing what is there. A process that
  // loaded the library from this path before keeps that one.
  void install(FakeSteamForm form = FakeSteamForm::kWhole);
  // Writes KEYS (key=value lines) as the fake's settings, after the line naming its log.
  void configure(std::string_view keys = {});

  // The call log, one entry a line; empty when the fake never logged.
  std::vector<std::string> log() const;
  // The log lines that begin with PREFIX.
  std::vector<std::string> log_starting(std::string_view prefix) const;

  // The variables that point the program and the fake here.
  std::map<std::string, std::optional<std::string>> env() const;

 private:
  TempDir dir_;
};

}  // namespace orv::test
