/*
 * Decides whether a path may be touched and turns it into an open root folder plus a relative
 * rest. confine first makes the path absolute by text alone, then place tests it against a root
 * and opens that root. Callers use the rest only through calls that start at the root's
 * descriptor, either directly or by way of open_holder for entries to be written or removed.
 * Failures travel as errno values, with EACCES for a path outside the roots.
 */
#include "runtime/files/file_roots.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "runtime/files/path_parts.h"
#include "runtime/files/save_folder.h"

namespace orv::files {
namespace {

using platform::BeneathOpen;
using platform::OwnedFd;

// The part of the normal absolute PATH beneath the normal absolute ROOT, or nothing.
std::optional<std::string> beneath(const std::string& root, const std::string& path) {
  // This root already ends in its slash, so the general rule of cutting one character more than
  // its length would eat the first letter: "/a" must give "a".
  if (root == "/") return path.substr(1);
  if (path == root) return std::string();
  // The slash test keeps out siblings that share the prefix: for the root "/s/save", "/s/save2/x"
  // has '2' in that position and fails, while "/s/save/x" gives "x".
  if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
    return path.substr(root.size() + 1);
  }
  return std::nullopt;
}

std::expected<ConfinedPath, int> place(const std::string& root, const std::string& absolute) {
  std::optional<std::string> rel = beneath(lexical_absolute(root), absolute);
  // confine takes this EACCES as the sign to try the application folder.
  if (!rel) return std::unexpected(EACCES);
  std::expected<RootFd, int> fd = open_root_folder(root);
  if (!fd) return std::unexpected(fd.error());
  return ConfinedPath{std::move(*fd), std::move(*rel)};
}

// Absolute, without empty, "." or ".." components: already in normal form.
bool is_normal_absolute(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  for (std::size_t at = 1; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

// Works on text without following links. With "/g" as the current folder, "a/../b" becomes "/g/b".
// The result has no trailing slash except for "/" itself, the form that beneath needs.
std::string lexical_absolute(std::string_view path) {
  if (is_normal_absolute(path)) return std::string(path);
  std::string base;
  if (path.empty() || path.front() != '/') {
    std::error_code ec;
    base = std::filesystem::current_path(ec).native();
    if (ec) base.clear();  // taken from "/"
  }
  // The parts are views into base and path, so both must stay unchanged until out is built.
  std::vector<std::string_view> parts;
  for (std::string_view text : {std::string_view(base), path}) {
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find('/', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(at, end - at);
      at = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // ".." at the top is dropped, so "/../a" gives "/a".
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

std::expected<ConfinedPath, int> confine(std::string_view path, FileAccess access) {
  // C calls would end the path at the zero and reach another file.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::unexpected(EACCES);
  const std::string absolute = lexical_absolute(path);
  const std::string saves = save_folder().native();
  // Only a create request makes the save folder, and only for a path beneath it; a mere query
  // never creates it.
  if (access == FileAccess::kCreate && beneath(lexical_absolute(saves), absolute)) {
    if (std::expected<void, int> made = platform::create_folders(saves); !made) return std::unexpected(made.error());
  }
  std::expected<ConfinedPath, int> placed = place(saves, absolute);
  // Only reading falls back to the application folder, and only after EACCES; other errors from
  // the save folder are returned as they are.
  if (placed || placed.error() != EACCES || access != FileAccess::kRead) return placed;
  return place(application_dir(), absolute);
}

std::expected<OwnedFd, int> open_confined(std::string_view path, FileAccess access, BeneathOpen how) {
  std::expected<ConfinedPath, int> placed = confine(path, access);
  if (!placed) return std::unexpected(placed.error());
  return platform::open_beneath(placed->root.get(), placed->rel, how);
}

std::expected<platform::FileFacts, int> confined_facts(std::string_view path) {
  std::expected<ConfinedPath, int> placed = confine(path, FileAccess::kRead);
  if (!placed) return std::unexpected(placed.error());
  return platform::facts_beneath(placed->root.get(), placed->rel);
}

std::expected<HeldEntry, int> open_holder(const ConfinedPath& path) {
  // An empty rest means the root itself, which has no holding folder beneath the root.
  if (path.rel.empty()) return std::unexpected(EACCES);
  const std::size_t slash = path.rel.rfind('/');
  // "a/b.dat" splits into the folder "a" and the name "b.dat"; a rest without a slash leaves the
  // folder empty, meaning the root.
  const std::string folder = slash == std::string::npos ? std::string() : path.rel.substr(0, slash);
  std::expected<OwnedFd, int> fd = platform::open_beneath(path.root.get(), folder, BeneathOpen::kFolder);
  if (!fd) return std::unexpected(fd.error());
  return HeldEntry{std::move(*fd), slash == std::string::npos ? path.rel : path.rel.substr(slash + 1)};
}

std::string application_dir() {
  const std::optional<std::filesystem::path> exe = platform::executable_path();
  // "." makes lexical_absolute fall back to the current folder.
  if (!exe) return ".";
  std::optional<std::string> parent = path_parent(exe->native());
  if (!parent || parent->empty()) return ".";
  return *parent;
}

}  // namespace orv::files
