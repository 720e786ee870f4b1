/*
 * Runs whole collections on small heaps and checks which objects, strings and host payloads
 * survive, and when a collection is refused, due or reported. Objects are made through the GcTest
 * fixture, attached to a root or left loose, and after collect_now the tests ask listed() whether
 * the heap still holds them. Roots, callbacks, hooks, settings and the current runtime are shared
 * by the whole process, so cases reset what they depend on before attaching their own. A few tests
 * need no heap and pass plain numbers to the trigger rule and the line formatters.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/invoke.h"
#include "runtime/object/strings.h"
#include "swf/abc_file.h"
#include "runtime/memory/gc_test_heap.h"

namespace orv::memory {
namespace {

using object::AsObject;
using object::ObjectKind;
using object::ObjectPayload;
using object::object_value;
using testing::GcTest;

// A host payload that counts its traces and destructions and keeps one object alive.
struct Counted {
  static constexpr object::TypeIdentity kTypeIdentity{0x11, 0x22};
  // Shared by all instances, so a test that reads the counts sets them to zero first.
  static inline std::atomic<int> traces{0};
  static inline std::atomic<int> destroys{0};
  AsObject* ref = nullptr;

  explicit Counted(AsObject* r) : ref(r) {}
  ~Counted() { destroys.fetch_add(1); }
  void trace(MarkStack& stack) const {
    traces.fetch_add(1);
    // The payload's reference is invisible to the collector except through this call; without it
    // ref would be swept while the host object lives on.
    mark_object_ref(stack, ref);
  }
};

// Has no members to store, so its host data carries a null payload pointer, which the sweep must
// cope with.
struct NoData {
  static constexpr object::TypeIdentity kTypeIdentity{0x33, 0x44};
};

ObjectPayload host_payload(object::HostData box) {
  ObjectPayload p;
  p.host = box;
  return p;
}

// The receiver is stored even when bound is false, which lets a case show that the flag, not the
// field's content, decides whether it is followed.
AsObject* make_function(AsObject* env, bool bound, abi::Value receiver) {
  ObjectPayload p;
  p.function.bound = bound ? 1 : 0;
  p.function.receiver = receiver;
  p.function.method.kind = object::MethodKind::kTranslated;
  p.function.method.env = env;
  return GcTest::make(0, ObjectKind::kFunction, p);
}

// Nodes link from inner to outer scope; a null outer ends the chain.
AsObject* make_scope_node(abi::Value scope, AsObject* outer) {
  ObjectPayload p;
  p.scope_node.scope = scope;
  p.scope_node.outer = outer;
  return GcTest::make(0, ObjectKind::kScopeNode, p);
}

// The callback holds a plain pointer and marks the object at each collection until
// reset_gc_callbacks removes it.
void root(AsObject* o) {
  register_root_callback([o](MarkStack& s) { mark_object_ref(s, o); });
}

// An image without scripts, to which the cases add script records and string values.
object::AbcRuntime& empty_image() {
  // Each call builds a new current runtime, so a case calls this once and adds its records to the
  // reference it gets.
  object::build_abc_runtime(std::make_shared<const swf::AbcFile>(), {});
  return *object::current_abc_runtime();
}

object::AsClass* make_class() { return object::new_class(object::intern_str("Rooted"), "Rooted", nullptr); }

// One row: attach hangs the target from a single place, and alive says whether that place must
// keep it through a collection.
struct RootCase {
  const char* name;
  std::function<void(AsObject* target)> attach;
  bool alive;
};

class GcRootsTest : public GcTest {};

TEST_F(GcRootsTest, EachKindOfRootKeepsItsObject) {
  const std::vector<RootCase> cases = {
      {"no root", [](AsObject*) {}, false},
      {"class static slot default",
       [](AsObject* t) { make_class()->static_traits.slot_defaults.push_back(object_value(t)); }, true},
      {"class object slot",
       [](AsObject* t) {
         // Only the class refers to this object, so the target survives only if marking goes from
         // class to class object to slot.
         AsObject* co = make(1, ObjectKind::kClassObject);
         co->slots[0] = object_value(t);
         make_class()->class_object = co;
       },
       true},
      {"class method environment",
       [](AsObject* t) {
         object::MethodRef m;
         m.kind = object::MethodKind::kTranslated;
         m.env = t;
         // The environment is reachable only through a method trait in the class's instance table;
         // no object refers to it.
         object::trait_table_set(make_class()->instance_traits, object::intern_str("m"), 0,
                                 object::Trait::of_method(m));
       },
       true},
      {"find cache value",
       [](AsObject* t) {
         // The second of two caches is used, so marking that stopped after the first entry would
         // lose the target. A failed assertion leaves only this lambda, not the whole test.
         ASSERT_TRUE(object::allocate_site_tables(0, 2, 0));
         object::site_tables().find_caches[1].value = object_value(t);
       },
       true},
      {"pending exception", [](AsObject* t) { object::raise_value(object_value(t)); }, true},
      {"global object", [](AsObject* t) { object::builtin_classes().global_object = t; }, true},
      {"root callback", [](AsObject* t) { root(t); }, true},
      {"script global", [](AsObject* t) { empty_image().scripts.push_back({t, nullptr, 0, {}}); }, true},
      {"script scope node",
       [](AsObject* t) {
         // The target sits two steps behind the script's scope node: the node's scope is this
         // object, and its slot holds the target.
         AsObject* s = make(1);
         s->slots[0] = object_value(t);
         empty_image().scripts.push_back({nullptr, make_scope_node(object_value(s), nullptr), 0, {}});
       },
       true},
      {"scope chain outward",
       [](AsObject* t) { root(make_function(make_scope_node(abi::kNull, make_scope_node(object_value(t), nullptr)), false, abi::kUndefined)); },
       true},
      {"bound receiver", [](AsObject* t) { root(make_function(nullptr, true, object_value(t))); }, true},
      {"unbound receiver field", [](AsObject* t) { root(make_function(nullptr, false, object_value(t))); }, false},
      {"array element",
       [](AsObject* t) {
         ObjectPayload p;
         p.array.data = object::alloc_values(4);
         p.array.capacity = 4;
         // Indexes 0 and 1 are elements; 2 and 3 are spare capacity.
         p.array.length = 2;
         p.array.data[1] = object_value(t);
         p.array.data[3] = object_value(t);  // beyond the length: not an element
         root(make(0, ObjectKind::kArray, p));
       },
       true},
      {"element beyond the length",
       [](AsObject* t) {
         ObjectPayload p;
         p.array.data = object::alloc_values(4);
         p.array.capacity = 4;
         p.array.length = 2;
         p.array.data[0] = abi::kNull;
         p.array.data[1] = abi::kNull;
         // The only reference to the target lies inside the capacity of 4 but past the length of
         // 2, so marking must stop at the length.
         p.array.data[3] = object_value(t);
         root(make(0, ObjectKind::kArray, p));
       },
       false},
      {"dynamic property",
       [](AsObject* t) {
         AsObject* o = make();
         object::set_dynamic_property(o, object::intern_str("p"), object_value(t));
         root(o);
       },
       true},
      {"host payload trace", [](AsObject* t) { root(make(0, ObjectKind::kHost, host_payload(object::make_host_data<Counted>(t)))); },
       true},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the roots left by the previous row, so that survival depends on this row's attach
    // alone.
    clear_roots();
    object::drop_abc_runtime();
    reset_gc_callbacks();
    AsObject* target = make();
    c.attach(target);
    collect_now();
    EXPECT_EQ(listed(target), c.alive);
    // A second collection, with the other colour, keeps it too.
    collect_now();
    // The loop makes no object between the two collections, so the address of a freed target is
    // not taken by a new one.
    EXPECT_EQ(listed(target), c.alive);
  }
}

TEST_F(GcRootsTest, UnreachableCycleIsFreedAndSurvivorsKeepTheirStrings) {
  AsObject* a = make(1);
  AsObject* b = make(1);
  // Each keeps the other referenced, so counting references would never free them; neither can be
  // reached from a root.
  a->slots[0] = object_value(b);
  b->slots[0] = object_value(a);
  AsObject* kept = make(2);
  object::AsString* held = object::new_string("held");
  object::AsString* loose = object::new_string("loose");
  object::AsString* atom = object::intern_str("never collected");
  object::AsString* constant = object::new_string("constant");
  // The four strings differ in what holds them: a slot of a live object, nothing, interning, and
  // the runtime's string values. Only the one held by nothing may go.
  kept->slots[0] = object::string_value(held);
  root(kept);
  empty_image().string_values.push_back(object::string_value(constant));
  collect_now();
  EXPECT_FALSE(listed(a));
  EXPECT_FALSE(listed(b));
  EXPECT_TRUE(listed(kept));
  const auto& strings = object::heap().strings;
  EXPECT_NE(std::find(strings.begin(), strings.end(), held), strings.end());
  EXPECT_EQ(std::find(strings.begin(), strings.end(), loose), strings.end());
  EXPECT_NE(std::find(strings.begin(), strings.end(), atom), strings.end());
  EXPECT_NE(std::find(strings.begin(), strings.end(), constant), strings.end());
  // The runtime outlives the test unless dropped, and would go on referring to the constant.
  object::drop_abc_runtime();
}

TEST_F(GcRootsTest, AfterMarkCallbackPrunesItsList) {
  AsObject* kept = make();
  AsObject* dropped = make();
  root(kept);
  std::vector<AsObject*> noted = {dropped, kept};
  // Runs once marking is complete but while unmarked objects can still be read; after the sweep,
  // is_marked would look into freed memory.
  register_after_mark_callback([&noted] { std::erase_if(noted, [](AsObject* o) { return !is_marked(o); }); });
  collect_now();
  EXPECT_EQ(noted, std::vector<AsObject*>{kept});
  EXPECT_FALSE(listed(dropped));
}

TEST_F(GcRootsTest, HostDataTracedOnceDestroyedOnceAndEmptyPayloadsFreeNothing) {
  Counted::traces = 0;
  Counted::destroys = 0;
  AsObject* ref = make();
  AsObject* host = make(0, ObjectKind::kHost, host_payload(object::make_host_data<Counted>(ref)));
  // Left unrooted so that the first collection frees an object whose host payload is null.
  AsObject* empty = make(0, ObjectKind::kHost, host_payload(object::make_host_data<NoData>()));
  EXPECT_EQ(empty->payload.host.payload, nullptr);
  root(host);
  collect_now();
  EXPECT_EQ(Counted::traces.load(), 1);
  EXPECT_EQ(Counted::destroys.load(), 0);
  // Nothing but the payload's trace leads to ref, so its survival shows that the trace reached the
  // mark stack.
  EXPECT_TRUE(listed(ref));
  EXPECT_FALSE(listed(empty));

  // Takes away the only root of host. The next collection never reaches it, so the trace count
  // stays at 1 while the payload is destroyed.
  reset_gc_callbacks();
  collect_now();
  // Payload destructors may still be pending when collect_now returns, so the destroy count is
  // read only after this wait.
  wait_for_gc_free();
  EXPECT_EQ(Counted::traces.load(), 1);
  EXPECT_EQ(Counted::destroys.load(), 1);
  EXPECT_FALSE(listed(host));
  EXPECT_FALSE(listed(ref));
}

TEST_F(GcRootsTest, NoCollectionWhileScriptFramesAreLive) {
  AsObject* loose = make();
  {
    // Counts as a live frame until the block ends. The loose object has no root, so finding it
    // still listed shows that the refused collection swept nothing.
    const ScriptFrameScope frame;
    EXPECT_EQ(collect(), std::unexpected(CollectError::kFramesLive));
    EXPECT_TRUE(listed(loose));
  }
  // A translated method reached through the runtime counts as a live frame too.
  static bool refused;
  // Static because a lambda that captures cannot convert to a plain function pointer; assigned
  // here so that a repeated run in one process starts from false.
  refused = false;
  const abi::TranslatedFn body = [](std::uint64_t, abi::Value, std::uint64_t, const abi::Value*) -> abi::Value {
    refused = collect() == std::unexpected(CollectError::kFramesLive);
    return abi::kUndefined;
  };
  object::MethodRef m;
  m.kind = object::MethodKind::kTranslated;
  m.code = reinterpret_cast<const void*>(body);
  EXPECT_EQ(object::invoke_method(m, abi::kUndefined, nullptr, 0).value, abi::kUndefined);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(listed(loose));
  // With no frame left the same object is freed, so the live frames alone had protected it.
  collect_now();
  EXPECT_FALSE(listed(loose));
}

TEST(GcDue, Triggers) {
  constexpr std::uint64_t MiB = 1 << 20;
  constexpr std::uint64_t B = 1536 * MiB;
  struct Case {
    std::uint64_t alloc, made, held, budget;
    bool due;
  };
  // Three triggers are covered: 64 MiB allocated, a quarter of the budget made (384 of 1536 MiB),
  // and at least 16 MiB made while held memory plus 192 MiB exceeds the budget. The first two fire
  // exactly at their limit and not one byte below; the last needs the sum to be strictly greater.
  const Case cases[] = {
      {64 * MiB - 1, 0, 0, B, false},
      {64 * MiB, 0, 0, B, true},
      {0, 384 * MiB, 0, B, true},
      {0, 384 * MiB - 1, 0, B, false},
      {0, 20 * MiB, 1400 * MiB, B, true},   // 1400 + 192 > 1536
      {0, 20 * MiB, 1344 * MiB, B, false},  // 1344 + 192 == 1536
      {0, 16 * MiB - 1, 1500 * MiB, B, false},
      {0, 16 * MiB, 1500 * MiB, B, true},
      {0, 64 * MiB, 0, 256 * MiB, true},  // a smaller budget: a quarter is 64 MiB
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collection_due_for(c.alloc, c.made, c.held, c.budget), c.due)
        << c.alloc << " " << c.made << " " << c.held << " " << c.budget;
  }
}

TEST(GcLines, HitchOnlyOverEightMilliseconds) {
  // The limit is exclusive: exactly 8.0 ms gives no line, 8.1 ms does.
  EXPECT_EQ(hitch_line(10, 20, 3.0, 8.0), std::nullopt);
  // Times are printed to one decimal, so 3.04 appears as 3.0.
  EXPECT_EQ(hitch_line(10, 20, 3.04, 8.1),
            "[hitch] frame 0: collecting among 10 objects, 20 strings: marking 3.0 ms, total 8.1 ms\n");
}

TEST(GcLines, MadeSizesOrderedByCountAndCut) {
  std::vector<MadeSize> sizes;
  // Counts run 0, 1, 2, 0, 1, 2 and so on. Sizes 2, 5, 8 come first with count 2, then 1, 4, 7
  // with 1, then 0 and 3 with 0; equal counts keep their input order. Only eight entries are
  // printed, so 6 and 9 fall away.
  for (std::uint32_t i = 0; i < 10; ++i) sizes.push_back({i, 2 * i, i % 3});
  // The extra 5 bytes do not show, since amounts are given in whole MiB.
  EXPECT_EQ(made_sizes_line(std::uint64_t{5} << 20, (std::uint64_t{7} << 20) + 5, sizes),
            "[hi] collection: 5 MiB of pixels made since the last, 7 MiB held; most made: [((2, 4), 2), ((5, 10), 2), "
            "((8, 16), 2), ((1, 2), 1), ((4, 8), 1), ((7, 14), 1), ((0, 0), 0), ((3, 6), 0)]\n");
}

// Each reading is 10 ms after the last, so two readings in a row measure exactly 10.0 ms. Another
// clock call inside a timed phase would change the figures expected below. The time carries over
// between calls, so only differences mean anything.
double fake_clock() {
  static double t = 0;
  return t += 10.0;
}

TEST_F(GcRootsTest, DiagnosticLinesUnderTheirSwitches) {
  CollectorConfig& cfg = collector_config();
  cfg.clock = &fake_clock;
  cfg.gc_stats = true;
  cfg.alloc_stats = true;
  cfg.hitches = true;
  object::AsClass* cls = make_class();
  // Three objects with a class and one without, all unrooted: the allocation line must split them
  // 3 to 1 and the sweep must free all 4.
  for (int i = 0; i < 3; ++i) object::new_object(cls, {}, ObjectKind::kPlain);
  make();
  collect_now();
  const std::string out = output();
  EXPECT_NE(out.find("[gc] roots 10.0 ms, drain 10.0 ms\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[allocs] 4 objects since last collection: Rooted 3, (no class) 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[sweep] finished: 4 objects, 0 strings freed; 0 dropped here; 10.0 ms\n"), std::string::npos)
      << out;
  // Compared only up to the counts; with this clock the total is sure to pass the 8 ms limit.
  EXPECT_NE(out.find("[hitch] frame 0: collecting among "), std::string::npos) << out;
}

TEST_F(GcRootsTest, HooksRunAndTheParallelBatchWarningIsPrintedOnce) {
  static int calls = 0;
  calls = 0;
  CollectHooks& h = collect_hooks();
  h.flush_limb_batch = [] { ++calls; };
  h.stop_warm_threads = [] { ++calls; };
  h.cut_frame_clips = [] { ++calls; };
  // Answers yes at both collections, so only the reported flag keeps the warning from appearing
  // twice.
  h.parallel_batch_in_progress = [] { return true; };
  // Adds 100 to stand out: three hooks over two collections make 6, and a single call of this one
  // would push the total past 100.
  h.invalidate_parallel_plan = [] { calls += 100; };
  // Clears the flag through the returned reference, or a warning printed earlier in the process
  // would suppress this one.
  par_bug_reported() = false;
  collect_now();
  collect_now();
  EXPECT_EQ(calls, 6);
  const std::string out = output();
  const std::string line = "[par] BUG: a collection inside a batch (monsters may differ from the serial run)\n";
  // First and last position agree when the line occurs once, but also when it is absent, which the
  // next check rules out.
  EXPECT_EQ(out.find(line), out.rfind(line));
  EXPECT_NE(out.find(line), std::string::npos);
}

TEST_F(GcRootsTest, ResetForgetsListsAndCallbacks) {
  make();
  // Values other than the defaults, so that the reset has something visible to undo.
  object::heap().alloc_bytes = 5;
  object::heap().colour = 1;
  int called = 0;
  register_root_callback([&called](MarkStack&) { ++called; });
  // Copied before the reset, which empties the heap's list without freeing the objects; this copy
  // is then the only way to reach them.
  std::vector<AsObject*> records = object::heap().objects;
  reset_collector_state();
  EXPECT_TRUE(object::heap().objects.empty());
  EXPECT_EQ(object::heap().alloc_bytes, 0u);
  EXPECT_EQ(object::heap().colour, 0);
  // Set after the reset and before collecting, so that this collection runs serially and writes to
  // the fixture's own output.
  collector_config().serial = true;
  collector_config().out = out_;
  collect_now();
  EXPECT_EQ(called, 0);
  for (AsObject* o : records) object::free_object(o);  // the records were left to their owner
}

}  // namespace
}  // namespace orv::memory
