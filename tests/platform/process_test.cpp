/*
 * Starts a link handler through a PATH the test controls, then checks what the child received,
 * that it leaves /proc, and which descriptors it inherited. PATH is replaced before
 * start_link_handler runs, so the lookup finds the fake handler or, with an empty folder, nothing.
 * The fake reports through a record, and the tests wait for that record before they judge the
 * child.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fake_link_handler.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orv::platform {
namespace {

// A link with every character a shell would act on.
constexpr const char* kHostileLink = "https://a b/'c';$(x)";

// Polls every 10 ms until the pid has no /proc entry, which takes both exit and reaping. The
// steady clock keeps wall-clock changes from moving the deadline.
bool gone_within(std::uint32_t pid, std::chrono::seconds timeout) {
  const std::filesystem::path entry = "/proc/" + std::to_string(pid);
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::filesystem::exists(entry)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(LinkHandler, GetsTheLinkAsItsOnlyArgumentAndIsReaped) {
  const test::FakeLinkHandler handler;
  const test::ScopedEnv path("PATH", handler.path_variable());
  const auto pid = start_link_handler(kHostileLink);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  // The record is the argument count, a newline, then the argument; a link split at its space
  // would give a count above 1.
  EXPECT_EQ(handler.wait_for_record(), std::string("1\n") + kHostileLink);
  // A child nobody waited for would stay in /proc as a zombie.
  EXPECT_TRUE(gone_within(*pid, std::chrono::seconds(30)));
}

TEST(LinkHandler, InheritsNoDescriptorBeyondTheStandardStreams) {
  const test::FakeLinkHandler handler;
  const test::ScopedEnv path("PATH", handler.path_variable());
  // A descriptor opened without close-on-exec, as the program's own files may be.
  ASSERT_EQ(::dup2(STDERR_FILENO, test::FakeLinkHandler::kProbeFd), test::FakeLinkHandler::kProbeFd);
  const auto pid = start_link_handler("http://x");
  ::close(test::FakeLinkHandler::kProbeFd);
  // The parent's probe descriptor is closed by now, so a failing assertion can't leave it open for
  // later tests.
  ASSERT_TRUE(pid.has_value()) << pid.error();
  // The probe result means something once the record shows that the handler ran.
  ASSERT_EQ(handler.wait_for_record(), "1\nhttp://x");
  EXPECT_FALSE(handler.probe_was_open());
}

TEST(LinkHandler, MissingHandlerGivesTheSystemsText) {
  const test::TempDir empty;
  const test::ScopedEnv path("PATH", empty.path().string());
  const auto pid = start_link_handler(kHostileLink);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error(), "No such file or directory");
}

}  // namespace
}  // namespace orv::platform
