#pragma once

// The Steam tests' fixture: the flash classes installed, an FRESteamWorks object whose natives
// are called by name, a game folder, and a temporary HOME that holds the fake client library.
// The variables the program and the fake read are set for the test and restored after it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/object/exceptions.h"
#include "runtime/steam/connection.h"
#include "support/fake_steam_client/fake_steam.h"
#include "support/temp_dir.h"

namespace orv::steam::testing {

using EnvMap = std::map<std::string, std::optional<std::string>>;

// Applies a set of variables (a missing value removes one) and puts the old ones back.
class EnvironmentScope {
 public:
  EnvironmentScope() = default;
  ~EnvironmentScope() {
    for (const auto& [name, old] : saved_) put(name, old);
  }
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

  void apply(const EnvMap& vars) {
    for (const auto& [name, value] : vars) {
      if (!saved_.contains(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      }
      put(name, value);
    }
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  EnvMap saved_;
};

// HOME's fake log lines that begin with one of the prefixes, in order.
inline std::vector<std::string> log_lines(const test::FakeSteamHome& home,
                                          std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string> out;
  for (const std::string& line : home.log()) {
    for (std::string_view p : prefixes) {
      if (line.starts_with(p)) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

class SteamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builtins::testing::reset_and_install();
    reset_steam_connection();
    env.apply({{"SteamAppId", std::nullopt},
               {"SteamGameId", std::nullopt},
               {"SWDM_STEAM", std::nullopt},
               {"SWDM_NO_STEAM", std::nullopt},
               {"SWDM_STEAM_CHECK", std::nullopt},
               {"SWDM_STEAM_UNLOCK", std::nullopt}});
    env.apply(steam_home.env());
    const abi::NativeResult made = builtins::testing::construct("com.rezavuzeverid.steam::FRESteamWorks");
    ASSERT_EQ(made.threw, 0u);
    steam = made.value;
  }
  void TearDown() override {
    if (object::exception_pending()) object::take_exception();
    reset_steam_connection();
    builtins::testing::detach_builtin_hooks();
  }

  // A windowed start-up (Steam on) over the game folder, with "steam_appid.txt" holding TEXT.
  void start(std::optional<std::string_view> app_id_text = "480\n") {
    if (app_id_text) game.write("steam_appid.txt", *app_id_text);
    configure_steam(game.path(), false);
  }

  // steam.member(args): its result's text, "<threw>" when it threw.
  std::string call(std::string_view member, const std::vector<abi::Value>& args = {}) {
    const abi::NativeResult r = builtins::testing::call(steam, member, args);
    if (r.threw != 0) {
      object::take_exception();
      return "<threw>";
    }
    return builtins::testing::text(r.value);
  }
  // steam.name, read as a property.
  std::string get(std::string_view name) {
    const abi::NativeResult r = builtins::testing::get(steam, name);
    if (r.threw != 0) {
      object::take_exception();
      return "<threw>";
    }
    return builtins::testing::text(r.value);
  }
  std::string call(std::string_view member, std::string_view name) {
    return call(member, {builtins::testing::str(name)});
  }

  // What CALL printed on the standard error stream.
  template <class Fn>
  static std::string printed(Fn&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
  }

  // The fake's log lines that begin with one of the prefixes, in order.
  std::vector<std::string> logged(std::initializer_list<std::string_view> prefixes) const {
    return log_lines(steam_home, prefixes);
  }
  std::size_t count_logged(std::string_view prefix) const { return steam_home.log_starting(prefix).size(); }

  EnvironmentScope env;
  test::FakeSteamHome steam_home;
  test::TempDir game;
  abi::Value steam = abi::kUndefined;
};

}  // namespace orv::steam::testing
