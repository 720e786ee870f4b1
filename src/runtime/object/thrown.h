#pragma once

#include <expected>

namespace orv::object {

// The failure of a runtime operation: an ActionScript exception is pending in the
// PendingException slot. It carries nothing; the slot holds the thrown Value.
struct Thrown {};

template <typename T>
using Result = std::expected<T, Thrown>;

}  // namespace orv::object
