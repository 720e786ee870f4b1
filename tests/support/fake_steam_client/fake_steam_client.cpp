// A stand-in for the Steam client library, loaded by the program in tests from a temporary
// HOME. It is written from the client's documented calling form alone, not from the program's
// declarations, so a wrong slot or field offset on either side shows in a test.
//
// Its behaviour comes from the key=value file named by FAKE_STEAM_CONFIG, read again at every
// CreateInterface, where its achievements start afresh; it appends one line per call to the
// file named by the key "log" (nothing is logged without one). Keys, with their defaults:
//   log=PATH          the call log
//   client=1          0: CreateInterface gives null for "SteamClient017"
//   pipe=1, user=1    the handles CreateSteamPipe and ConnectToGlobalUser give (0: failure)
//   stats=1           0: GetISteamUserStats gives null
//   accept=*          the names SetAchievement accepts, comma-separated ("*": every name)
//   unknown=          names GetAchievement fails for
//   unlocked=         names already unlocked
//   refusals=0        SetAchievement refuses each name this many times before it looks further
//   store=1           0: StoreStats refuses
//   noise=0           unrelated callbacks queued by RequestCurrentStats
//   stats_at=1        the Steam_BGetCallback call (counted from RequestCurrentStats, from 1) at
//                     which callback 1101 is queued after the others; 0: never
//   game_id=480, result=1, size=20   the fields of callback 1101 and its reported size
//
// Built in three forms: whole, without the two callback exports (FAKE_STEAM_NO_CALLBACKS) and
// without CreateInterface (FAKE_STEAM_NO_CREATE_INTERFACE).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The client's calling form: an interface is an object whose first word points at its table of
// functions, each taking the interface first.
using AnyFunction = void (*)();
struct Interface {
  const AnyFunction* table;
};

// A waiting callback as Steam_BGetCallback hands it out: user handle, callback id, pointer to
// the callback's bytes, their count.
struct CallbackMsg {
  std::int32_t user_handle;
  std::int32_t callback_id;
  std::uint8_t* param_bytes;
  std::int32_t param_size;
};

constexpr int kUnrelatedCallback = 304;
constexpr int kStatsReceived = 1101;
constexpr std::size_t kTableSize = 32;

struct Settings {
  std::string log;
  bool client = true;
  std::int32_t pipe = 1;
  std::int32_t user = 1;
  bool stats = true;
  bool accept_all = true;
  std::set<std::string> accept, unknown;
  int refusals = 0;
  bool store = true;
  int noise = 0;
  int stats_at = 1;
  std::uint64_t game_id = 480;
  std::int32_t result = 1;
  std::int32_t size = 20;
};

struct Queued {
  std::int32_t id;
  std::vector<std::uint8_t> bytes;
  std::int32_t size;
};

struct Fake {
  Settings settings;
  std::set<std::string> unlocked;
  std::map<std::string, int> refused;
  std::deque<Queued> queue;
  bool stats_requested = false;
  int polls = 0;
  bool outstanding = false;
  Queued current;
};

Fake& fake() {
  static Fake* f = new Fake();
  return *f;
}

void log_line(const std::string& line) {
  const std::string& path = fake().settings.log;
  if (path.empty()) return;
  if (std::FILE* f = std::fopen(path.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

[[noreturn]] void fail(const std::string& why) {
  log_line(why);
  std::fprintf(stderr, "fake steam client: %s\n", why.c_str());
  std::abort();
}

std::set<std::string> name_list(const std::string& text) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.insert(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

[[maybe_unused]] void read_settings() {
  Fake& f = fake();
  f.settings = Settings{};
  f.unlocked.clear();
  f.refused.clear();
  const char* path = std::getenv("FAKE_STEAM_CONFIG");
  if (path == nullptr) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    Settings& s = f.settings;
    if (key == "log") s.log = value;
    else if (key == "client") s.client = value != "0";
    else if (key == "pipe") s.pipe = std::stoi(value);
    else if (key == "user") s.user = std::stoi(value);
    else if (key == "stats") s.stats = value != "0";
    else if (key == "accept") { s.accept_all = value == "*"; s.accept = name_list(value); }
    else if (key == "unknown") s.unknown = name_list(value);
    else if (key == "unlocked") f.unlocked = name_list(value);
    else if (key == "refusals") s.refusals = std::stoi(value);
    else if (key == "store") s.store = value != "0";
    else if (key == "noise") s.noise = std::stoi(value);
    else if (key == "stats_at") s.stats_at = std::stoi(value);
    else if (key == "game_id") s.game_id = std::stoull(value);
    else if (key == "result") s.result = std::stoi(value);
    else if (key == "size") s.size = std::stoi(value);
    else fail("unknown key " + key);
  }
}

template <std::size_t N>
void unexpected_slot() {
  fail("unexpected slot " + std::to_string(N));
}

template <std::size_t... N>
constexpr std::array<AnyFunction, kTableSize> trap_table(std::index_sequence<N...>) {
  return {&unexpected_slot<N>...};
}

extern Interface g_client, g_stats;

void expect_self(Interface* self, Interface* want, const char* what) {
  if (self != want) fail(std::string(what) + " called with another interface");
}

// ISteamClient
std::int32_t create_steam_pipe(Interface* self) {
  expect_self(self, &g_client, "CreateSteamPipe");
  log_line("CreateSteamPipe " + std::to_string(fake().settings.pipe));
  return fake().settings.pipe;
}
bool release_steam_pipe(Interface* self, std::int32_t pipe) {
  expect_self(self, &g_client, "BReleaseSteamPipe");
  log_line("BReleaseSteamPipe " + std::to_string(pipe));
  return true;
}
std::int32_t connect_to_global_user(Interface* self, std::int32_t pipe) {
  expect_self(self, &g_client, "ConnectToGlobalUser");
  log_line("ConnectToGlobalUser " + std::to_string(pipe) + " -> " + std::to_string(fake().settings.user));
  return fake().settings.user;
}
void release_user(Interface* self, std::int32_t pipe, std::int32_t user) {
  expect_self(self, &g_client, "ReleaseUser");
  log_line("ReleaseUser " + std::to_string(pipe) + " " + std::to_string(user));
}
void* get_user_stats_interface(Interface* self, std::int32_t user, std::int32_t pipe, const char* version) {
  expect_self(self, &g_client, "GetISteamUserStats");
  const bool offered = fake().settings.stats && std::strcmp(version, "STEAMUSERSTATS_INTERFACE_VERSION011") == 0;
  log_line("GetISteamUserStats " + std::to_string(user) + " " + std::to_string(pipe) + " " + version + " -> " +
           (offered ? "1" : "0"));
  return offered ? &g_stats : nullptr;
}

// ISteamUserStats
[[maybe_unused]] void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool request_current_stats(Interface* self) {
  expect_self(self, &g_stats, "RequestCurrentStats");
  Fake& f = fake();
  log_line("RequestCurrentStats");
  f.stats_requested = true;
  f.polls = 0;
  f.queue.clear();
  for (int i = 0; i < f.settings.noise; ++i) f.queue.push_back({kUnrelatedCallback, std::vector<std::uint8_t>(8, 0xAB), 8});
  return true;
}
bool get_achievement(Interface* self, const char* name, bool* achieved) {
  expect_self(self, &g_stats, "GetAchievement");
  Fake& f = fake();
  const bool ok = f.settings.unknown.count(name) == 0;
  const bool on = ok && f.unlocked.count(name) != 0;
  *achieved = on;
  log_line(std::string("GetAchievement ") + name + " -> " + (ok ? "1" : "0") + " " + (on ? "1" : "0"));
  return ok;
}
bool set_achievement(Interface* self, const char* name) {
  expect_self(self, &g_stats, "SetAchievement");
  Fake& f = fake();
  bool ok = false;
  if (f.refused[name] < f.settings.refusals) {
    ++f.refused[name];
  } else {
    ok = f.settings.unknown.count(name) == 0 && (f.settings.accept_all || f.settings.accept.count(name) != 0);
  }
  if (ok) f.unlocked.insert(name);
  log_line(std::string("SetAchievement ") + name + " -> " + (ok ? "1" : "0"));
  return ok;
}
bool store_stats(Interface* self) {
  expect_self(self, &g_stats, "StoreStats");
  log_line(std::string("StoreStats -> ") + (fake().settings.store ? "1" : "0"));
  return fake().settings.store;
}

template <class Fn>
AnyFunction any(Fn fn) {
  return reinterpret_cast<AnyFunction>(fn);
}

const std::array<AnyFunction, kTableSize> g_client_table = [] {
  auto t = trap_table(std::make_index_sequence<kTableSize>());
  t[0] = any(&create_steam_pipe);
  t[1] = any(&release_steam_pipe);
  t[2] = any(&connect_to_global_user);
  t[4] = any(&release_user);
  t[13] = any(&get_user_stats_interface);
  return t;
}();

const std::array<AnyFunction, kTableSize> g_stats_table = [] {
  auto t = trap_table(std::make_index_sequence<kTableSize>());
  t[0] = any(&request_current_stats);
  t[6] = any(&get_achievement);
  t[7] = any(&set_achievement);
  t[10] = any(&store_stats);
  return t;
}();

Interface g_client{g_client_table.data()};
Interface g_stats{g_stats_table.data()};

[[maybe_unused]] void log_environment(const char* name) {
  const char* v = std::getenv(name);
  log_line(std::string(name) + (v != nullptr ? "=" + std::string(v) : " unset"));
}

}  // namespace

#ifndef FAKE_STEAM_NO_CREATE_INTERFACE
FAKE_EXPORT void* CreateInterface(const char* version, int* error) {
  read_settings();
  log_environment("SteamAppId");
  log_environment("SteamGameId");
  const bool offered = fake().settings.client && std::strcmp(version, "SteamClient017") == 0;
  log_line(std::string("CreateInterface ") + version + " -> " + (offered ? "1" : "0"));
  if (error != nullptr) *error = offered ? 0 : 1;
  return offered ? &g_client : nullptr;
}
#endif

#ifndef FAKE_STEAM_NO_CALLBACKS
FAKE_EXPORT bool Steam_BGetCallback(std::int32_t pipe, CallbackMsg* msg, std::uint64_t* call) {
  Fake& f = fake();
  if (f.outstanding) fail("Steam_BGetCallback before Steam_FreeLastCallback");
  if (f.stats_requested) {
    ++f.polls;
    if (f.polls == f.settings.stats_at) {
      Queued q{kStatsReceived, std::vector<std::uint8_t>(std::max<std::int32_t>(f.settings.size, 20), 0), f.settings.size};
      put_le(q.bytes, 0, f.settings.game_id, 8);
      put_le(q.bytes, 8, static_cast<std::uint32_t>(f.settings.result), 4);
      put_le(q.bytes, 12, 76561197960287930ull, 8);
      f.queue.push_back(std::move(q));
    }
  }
  if (f.queue.empty()) {
    if (!f.settings.log.empty()) log_line("BGetCallback " + std::to_string(pipe) + " -> none");
    return false;
  }
  f.current = std::move(f.queue.front());
  f.queue.pop_front();
  f.outstanding = true;
  msg->user_handle = f.settings.user;
  msg->callback_id = f.current.id;
  msg->param_bytes = f.current.bytes.data();
  msg->param_size = f.current.size;
  *call = 0;
  log_line("BGetCallback " + std::to_string(pipe) + " -> " + std::to_string(f.current.id));
  return true;
}

FAKE_EXPORT void Steam_FreeLastCallback(std::int32_t pipe) {
  Fake& f = fake();
  log_line("FreeLastCallback " + std::to_string(pipe));
  if (!f.outstanding) fail("Steam_FreeLastCallback without a callback");
  f.outstanding = false;
}
#endif
