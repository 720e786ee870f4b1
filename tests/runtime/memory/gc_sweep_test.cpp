/*
 * Checks how the collector separates dead records from survivors and on which thread payloads are
 * destroyed. The chunk tests pass hand-built records straight to the parallel sweep functions,
 * while the fixture tests allocate through make, keep records alive with root, and then run
 * collect and finish_sweep. With serial switched off, collect may return while the sweep is still
 * pending, and finish_sweep brings the result back into the heap's list. Test hooks force thread
 * start failures or hold the sweep thread still, and being global they must be reset after each
 * use.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wait.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/memory/gc_test_heap.h"
#include "runtime/object/byte_array_data.h"

namespace orv::memory {
namespace {

using object::AsObject;
using object::AsString;
using object::ObjectKind;
using object::ObjectPayload;
using testing::GcTest;

std::string thread_name() {
  // The buffer starts zeroed, so a name call that fails without writing yields an empty string.
  char buf[32] = {};
  ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
  return buf;
}

// Records where each payload was destroyed.
struct Placed {
  static constexpr object::TypeIdentity kTypeIdentity{0x51, 0x52};
  // Payload destructors run on more than one thread, so each access to the list takes this lock.
  static inline std::mutex lock;
  static inline std::vector<std::string> threads;
  int data = 0;  // a payload with storage
  // Runs on whichever thread drops the payload, so the order of the list is the order of
  // destruction.
  ~Placed() {
    const std::lock_guard g(lock);
    threads.push_back(thread_name());
  }
};
// Inherits the recording destructor and so writes to the same list, but hides the base identity
// with its own, which lets a test single this type out.
struct PlacedOnGameThread : Placed {
  static constexpr object::TypeIdentity kTypeIdentity{0x61, 0x62};
};

ObjectPayload host(object::HostData box) {
  ObjectPayload p;
  p.host = box;
  return p;
}

// The callback holds the bare pointer and marks it in later collections, so the record stays alive
// until reset_gc_callbacks removes the callback.
void root(AsObject* o) {
  register_root_callback([o](MarkStack& s) { mark_object_ref(s, o); });
}

TEST(GcSweepChunks, SurvivorsKeepTheirOrderAcrossChunks) {
  // The outcome must be the same whether or not worker threads can be started.
  for (const bool fail_workers : {false, true}) {
    SCOPED_TRACE(fail_workers ? "no worker threads" : "four workers");
    sweep_test_hooks().fail_worker_start = fail_workers;
    // One record more than a chunk holds gives two results, the second covering a single record.
    // The records belong to this vector; the sweep only sorts pointers to them.
    std::vector<AsObject> records(kSweepChunk + 1);
    std::vector<AsObject*> list;
    std::vector<AsObject*> expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The periods 7 and 3 mix kinds and marks: record 0 is a marked byte array, 1 an unmarked
      // plain object, 3 a marked plain object and 7 an unmarked byte array.
      records[i].kind = i % 7 == 0 ? ObjectKind::kByteArray : ObjectKind::kPlain;
      records[i].mark = i % 3 == 0 ? 1 : 0;
      list.push_back(&records[i]);
      if (i % 3 == 0) expected.push_back(&records[i]);
    }
    const std::vector<ObjectChunkResult> r = parallel_sweep_objects(list, 1, {});
    ASSERT_EQ(r.size(), 2u);
    std::vector<AsObject*> survivors;
    std::size_t dead = 0;
    std::size_t here = 0;
    // Joining the chunks in result order must give back the list order, although they may be swept
    // in parallel.
    for (const ObjectChunkResult& c : r) {
      survivors.insert(survivors.end(), c.survivors.begin(), c.survivors.end());
      dead += c.dead.size();
      here += c.dropped_here.size();
      for (AsObject* o : c.dropped_here) EXPECT_EQ(o->kind, ObjectKind::kByteArray);
    }
    EXPECT_EQ(r[1].survivors.size() + r[1].dead.size() + r[1].dropped_here.size(), 1u);
    EXPECT_EQ(survivors, expected);
    // Together with the order check, this shows that no record is lost or counted twice.
    EXPECT_EQ(survivors.size() + dead + here, records.size());
    EXPECT_TRUE(parallel_sweep_objects({}, 1, {}).empty());
    // A plain TEST has no TearDown, so the failure setting would otherwise leak into later tests.
    sweep_test_hooks() = {};
  }
}

TEST(GcSweepChunks, AtomsAndMarkedStringsSurvive) {
  // The last two fields cover all four combinations of 0 and 1. Either one being 1 is enough to
  // survive, so only the first string dies.
  AsString strings[4] = {{nullptr, 0, 0, 0}, {nullptr, 0, 1, 0}, {nullptr, 0, 0, 1}, {nullptr, 0, 1, 1}};
  std::vector<AsString*> list = {&strings[0], &strings[1], &strings[2], &strings[3]};
  const std::vector<StringChunkResult> r = parallel_sweep_strings(list, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].survivors, (std::vector<AsString*>{&strings[1], &strings[2], &strings[3]}));
  EXPECT_EQ(r[0].dead, std::vector<AsString*>{&strings[0]});
}

class GcSweepTest : public GcTest {};

TEST_F(GcSweepTest, ThreadedSweepFinishesWithoutWaitingAndAppendsNewRecords) {
  collector_config().serial = false;
  std::atomic<std::uint32_t> gate{0};
  std::string sweeper;
  // Holds the sweep thread before it sweeps, so the pending state below does not depend on timing.
  // The hook captures locals by reference, so the sweep must be finished before the test returns.
  sweep_test_hooks().on_sweep_thread = [&] {
    sweeper = thread_name();
    while (gate.load() == 0) platform::wait_on_address(gate, 0);
  };
  std::vector<AsObject*> kept;
  for (int i = 0; i < 5; ++i) kept.push_back(make());
  for (int i = 0; i < 5; ++i) make();  // garbage
  for (AsObject* o : kept) root(o);

  ASSERT_TRUE(collect());
  EXPECT_TRUE(sweep_pending());
  AsObject* during = make();
  // Passing false does not wait: with the sweep thread held, it returns zero counts and leaves the
  // sweep pending.
  EXPECT_EQ(finish_sweep(false), SweepCounts{});
  EXPECT_TRUE(sweep_pending());
  // The records from before the collection have left the heap's list for the duration of the
  // sweep, so only the new one is there.
  EXPECT_EQ(object::heap().objects, std::vector<AsObject*>{during});

  // The store has to come before the wake, or the woken thread could read 0 again and go back to
  // sleep.
  gate.store(1);
  platform::wake_by_address_all(gate);
  EXPECT_EQ(finish_sweep(true), (SweepCounts{5, 0}));
  EXPECT_FALSE(sweep_pending());
  EXPECT_EQ(sweeper, "gc-sweep");
  std::vector<AsObject*> expected = kept;
  // Survivors go back in their old order, ahead of anything allocated during the sweep.
  expected.push_back(during);
  EXPECT_EQ(object::heap().objects, expected);
  EXPECT_EQ(finish_sweep(true), SweepCounts{});
}

TEST_F(GcSweepTest, SweepThreadThatCannotStartSweepsHere) {
  collector_config().serial = false;
  // Without a sweep thread, collect has to do the sweep itself before it returns, so nothing is
  // pending afterwards.
  sweep_test_hooks().fail_sweep_thread_start = true;
  AsObject* kept = make();
  AsObject* loose = make();
  root(kept);
  ASSERT_TRUE(collect());
  EXPECT_FALSE(sweep_pending());
  EXPECT_EQ(object::heap().objects, std::vector<AsObject*>{kept});
  // The record may be freed by now; listed only compares addresses and never reads through the
  // pointer.
  EXPECT_FALSE(listed(loose));
  // The survivor is still known: it dies once its root goes.
  reset_gc_callbacks();
  collect_now();
  EXPECT_TRUE(object::heap().objects.empty());
}

TEST_F(GcSweepTest, SerialCollectionReturnsSwept) {
  AsObject* loose = make();
  ASSERT_TRUE(collect());
  EXPECT_FALSE(sweep_pending());
  EXPECT_FALSE(listed(loose));
}

TEST_F(GcSweepTest, PayloadsAreDestroyedOnTheThreadTheirTypeNeeds) {
  collector_config().serial = false;
  // The collector compares a payload's type identity with this one to decide that it must be
  // destroyed on the game thread, here the thread running the test.
  collect_hooks().bitmap_data_identity = &PlacedOnGameThread::kTypeIdentity;
  {
    const std::lock_guard g(Placed::lock);
    Placed::threads.clear();
  }
  // None of the three records is rooted, so one collection kills them all.
  make(0, ObjectKind::kHost, host(object::make_host_data<Placed>()));
  make(0, ObjectKind::kHost, host(object::make_host_data<PlacedOnGameThread>()));
  ObjectPayload bytes;
  bytes.byte_array.data = new object::ByteArrayData;
  bytes.byte_array.data->bytes = {1, 2, 3};
  make(0, ObjectKind::kByteArray, bytes);
  collector_config().alloc_stats = true;
  collect_now();
  // Finishing the sweep is not enough: the gc-free thread may still be destroying payloads, and
  // the list is complete only after this wait.
  wait_for_gc_free();
  std::vector<std::string> threads;
  {
    const std::lock_guard g(Placed::lock);
    threads = Placed::threads;
  }
  const std::string here = thread_name();
  // The game-thread payload goes first (during the finishing step), then gc-free's.
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], here);
  EXPECT_EQ(threads[1], "gc-free");
  // The two dropped here are the game-thread payload and the byte array; the plain Placed payload
  // went to gc-free.
  EXPECT_NE(output().find("3 objects, 0 strings freed; 2 dropped here;"), std::string::npos) << output();
}

}  // namespace
}  // namespace orv::memory
