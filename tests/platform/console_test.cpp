/*
 * Checks that fd_is_open follows a pipe end from open to closed and answers false for -1.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orv::platform {
namespace {

TEST(Console, OpenDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(fd_is_open(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(fd_is_open(fds[0]));
  EXPECT_FALSE(fd_is_open(-1));
}

}  // namespace
}  // namespace orv::platform
