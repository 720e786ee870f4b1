/*
 * Builds random object graphs, marks them through the serial or parallel drain, and checks that
 * objects are traced exactly once. Every host object's payload is an atomic counter raised by its
 * trace function, so a double trace shows up just as a missed one does. A case clears the graph,
 * queues objects on a MarkStack with mark_object_ref, drains the stack and then reads the
 * counters. The largest case also compares the marks with a reachable set found by an independent
 * search, and two cases parse the report lines the drain writes to a temporary file.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/memory/gc_mark.h"
#include "runtime/memory/gc_mark_parallel.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/render/pool.h"

namespace orv::memory {
namespace {

using object::AsObject;
using object::AsString;

// Host payloads here are per-object trace counters.
object::TypeIdentity counter_identity() { return {0x71, 0x72}; }
void count_trace(const void* payload, MarkStack&) {
  // The counters are created non-const, so casting the const away is valid. Relaxed order is
  // enough: only the totals matter, and they are read after the drain has returned.
  static_cast<std::atomic<std::uint32_t>*>(const_cast<void*>(payload))->fetch_add(1, std::memory_order_relaxed);
}
// Declared ahead because the table holds the addresses of these two functions while their bodies
// point back at the table.
object::HostView counter_view(const void* p);
object::HostViewMut counter_view_mut(void* p);
constexpr object::HostDataInterface kCounterInterface{nullptr, 0, 1, &counter_identity, &count_trace, &counter_view,
                                                      &counter_view_mut};
object::HostView counter_view(const void* p) { return {p, &kCounterInterface}; }
object::HostViewMut counter_view_mut(void* p) { return {p, &kCounterInterface}; }

// A random graph of host objects whose slots point at other objects and at a few shared strings.
struct Graph {
  explicit Graph(std::size_t n, std::uint64_t seed) : nodes(n), traces(new std::atomic<std::uint32_t>[n]) {
    std::mt19937_64 rng(seed);
    for (AsString& s : strings) s = AsString{nullptr, 0, 0, 0};
    // Running totals: slot counts 2, 0, 3 give offsets 0, 2, 2, 5, so object 1 has no slots and
    // object 2 owns edges 2 to 4.
    std::vector<std::size_t> offsets(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) offsets[i + 1] = offsets[i] + rng() % 4;
    // Sized once, before any slot pointer is taken; growing it later would leave every object's
    // slots dangling.
    edges.resize(offsets[n]);
    for (std::size_t i = 0; i < n; ++i) {
      AsObject& o = nodes[i];
      o.kind = object::ObjectKind::kHost;
      o.payload.host = {&traces[i], &kCounterInterface};
      o.slots = edges.data() + offsets[i];
      o.slot_count = offsets[i + 1] - offsets[i];
      for (std::uint64_t k = 0; k < o.slot_count; ++k) {
        o.slots[k] = rng() % 8 == 0 ? object::string_value(&strings[rng() % strings.size()])
                                    : object::object_value(&nodes[rng() % n]);
      }
    }
    for (int r = 0; r < 200; ++r) roots.push_back(&nodes[rng() % n]);
    // The reachable set, found by a plain search.
    reachable.assign(n, false);
    std::vector<const AsObject*> work(roots.begin(), roots.end());
    while (!work.empty()) {
      const AsObject* o = work.back();
      work.pop_back();
      const std::size_t i = static_cast<std::size_t>(o - nodes.data());
      // Tested on taking an object out, not on adding it, so one object may wait in the list
      // several times. This also ends cycles and absorbs repeated roots.
      if (reachable[i]) continue;
      reachable[i] = true;
      for (std::uint64_t k = 0; k < o->slot_count; ++k) {
        if (abi::is_object(o->slots[k])) work.push_back(object::as_object(o->slots[k]));
      }
    }
  }

  // Leaves slots and roots alone, so the same graph can be drained again and compared with the
  // same reachable set.
  void clear() {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].mark = 0;
      traces[i].store(0);
    }
    for (AsString& s : strings) s.mark = 0;
  }

  // Index of the first object marked or traced wrongly, or n when all are right.
  std::size_t first_wrong() const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // One value serves for both checks: a reached object has mark 1 and exactly one trace, so a
      // count of 2 is as wrong as 0.
      const std::uint32_t want = reachable[i] ? 1 : 0;
      if (nodes[i].mark != want || traces[i].load() != want) return i;
    }
    return nodes.size();
  }

  std::vector<AsObject> nodes;
  std::vector<abi::Value> edges;
  std::unique_ptr<std::atomic<std::uint32_t>[]> traces;
  std::array<AsString, 16> strings;
  std::vector<AsObject*> roots;
  std::vector<bool> reachable;
};

// Keeps one pool per thread count for the whole process. The calling thread takes part too, hence
// one worker fewer than asked for; threads must lie between 1 and 15.
render::RenderPool& pool_of(std::uint64_t threads) {
  static render::RenderPool* pools[16] = {};
  if (pools[threads] == nullptr) pools[threads] = &render::start_render_pool(threads - 1);
  return *pools[threads];
}

TEST(GcParallelDrain, MarksExactlyTheReachableSetOnceOnAnyThreadCount) {
  Graph g(200'000, 7);
  std::size_t reached = 0;
  for (const bool r : g.reachable) reached += r ? 1 : 0;
  ASSERT_GT(reached, 50'000u);  // enough to leave the serial pre-drain
  for (const std::uint64_t threads : {1, 2, 8, 15}) {
    SCOPED_TRACE(threads);
    // The second round hands the same pool another job.
    for (int round = 0; round < 2; ++round) {
      g.clear();
      MarkStack stack(1, kRootStackCapacity);
      for (AsObject* r : g.roots) mark_object_ref(stack, r);
      std::FILE* out = std::tmpfile();
      ASSERT_NE(out, nullptr);
      drain_mark_stack(stack, &pool_of(threads), out);
      EXPECT_EQ(g.first_wrong(), g.nodes.size());
      // Every thread took part once; together they traced all but the serial pre-drain.
      std::rewind(out);
      // Must hold a whole report line, or fgets would split it and the line count would be off.
      char line[128];
      std::uint64_t lines = 0;
      std::uint64_t traced = 0;
      while (std::fgets(line, sizeof line, out) != nullptr) {
        const char* at = std::strstr(line, ": traced ");
        ASSERT_NE(at, nullptr) << line;
        // The searched text is 9 characters long, so parsing starts at the first digit.
        traced += std::strtoull(at + 9, nullptr, 10);
        ++lines;
      }
      std::fclose(out);
      EXPECT_EQ(lines, threads);
      EXPECT_EQ(traced, reached - kSerialPreDrain);
      // Strings carry no trace counter, so their marks are the only sign that string slots were
      // followed.
      bool strings_marked = false;
      for (const AsString& s : g.strings) strings_marked |= s.mark == 1;
      EXPECT_TRUE(strings_marked);
    }
  }
}

TEST(GcParallelDrain, OneThreadTakesEveryBatchAndReportsItsWork) {
  Graph g(2'000, 3);
  g.clear();
  MarkStack stack(1, kRootStackCapacity);
  // 300 objects with no unmarked neighbours left: two batches of 256 and 44.
  for (std::size_t i = 0; i < 300; ++i) {
    // Cutting the edges makes the reachable set stale, so this case checks the counters directly
    // and not through first_wrong.
    g.nodes[i].slot_count = 0;
    mark_object_ref(stack, &g.nodes[i]);
  }
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Called directly, so the choice between serial and parallel in drain_mark_stack plays no part.
  EXPECT_EQ(parallel_mark_drain(stack, pool_of(1), out), 300u);
  EXPECT_TRUE(stack.entries.empty());
  for (std::size_t i = 0; i < 300; ++i) EXPECT_EQ(g.traces[i].load(), 1u);
  std::rewind(out);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  const std::string text = line;
  // Searching backwards from position 0 can match only at the very start. The time in the middle
  // varies, so only the two ends of the line are compared.
  EXPECT_EQ(text.rfind("[gc] thread Some(\"main\"): traced 300 in ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 4), " ms\n");
  std::fclose(out);
}

TEST(GcParallelDrain, SmallStacksStaySerial) {
  Graph g(100, 5);
  g.clear();
  MarkStack stack(1, kRootStackCapacity);
  // One entry short of the minimum, the largest stack that must stay serial. The graph's 100
  // objects have to cover this count.
  for (std::size_t i = 0; i < kParallelDrainMinimum - 1; ++i) {
    g.nodes[i].slot_count = 0;
    mark_object_ref(stack, &g.nodes[i]);
  }
  // A pool whose job would be visible: it is never used.
  drain_mark_stack(stack, &pool_of(8));
  EXPECT_TRUE(stack.entries.empty());
  for (std::size_t i = 0; i < kParallelDrainMinimum - 1; ++i) EXPECT_EQ(g.traces[i].load(), 1u);
}

}  // namespace
}  // namespace orv::memory
