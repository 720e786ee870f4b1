// Strings over one shared buffer die and are freed by the Collector's threads while the game
// thread goes on appending to the live ones over the same buffer: every live string keeps its
// text, and the buffer outlives its last string only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/memory/gc_test_heap.h"
#include "runtime/object/conv.h"
#include "runtime/object/string_building.h"

namespace orv::memory {
namespace {

using object::AsString;
using testing::GcTest;

AsString* unit(char16_t c) { return object::new_string_utf16(std::u16string_view(&c, 1)); }

class StringBufferSweep : public GcTest {};

TEST_F(StringBufferSweep, LiveStringsKeepTheirTextWhileDeadOnesAreFreedOnOtherThreads) {
  static std::vector<AsString*> held;
  register_root_callback([](MarkStack& stack) {
    for (AsString* s : held) mark_string(stack, s);
  });
  collector_config().serial = false;
  std::u16string text;
  AsString* s = object::empty_string();
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 2000; ++i) {
      const auto c = static_cast<char16_t>(u'a' + (round + i) % 26);
      // Only a string nobody else holds is handed over: never the one just held.
      s = i % 3 == 1 ? object::append_handed_over(s, unit(c)) : object::concat_strings(s, unit(c));
      text.push_back(c);
    }
    held.push_back(s);
    // The strings made on the way die; their records go to the sweepers and the free thread
    // while the loop appends to the held one's buffer again.
    ASSERT_TRUE(collect());
  }
  finish_sweep(true);
  wait_for_gc_free();
  for (std::size_t r = 0; r < held.size(); ++r) {
    EXPECT_TRUE(held[r]->units() == std::u16string_view(text).substr(0, 2000 * (r + 1))) << r;
  }
  held.clear();
}

}  // namespace
}  // namespace orv::memory
