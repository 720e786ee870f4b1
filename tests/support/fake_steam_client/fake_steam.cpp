/*
 * Manages the files through which a test and the fake library talk. Settings go in through
 * fake-steam.conf, whose first line names the log, and the calls come back through that log, which
 * is read afresh each time. The constructor writes only the settings, so the library is absent
 * until install runs.
 */
#include "support/fake_steam_client/fake_steam.h"

#include <fstream>

namespace orv::test {

namespace fs = std::filesystem;

fs::path fake_steam_library(FakeSteamForm form) {
  switch (form) {
    case FakeSteamForm::kWhole:
      return ORV_FAKE_STEAM_WHOLE;
    case FakeSteamForm::kNoCallbacks:
      return ORV_FAKE_STEAM_NO_CALLBACKS;
    case FakeSteamForm::kNoCreateInterface:
      return ORV_FAKE_STEAM_NO_CREATE_INTERFACE;
  }
  return {};
}

FakeSteamHome::FakeSteamHome() { configure(); }

fs::path FakeSteamHome::library_path() const { return home() / ".steam" / "sdk64" / "steamclient.so"; }
fs::path FakeSteamHome::log_path() const { return home() / "fake-steam.log"; }

void FakeSteamHome::install(FakeSteamForm form) {
  fs::create_directories(library_path().parent_path());
  // A new file, never a rewrite of one the process may have mapped.
  fs::remove(library_path());
  // Without options, copy_file fails when the target exists, and remove accepts a missing file, so
  // this order serves both a first install and a replacement.
  fs::copy_file(fake_steam_library(form), library_path());
}

void FakeSteamHome::configure(std::string_view keys) {
  // The fake applies lines in order, so a log key inside KEYS would override this one and log()
  // would no longer see the calls.
  dir_.write("fake-steam.conf", "log=" + log_path().string() + "\n" + std::string(keys));
}

std::vector<std::string> FakeSteamHome::log() const {
  std::vector<std::string> lines;
  std::ifstream in(log_path());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FakeSteamHome::log_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : log()) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

std::map<std::string, std::optional<std::string>> FakeSteamHome::env() const {
  return {{"HOME", home().string()},
          {"XDG_DATA_HOME", std::nullopt},
          {"FAKE_STEAM_CONFIG", (home() / "fake-steam.conf").string()}};
}

}  // namespace orv::test
