/*
 * Paths fixed at compile time by the macros ORV_FIXTURE_DIR and ORV_BINARY_PATH.
 */
#include "support/paths.h"

namespace orv::test {

std::filesystem::path fixture_dir() { return ORV_FIXTURE_DIR; }

std::filesystem::path orvantis_binary() { return ORV_BINARY_PATH; }

}  // namespace orv::test
