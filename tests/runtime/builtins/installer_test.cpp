#include <gtest/gtest.h>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"

namespace orv::builtins::testing {
namespace {

using InstallerTest = BuiltinsTest;

TEST_F(InstallerTest, BootMakesArraysAndVectors) {
  const NativeResult a = construct("Array", {int_value(3)});
  ASSERT_EQ(a.threw, 0u);
  EXPECT_EQ(object::as_object(a.value)->payload.array.length, 3u);
}

}  // namespace
}  // namespace orv::builtins::testing
