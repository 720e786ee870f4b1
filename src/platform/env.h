#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

// The value of environment variable NAME as the system gives it (any bytes), or
// nothing when it is not set. The view stays valid until the variable is changed.
std::optional<std::string_view> env_present(const char* name);

// The value of NAME when it is set and valid UTF-8, nothing otherwise.
std::optional<std::string> env_text(const char* name);

// Sets NAME to VALUE. Only while no other thread reads the environment.
bool env_set(const char* name, std::string_view value);

// Whether BYTES is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace orv::platform
