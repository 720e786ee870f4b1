/*
 * Loads the C maths library twice, calls a function found in it by name, and checks the answers
 * for a symbol, a handle and a file that do not exist.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <string>


namespace orv::platform {
namespace {

TEST(DynamicLibrary, OpensOnceAndFindsExports) {
  const auto first = open_library("libm.so.6");
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto again = open_library("libm.so.6");
  ASSERT_TRUE(again.has_value());
  // A second open of a loaded library gives the same native handle.
  EXPECT_EQ(first->native, again->native);
  using Cos = double (*)(double);
  const auto cos_fn = reinterpret_cast<Cos>(find_symbol(*first, "cos"));
  ASSERT_NE(cos_fn, nullptr);
  EXPECT_EQ(cos_fn(0.0), 1.0);
  EXPECT_EQ(find_symbol(*first, "no_such_export_here"), nullptr);
  EXPECT_EQ(find_symbol(LibraryHandle{}, "cos"), nullptr);
}

TEST(DynamicLibrary, FailuresGiveTheLoadersText) {
  const auto missing = open_library("/nonexistent/folder/libnothing.so");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("libnothing.so"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace orv::platform
