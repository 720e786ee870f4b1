#pragma once

// The builtins harness with the drawing hooks installed, and short makers of the values the
// BitmapData tests pass.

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
