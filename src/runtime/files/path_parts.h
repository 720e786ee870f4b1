#pragma once

// The name, parent and extension of a path, and joining, by our own rules (std::filesystem
// differs: its parent of "/a/b/" is "/a/b"). A trailing "/" is ignored, "." components drop out
// and runs of "/" are one separator.

#include <optional>
#include <string>
#include <string_view>

namespace orv::files {

// The last component: none for the empty path, a root, or a path ending in "..".
std::optional<std::string> path_name(std::string_view path);

// The path without its last component: the empty path for a single relative component, none for
// a root or the empty path.
std::optional<std::string> path_parent(std::string_view path);

// The text after the last "." of the name: none without a name, without a ".", or when the only
// "." starts the name; empty for a name ending in ".".
std::optional<std::string> path_extension(std::string_view path);

// COMPONENT after BASE with one "/" between; an absolute COMPONENT replaces BASE, an empty BASE
// gives COMPONENT.
std::string join_path(std::string_view base, std::string_view component);

}  // namespace orv::files
