// The "predecode" thread over the library's large bitmaps, against a pixel store of the test's
// with a slow decoder. These tests also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/predecode.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/startup/boot_predecode.h"
#include "support/media_writer.h"
#include "support/scoped_env.h"
#include "swf/tag.h"

namespace orv::flash {
namespace {

using namespace testing;
namespace code = swf::tag_code;
using Pixels = std::vector<std::uint32_t>;

// A one-shot gate between two threads.
class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The store the drawing API keeps: decoded pixels and the ids its users claimed, under one lock.
class TestStore final : public PredecodeBackend {
 public:
  std::set<std::uint16_t> declined;
  std::map<std::uint16_t, std::function<void()>> while_decoding;  // run outside the lock

  bool held_or_claimed(std::uint16_t id) override {
    std::lock_guard lock(m_);
    return held_.contains(id) || claimed_.contains(id);
  }
  std::optional<Pixels> decode(std::uint16_t id, std::uint32_t width, std::uint32_t height) override {
    {
      std::lock_guard lock(m_);
      decoded_.push_back(id);
      if (platform::current_thread_name() != "predecode") wrong_thread_ = true;
    }
    if (auto hook = while_decoding.find(id); hook != while_decoding.end()) hook->second();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow decoder
    if (declined.contains(id)) return std::nullopt;
    return Pixels(std::size_t{width} * height, id);
  }
  void store_unless_claimed(std::uint16_t id, Pixels pixels) override {
    std::lock_guard lock(m_);
    if (held_.contains(id) || claimed_.contains(id)) return;
    held_.emplace(id, std::move(pixels));
  }

  // The game thread's first use: claims the id and takes what was decoded ahead, if anything.
  std::optional<Pixels> take(std::uint16_t id) {
    std::lock_guard lock(m_);
    claimed_.insert(id);
    auto it = held_.find(id);
    if (it == held_.end()) return std::nullopt;
    Pixels p = std::move(it->second);
    held_.erase(it);
    return p;
  }
  std::vector<std::uint16_t> decoded() {
    std::lock_guard lock(m_);
    return decoded_;
  }
  std::set<std::uint16_t> held() {
    std::lock_guard lock(m_);
    std::set<std::uint16_t> ids;
    for (const auto& [id, p] : held_) ids.insert(id);
    return ids;
  }
  bool wrong_thread() {
    std::lock_guard lock(m_);
    return wrong_thread_;
  }

 private:
  std::mutex m_;
  std::map<std::uint16_t, Pixels> held_;
  std::set<std::uint16_t> claimed_;
  std::vector<std::uint16_t> decoded_;
  bool wrong_thread_ = false;
};

Bytes lossless(std::uint16_t id, std::uint16_t width, std::uint16_t height) {
  return test::define_bits_lossless_data(id, 5, width, height, Bytes{0});
}

// A JPEG-form bitmap whose frame header gives WIDTH x HEIGHT.
Bytes jpeg_form(std::uint16_t id, std::uint16_t width, std::uint16_t height) {
  const Bytes image = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, std::uint8_t(height >> 8), std::uint8_t(height),
                       std::uint8_t(width >> 8), std::uint8_t(width), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
  return test::define_bits_jpeg2_data(id, image);
}

class Predecode : public ::testing::Test {
 protected:
  void TearDown() override { set_predecode_backend(nullptr); }

  // Starts the boot's thread over the library with the store as backend and waits for its end.
  static void run_thread(const AssetLibrary& lib, TestStore& store) {
    set_predecode_backend(&store);
    auto thread = startup::start_predecode_thread(lib);
    ASSERT_TRUE(thread);
    thread->join();
  }
};

TEST_F(Predecode, ListedBySizeThenLargerId) {
  test::SwfWriter w;
  w.tag(code::define_bits_lossless, lossless(1, 1024, 512));
  w.tag(code::define_bits_lossless2, lossless(2, 1023, 512));
  w.tag(code::define_bits_lossless, lossless(3, 1024, 511));
  w.tag(code::define_bits_jpeg2, jpeg_form(4, 2048, 256));  // as many pixels as id 1
  w.tag(code::define_bits_lossless2, lossless(5, 1024, 1024));
  w.tag(code::define_bits_lossless, lossless(6, 65535, 65535));  // beyond 32 bits of pixels
  w.tag(code::define_shape, empty_shape(7));
  const AssetLibrary& lib = load_library(w);
  EXPECT_EQ(predecode_list(lib), (std::vector<PredecodeItem>{
                                     {4294836225u, 6}, {1048576, 5}, {524288, 4}, {524288, 1}}));
}

TEST_F(Predecode, BootStartsTheThreadOnlyWithABackendAndWithoutTheSwitch) {
  test::SwfWriter w;
  w.tag(code::define_bits_lossless, lossless(1, 1024, 512));
  const AssetLibrary& lib = load_library(w);
  TestStore store;
  EXPECT_FALSE(startup::start_predecode_thread(lib));  // no backend yet
  set_predecode_backend(&store);
  {
    test::ScopedEnv off("SWDM_NO_PREDECODE", "1");
    EXPECT_FALSE(startup::start_predecode_thread(lib));
  }
  test::SwfWriter small;
  small.tag(code::define_bits_lossless, lossless(1, 1024, 511));
  EXPECT_FALSE(startup::start_predecode_thread(load_library(small)));  // nothing to decode
  EXPECT_TRUE(store.decoded().empty());

  run_thread(lib, store);
  EXPECT_EQ(store.decoded(), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(store.held(), (std::set<std::uint16_t>{1}));
  EXPECT_FALSE(store.wrong_thread());
  const auto pixels = store.take(1);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->size(), 1024u * 512);
}

// One copy whichever side decodes first: the game thread claims the id while the thread decodes
// it (the thread's pixels are dropped), or takes what the thread stored.
TEST_F(Predecode, RacingTheGameThreadLeavesOneCopy) {
  test::SwfWriter w;
  for (std::uint16_t id = 1; id <= 8; ++id) w.tag(code::define_bits_lossless, lossless(id, 1024, 512));
  const AssetLibrary& lib = load_library(w);
  {
    TestStore store;
    Gate decoding, claimed;
    store.while_decoding[8] = [&] {
      decoding.open();
      claimed.wait();
    };
    set_predecode_backend(&store);
    auto thread = startup::start_predecode_thread(lib);
    ASSERT_TRUE(thread);
    decoding.wait();
    EXPECT_FALSE(store.take(8));  // the game thread decodes its own
    claimed.open();
    thread->join();
    EXPECT_EQ(store.held().count(8), 0u);
  }
  // Free-running: the game thread uses the bitmaps from the other end of the list.
  TestStore store;
  set_predecode_backend(&store);
  auto thread = startup::start_predecode_thread(lib);
  ASSERT_TRUE(thread);
  std::map<std::uint16_t, int> copies;
  for (std::uint16_t id = 1; id <= 8; ++id) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)store.take(id);  // pixels from the store, or decoded here: one copy either way
    ++copies[id];
  }
  thread->join();
  EXPECT_TRUE(store.held().empty());
  for (const auto& [id, n] : copies) EXPECT_EQ(n, 1) << id;
}

TEST_F(Predecode, ClaimedAndDeclinedIdsAreSkipped) {
  test::SwfWriter w;
  w.tag(code::define_bits_lossless, lossless(1, 1024, 1024));
  w.tag(code::define_bits_lossless, lossless(2, 1024, 768));
  w.tag(code::define_bits_lossless, lossless(3, 1024, 512));
  const AssetLibrary& lib = load_library(w);
  {
    // Id 2 is claimed while id 1 decodes: the thread never decodes it.
    TestStore store;
    store.while_decoding[1] = [&] { (void)store.take(2); };
    run_thread(lib, store);
    EXPECT_EQ(store.decoded(), (std::vector<std::uint16_t>{1, 3}));
    EXPECT_EQ(store.held(), (std::set<std::uint16_t>{1, 3}));
  }
  TestStore store;
  store.declined = {1};
  run_thread(lib, store);
  EXPECT_EQ(store.decoded(), (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(store.held(), (std::set<std::uint16_t>{2, 3}));
}

}  // namespace
}  // namespace orv::flash
