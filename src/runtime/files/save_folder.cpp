#include "runtime/files/save_folder.h"

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/env.h"
#include "platform/files.h"
#include "runtime/files/path_parts.h"
#include "runtime/files/white_space.h"
#include "runtime/startup/game_folder.h"
#include "runtime/startup/switches.h"

namespace orv::files {
namespace {

constexpr std::string_view kFallbackId = "SWDM";
constexpr std::size_t kMaxDescriptorBytes = std::size_t{1} << 20;

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Variables that name a folder count only when absolute: a relative one (or a Windows-form
// value such as "C:\Users") would put the saves below whatever folder the run started in.
std::optional<std::string_view> absolute_env(const char* name) {
  std::optional<std::string_view> v = platform::env_present(name);
  if (!v || !is_absolute(*v)) return std::nullopt;
  return v;
}

std::string id_of_descriptor(std::string_view text) {
  const std::size_t open = text.find("<id>");
  if (open == std::string_view::npos) return std::string(kFallbackId);
  std::string_view piece = text.substr(open + 4);
  piece = piece.substr(0, piece.find("<id>"));
  piece = piece.substr(0, piece.find("</id>"));
  piece = trim_white_space(piece);
  // The id is one folder name: anything that could step out of or into other folders is refused.
  if (piece.empty() || piece == "." || piece == ".." || piece.find_first_of("/<\\") != std::string_view::npos) {
    return std::string(kFallbackId);
  }
  return std::string(piece);
}

std::string read_application_id() {
  const std::optional<std::filesystem::path> folder = startup::game_folder();
  if (!folder || folder->empty()) return std::string(kFallbackId);
  const std::string descriptor = join_path(join_path(join_path(folder->native(), "META-INF"), "AIR"), "application.xml");
  auto text = platform::read_regular_file(descriptor, kMaxDescriptorBytes);
  if (!text || !platform::is_valid_utf8(*text)) return std::string(kFallbackId);
  return id_of_descriptor(*text);
}

struct ApplicationIdState {
  std::once_flag once;
  std::string id;
};

// Never destroyed: any thread may ask while the process ends.
ApplicationIdState* g_id_state = new ApplicationIdState;

}  // namespace

std::filesystem::path save_folder() {
  if (std::optional<std::string> dir = startup::switches::text(startup::Switch::SaveDir)) return *dir;
  if (std::optional<std::string_view> appdata = absolute_env("APPDATA")) {
    return join_path(join_path(*appdata, application_id()), "Local Store");
  }
  std::string base;
  if (std::optional<std::string_view> xdg = absolute_env("XDG_DATA_HOME")) {
    base = *xdg;
  } else if (std::optional<std::string_view> home = platform::env_present("HOME"); home && !home->empty()) {
    base = join_path(*home, ".local/share");
  } else {
    base = ".";
  }
  return join_path(join_path(base, "Orvantis"), "Local Store");
}

const std::string& application_id() {
  ApplicationIdState& s = *g_id_state;
  std::call_once(s.once, [&] { s.id = read_application_id(); });
  return s.id;
}

void reset_application_id() {
  delete g_id_state;
  g_id_state = new ApplicationIdState;
}

}  // namespace orv::files
