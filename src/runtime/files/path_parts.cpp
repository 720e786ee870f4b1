/*
 * Works on path text alone, without looking at the file system. The name and parent both come from
 * the component list that split makes, the extension comes from the name, and the parent is put
 * together again with join_path.
 */
#include "runtime/files/path_parts.h"

#include <vector>

namespace orv::files {
namespace {

struct Parts {
  bool absolute = false;
  std::vector<std::string_view> components;  // without "." and empty ones
};

// The parts are views into the caller's text, so they last no longer than it. For "/a/./b/" this
// gives absolute with "a" and "b".
Parts split(std::string_view path) {
  Parts parts;
  parts.absolute = !path.empty() && path.front() == '/';
  std::size_t at = 0;
  // Reaching size() is allowed: the piece after a trailing "/" is then empty and dropped.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.components.push_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> path_name(std::string_view path) {
  const Parts parts = split(path);
  if (parts.components.empty() || parts.components.back() == "..") return std::nullopt;
  return std::string(parts.components.back());
}

std::optional<std::string> path_parent(std::string_view path) {
  const Parts parts = split(path);
  if (parts.components.empty()) return std::nullopt;
  // Starting from "/" or the empty path suits join_path, which adds no second "/" to the one and
  // replaces the other with the first component.
  std::string out = parts.absolute ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.components.size(); ++i) out = join_path(out, parts.components[i]);
  return out;
}

std::optional<std::string> path_extension(std::string_view path) {
  const std::optional<std::string> name = path_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string join_path(std::string_view base, std::string_view component) {
  if (base.empty() || (!component.empty() && component.front() == '/')) return std::string(component);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += component;
  return out;
}

}  // namespace orv::files
