#pragma once

// The builtins harness with the drawing hooks installed, and short makers of the values the
// BitmapData tests pass.

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/builtins/harness.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/startup/mem_report.h"

namespace orv::drawing::testing {

inline abi::Value i(std::int32_t v) { return abi::box_int(v); }
inline abi::Value u(std::uint32_t v) { return abi::box_uint(v); }
inline abi::Value rect(double x, double y, double w, double h) {
  using builtins::testing::num;
  return builtins::testing::construct("flash.geom::Rectangle", {num(x), num(y), num(w), num(h)}).value;
}

// A BitmapData made through its constructor; a failed test when the constructor throws.
inline abi::Value bitmap(std::int32_t w, std::int32_t h, bool transparent = true, std::uint32_t fill = 0) {
  const abi::NativeResult r =
      builtins::testing::construct("flash.display::BitmapData", {i(w), i(h), abi::box_boolean(transparent), u(fill)});
  EXPECT_EQ(r.threw, 0u);
  return r.value;
}

class BitmapTestBase : public builtins::testing::BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    install_drawing_hooks();
  }
  void TearDown() override {
    flash::display_content_probes() = {};
    flash::flash_hooks() = {};
    memory::collect_hooks() = {};
    startup::mem_report_hooks() = {};
    BuiltinsTest::TearDown();
  }
};

}  // namespace orv::drawing::testing
