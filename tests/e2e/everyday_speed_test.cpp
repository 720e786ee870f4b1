// The everyday_speed fixture run by the built program: each loop's traced result must equal the
// same algorithm run here in C++.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "support/everyday_patterns.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

// The fixture's results are all integral doubles below 2^53, which trace without a fraction.
std::string integral(double d) {
  EXPECT_EQ(d, std::trunc(d));
  return std::to_string(static_cast<std::int64_t>(d));
}

TEST(EverydaySpeed, TracesEqualTheCppAlgorithms) {
  namespace e = everyday;
  Install in{orvantis_binary()};
  const RunResult r = in.run({fixture_swf("everyday_speed").string(), "--headless", "--frames", "1"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want;
  auto line = [&](const char* name, const std::string& value) { want += std::string("[trace] ") + name + " " + value + "\n"; };
  line("intArith", std::to_string(e::int_arith(100000)));
  line("intMul", std::to_string(e::int_mul(100000)));
  line("intProduct", std::to_string(e::int_product(100000)));
  line("poly3", integral(e::poly_calls(e::shapes(3), 100000)));
  line("poly5", integral(e::poly_calls(e::shapes(5), 100000)));
  line("keys", integral(e::string_keys(e::keys(), 100000)));
  line("build", integral(e::string_build_summary(e::string_build_text(20000))));
  const std::string err = game_err(r);
  EXPECT_EQ(err.substr(0, err.rfind("ran ")), want);
}

}  // namespace
}  // namespace orv::test
