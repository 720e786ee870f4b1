/*
 * Carries the user's choices between the Settings file and the shared atomics. At start,
 * load_settings has parse_settings read the text, lays the switches over the result and stores
 * each field. On a save, the atomics are gathered by current_values and written by settings_text
 * in the form the parser reads. Loading has to come before the first save, which would otherwise
 * replace the user's file with the start values.
 */
#include "runtime/files/settings.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/files/path_parts.h"
#include "runtime/files/save_folder.h"
#include "runtime/files/white_space.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/switches.h"

namespace orv::files {
namespace {

constexpr std::size_t kMaxSettingsBytes = 65536;
constexpr std::string_view kSettingsName = "orvantis";
// The limits a file may ask for; a choice offered to the user but absent here would be saved and
// then read back as 0. The message in parse_settings spells out the same numbers.
constexpr std::array<std::uint32_t, 9> kFrameRates = {0, 30, 45, 60, 90, 120, 144, 165, 240};

// Four separate loads, not one snapshot: the values belong together only while no other thread is
// writing.
SettingsValues current_values() {
  const Settings& s = settings();
  return {s.vsync.load(std::memory_order_relaxed), s.max_fps.load(std::memory_order_relaxed),
          s.lanczos.load(std::memory_order_relaxed), s.sharp_trees.load(std::memory_order_relaxed)};
}

std::string settings_text(const SettingsValues& v) {
  const auto bit = [](bool b) { return b ? "1" : "0"; };
  return std::string("vsync=") + bit(v.vsync) + "\nmax_fps=" + std::to_string(v.max_fps) +
         "\nlanczos=" + bit(v.lanczos) + "\nsharp_trees=" + bit(v.sharp_trees) + "\n";
}

std::string read_fault(int error) {
  if (error == EISDIR || error == EINVAL || error == ENXIO) return "not a regular file";
  if (error == EFBIG) return "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
  return platform::os_error_text(error);
}

// An empty save folder puts the Settings file in the current folder under the program's own
// name; replacing it there would delete the program.
bool names_this_program(const std::filesystem::path& path) {
  const std::optional<std::filesystem::path> program = platform::executable_path();
  std::error_code ec;
  // Given an error code, equivalent returns false instead of throwing when the file does not exist
  // yet, so a first save goes ahead.
  return program && std::filesystem::equivalent(path, *program, ec);
}

}  // namespace

// A save folder "/data/Orvantis/Local Store" gives "/data/Orvantis", the relative "saves" gives
// the empty path, and "/" has no parent and is used itself.
std::string settings_folder() {
  const std::string save = save_folder().native();
  std::optional<std::string> parent = path_parent(save);
  return parent ? std::move(*parent) : save;
}

Settings& settings() {
  static Settings* const s = new Settings;
  return *s;
}

// Reads on past a bad line, so one mistake does not cost the other settings. A key that is missing
// keeps its SettingsValues default, a repeated key takes its last line, and an unknown key is
// passed over without a fault.
SettingsText parse_settings(std::string_view text) {
  SettingsText out;
  const auto note = [&](std::size_t line, const std::string& what) {
    // Later faults are dropped, which keeps the report to one line.
    if (!out.fault) out.fault = "line " + std::to_string(line) + what;
  };
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end needs its own case: npos + 1 wraps to 0, which would remove
    // nothing and loop for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (!trim_white_space(line).empty()) note(line_number, " has no =");
      continue;
    }
    const std::string_view key = trim_white_space(line.substr(0, eq));
    const std::string_view value = trim_white_space(line.substr(eq + 1));
    bool* flag = key == "vsync"         ? &out.values.vsync
                 : key == "lanczos"     ? &out.values.lanczos
                 : key == "sharp_trees" ? &out.values.sharp_trees
                                        : nullptr;
    if (flag != nullptr) {
      // Only "0" turns a setting off.
      *flag = value != "0";
      // "vsync=yes" or an empty value therefore turns the setting on and is still reported.
      if (value != "0" && value != "1") {
        note(line_number, ": " + std::string(key) + "=" + std::string(value) + " is neither 0 nor 1");
      }
    } else if (key == "max_fps") {
      const std::optional<std::uint32_t> n = startup::parse_u32(value);
      const bool listed = n && std::find(kFrameRates.begin(), kFrameRates.end(), *n) != kFrameRates.end();
      // An unlisted number is not rounded to a neighbour: max_fps=75 gives 0, no limit, even if an
      // earlier line gave 60.
      out.values.max_fps = listed ? *n : 0;
      if (!listed) {
        note(line_number, ": max_fps=" + std::string(value) + " is not one of 0, 30, 45, 60, 90, 120, 144, 165, 240");
      }
    }
  }
  return out;
}

std::filesystem::path settings_path(std::string_view name) { return join_path(settings_folder(), name); }

void load_settings() {
  const std::filesystem::path path = settings_path(kSettingsName);
  // These stand only when the text cannot be read or is not UTF-8; once it is parsed, all four
  // values come from the parser, defaults included.
  SettingsValues values = current_values();
  std::optional<std::string> fault;
  auto text = platform::read_regular_file(path, kMaxSettingsBytes);
  if (!text) {
    // A file that is not there is no damage: the start values stand.
    if (text.error() != ENOENT && text.error() != ENOTDIR) fault = read_fault(text.error());
  } else if (!platform::is_valid_utf8(*text)) {
    fault = "not UTF-8 text";
  } else {
    SettingsText parsed = parse_settings(*text);
    values = parsed.values;
    fault = std::move(parsed.fault);
  }
  // Applied after the file, so a switch wins over it, and also when the file is missing or
  // damaged.
  if (std::optional<bool> on = startup::switches::setting_override(startup::Switch::Lanczos)) values.lanczos = *on;
  if (std::optional<bool> on = startup::switches::setting_override(startup::Switch::SharpTrees)) {
    values.sharp_trees = *on;
  }

  Settings& s = settings();
  s.vsync.store(values.vsync, std::memory_order_relaxed);
  s.max_fps.store(values.max_fps, std::memory_order_relaxed);
  s.lanczos.store(values.lanczos, std::memory_order_relaxed);
  s.sharp_trees.store(values.sharp_trees, std::memory_order_relaxed);
  if (fault) platform::write_stderr("[settings] ignoring what cannot be read in " + path.string() + ": " + *fault + "\n");
}

// The caller's change must already be in settings(), as the values are taken from there. A failure
// leaves those values in force for the run.
bool save_settings() {
  const std::string folder = settings_folder();
  const std::string path = join_path(folder, kSettingsName);
  // A folder that cannot be made shows in the replacement's error.
  if (!folder.empty()) (void)platform::create_folders(folder);
  int error = 0;
  if (names_this_program(path)) {
    // Nothing is written in this case; the error code sends the refusal through the same message
    // as a failed replacement.
    error = ETXTBSY;
  } else if (auto replaced = platform::replace_file_durably(folder, std::string(kSettingsName), "orvantis.swdm-tmp",
                                                            settings_text(current_values()));
             !replaced) {
    error = replaced.error().error;
  }
  if (error != 0) {
    platform::write_stderr("could not save " + path + ": " + platform::os_error_text(error) + "\n");
    return false;
  }
  return true;
}

}  // namespace orv::files
