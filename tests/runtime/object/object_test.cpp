/*
 * Tests the object record: how it is allocated, counted and freed, how dynamic properties keep
 * their order, where translated code finds its fields, and how host data is typed and destroyed.
 * Many tests allocate through new_object and then look at the process-wide heap, its byte count
 * and its object list. An object freed by hand has to be taken off that list first. Some classes
 * are bare addresses, good for comparing but not for reading. The region class and the thread
 * binding are process-wide too, so the tests that change them reset them.
 */
#include "runtime/object/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "runtime/memory/global_alloc.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using abi::box_int;
using abi::kUndefined;

std::vector<std::string> names_in_order(const AsObject* o) {
  std::vector<std::string> out;
  for (const AsString* n : o->dynamic->names) out.push_back(to_utf8(n));
  return out;
}

// The index maps every name to its position and nothing else.
void expect_index_consistent(const DynamicProperties& d) {
  // With the counts equal and each name found at its own position, there is no room for a stale
  // entry. A failing ASSERT leaves this helper, not the calling test.
  ASSERT_EQ(d.indexed(), d.names.size());
  ASSERT_EQ(d.values.size(), d.names.size());
  for (std::uint32_t p = 0; p < d.names.size(); ++p) EXPECT_EQ(d.find(d.names[p]), p);
}

TEST(Objects, SlotsCopyTheDefaults) {
  AsObject* bare = new_object(nullptr, {}, ObjectKind::kPlain);
  EXPECT_EQ(bare->slot_count, 0u);
  EXPECT_EQ(bare->slots, nullptr);
  EXPECT_EQ(bare->dynamic, nullptr);

  std::vector<Value> defaults{box_int(1), kUndefined, abi::kNull};
  AsObject* a = new_object(nullptr, defaults, ObjectKind::kPlain);
  AsObject* b = new_object(nullptr, defaults, ObjectKind::kPlain);
  ASSERT_EQ(a->slot_count, 3u);
  a->slots[0] = box_int(99);
  EXPECT_EQ(defaults[0], box_int(1));
  EXPECT_EQ(b->slots[0], box_int(1));
  EXPECT_EQ(b->slots[2], abi::kNull);
}

TEST(Objects, Accounting) {
  Heap& h = heap();
  const std::uint64_t bytes = h.alloc_bytes;
  const std::size_t count = h.objects.size();
  std::vector<Value> defaults(5, kUndefined);
  AsObject* o = new_object(nullptr, defaults, ObjectKind::kPlain);
  // A record counts as 104 bytes and each slot as 8, so five slots make 144.
  EXPECT_EQ(h.alloc_bytes - bytes, 104 + 8 * 5u);
  ASSERT_EQ(h.objects.size(), count + 1);
  EXPECT_EQ(h.objects.back(), o);
  EXPECT_EQ(o->mark, h.colour);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(o) % 64, 0u);
  new_object(nullptr, {}, ObjectKind::kGlobal);
  EXPECT_EQ(h.alloc_bytes - bytes, 104 + 8 * 5u + 104);
}

// One allocation holding the record and its slots: listed and counted as any object, aligned,
// its slots its own copy; growing its slots moves them out, and both forms free cleanly.
TEST(Objects, SlotsInTheRecordsOwnAllocation) {
  Heap& h = heap();
  const std::uint64_t bytes = h.alloc_bytes;
  const std::size_t count = h.objects.size();
  std::vector<Value> values{box_int(7), abi::kTrue, abi::box_number(0.25)};
  AsObject* o = new_object_with_slots(nullptr, values, ObjectKind::kPlain);
  EXPECT_EQ(h.alloc_bytes - bytes, 104 + 8 * 3u);
  ASSERT_EQ(h.objects.size(), count + 1);
  EXPECT_EQ(h.objects.back(), o);
  EXPECT_EQ(o->mark, h.colour);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(o) % 64, 0u);
  ASSERT_EQ(o->slot_count, 3u);
  EXPECT_EQ(reinterpret_cast<const char*>(o->slots), reinterpret_cast<const char*>(o) + sizeof(AsObject));
  values[0] = box_int(8);
  EXPECT_EQ(o->slots[0], box_int(7));
  EXPECT_EQ(o->slots[2], abi::box_number(0.25));

  // values[0] was changed to 8 above, so grown starts from 8. Its slots begin inside its own
  // allocation, and replace_slots has to swap in the separate array; the test does not free that
  // array itself, since it goes with the object.
  AsObject* grown = new_object_with_slots(nullptr, values, ObjectKind::kPlain);
  Value* more = alloc_values(4);
  std::copy(grown->slots, grown->slots + 3, more);
  more[3] = abi::kNull;
  replace_slots(grown, more, 4);
  EXPECT_EQ(grown->slots, more);
  EXPECT_EQ(grown->slots[0], box_int(8));
  EXPECT_EQ(grown->slots[3], abi::kNull);

  // No slots: as new_object, nothing after the record.
  AsObject* none = new_object_with_slots(nullptr, {}, ObjectKind::kPlain);
  EXPECT_EQ(none->slots, nullptr);
  // The three objects come off the heap's list before they are freed, or the list would keep
  // pointers to dead records.
  h.objects.resize(count);
  free_object(o);
  free_object(grown);
  free_object(none);
}

TEST(Objects, DynamicPropertyOrder) {
  AsObject* o = new_object(nullptr, {}, ObjectKind::kPlain);
  AsString* a = intern_str("a");
  AsString* b = intern_str("b");
  AsString* c = intern_str("c");
  set_dynamic_property(o, a, box_int(1));
  set_dynamic_property(o, b, box_int(2));
  set_dynamic_property(o, c, box_int(3));
  set_dynamic_property(o, a, box_int(10));  // rewrite keeps the position
  EXPECT_EQ(names_in_order(o), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o->dynamic->values[0], box_int(10));

  // Erasing the first name moves the others down by one, so their index entries have to change
  // too.
  EXPECT_TRUE(o->dynamic->erase(a));
  EXPECT_FALSE(o->dynamic->erase(a));
  EXPECT_EQ(names_in_order(o), (std::vector<std::string>{"b", "c"}));
  expect_index_consistent(*o->dynamic);

  set_dynamic_property(o, a, box_int(4));  // re-added at the end
  EXPECT_EQ(names_in_order(o), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(o->dynamic->values, (std::vector<Value>{box_int(2), box_int(3), box_int(4)}));
  expect_index_consistent(*o->dynamic);

  o->dynamic->erase_at(1);
  EXPECT_EQ(names_in_order(o), (std::vector<std::string>{"b", "a"}));
  expect_index_consistent(*o->dynamic);

  // Many names: the index grows and keeps finding each, also after deletes, and no other name.
  AsObject* many = new_object(nullptr, {}, ObjectKind::kPlain);
  std::vector<AsString*> names;
  for (int i = 0; i < 300; ++i) names.push_back(intern_str("p" + std::to_string(i)));
  for (int i = 0; i < 300; ++i) set_dynamic_property(many, names[i], box_int(i));
  // Takes out every third name, 100 of 300, so the survivors have moved: p1 goes from position 1
  // to 0, yet must still lead to the value 1.
  for (int i = 0; i < 300; i += 3) EXPECT_TRUE(many->dynamic->erase(names[i]));
  expect_index_consistent(*many->dynamic);
  for (int i = 0; i < 300; ++i) {
    const auto p = many->dynamic->find(names[i]);
    ASSERT_EQ(p.has_value(), i % 3 != 0) << i;
    if (p) {
      EXPECT_EQ(many->dynamic->values[*p], box_int(i));
    }
  }
  EXPECT_FALSE(many->dynamic->find(intern_str("p300")));
}

TEST(Objects, GetDynamicProperty) {
  AsObject* o = new_object(nullptr, {}, ObjectKind::kPlain);
  EXPECT_EQ(get_dynamic_property(object_value(o), "p"), kUndefined);
  set_dynamic_property(o, intern_str("p\xC3\xA9"), box_int(7));
  EXPECT_EQ(get_dynamic_property(object_value(o), "p\xC3\xA9"), box_int(7));
  EXPECT_EQ(get_dynamic_property(object_value(o), "q"), kUndefined);
  EXPECT_EQ(get_dynamic_property(object_value(o), "never-interned-name-xyz"), kUndefined);
  // A value that is no object answers undefined, even the string whose text is the name.
  for (Value v : {box_int(3), string_value(intern_str("p\xC3\xA9")), abi::kNull, kUndefined}) {
    EXPECT_EQ(get_dynamic_property(v, "p\xC3\xA9"), kUndefined);
  }
}

// Reads a word at a byte offset, as translated code does.
std::uint64_t word_at(const AsObject* o, std::size_t offset) {
  std::uint64_t w;
  std::memcpy(&w, reinterpret_cast<const char*>(o) + offset, sizeof w);
  return w;
}

TEST(Objects, TranslatedCodeReadsTheFixedOffsets) {
  Value* elements = alloc_values(4);
  elements[0] = box_int(10);
  elements[1] = box_int(20);
  ObjectPayload payload;
  // Room for 4 elements, of which 2 are in use; the length offset below must give the 2.
  payload.array = {4, elements, 2};
  const Value defaults[] = {box_int(5)};
  auto* fake_class = reinterpret_cast<AsClass*>(std::uintptr_t{0x1000});
  AsObject* arr = new_object(fake_class, defaults, ObjectKind::kArray, payload);
  EXPECT_EQ(word_at(arr, abi::kObjectClassOffset), 0x1000u);
  EXPECT_EQ(word_at(arr, abi::kObjectSlotCountOffset), 1u);
  EXPECT_EQ(reinterpret_cast<const Value*>(word_at(arr, abi::kObjectSlotsOffset))[0], box_int(5));
  // A whole word is read here, but the kind takes just its low 32 bits, so the rest is cut off.
  EXPECT_EQ(static_cast<std::uint32_t>(word_at(arr, abi::kObjectKindOffset)), 1u);
  EXPECT_EQ(word_at(arr, abi::kElementLengthOffset), 2u);
  EXPECT_EQ(reinterpret_cast<const Value*>(word_at(arr, abi::kElementPointerOffset))[1], box_int(20));
  EXPECT_EQ(abi::tag_of(object_value(arr)), abi::kTagObject);
  EXPECT_EQ(as_object(object_value(arr)), arr);
  // The class address is fake, so it is cleared before free_object sees the record. The object is
  // the last one listed, as no other was made after it.
  arr->cls = nullptr;
  heap().objects.pop_back();
  free_object(arr);
}

// Counts its destructor runs, so a test can see that freeing the object destroys its host data
// exactly once.
struct Counted {
  static constexpr TypeIdentity kTypeIdentity{0x1111, 0x2222};
  static inline int destroyed = 0;
  int value = 0;
  explicit Counted(int v) : value(v) {}
  ~Counted() { ++destroyed; }
};
struct Other {
  // Shares its first word with Counted's identity, so telling the two apart takes both words.
  static constexpr TypeIdentity kTypeIdentity{0x1111, 0x3333};
  double x = 0;
};
struct Empty {
  static constexpr TypeIdentity kTypeIdentity{0x4444, 0x5555};
};

TEST(HostDataBox, TypedAccessAndDestruction) {
  ObjectPayload payload;
  payload.host = make_host_data<Counted>(42);
  AsObject* o = new_object(nullptr, {}, ObjectKind::kHost, payload);
  ASSERT_NE(o->payload.host.get<Counted>(), nullptr);
  EXPECT_EQ(o->payload.host.get<Counted>()->value, 42);
  o->payload.host.get_mut<Counted>()->value = 43;
  EXPECT_EQ(o->payload.host.get<Other>(), nullptr);
  EXPECT_FALSE(o->payload.host.holds<Empty>());
  EXPECT_EQ(o->payload.host.iface->size, sizeof(Counted));

  // Reset here, so that destructor runs from building the box do not count.
  Counted::destroyed = 0;
  heap().objects.pop_back();
  free_object(o);
  EXPECT_EQ(Counted::destroyed, 1);

  // A payload type without data has no storage and no destroy entry.
  HostData empty = make_host_data<Empty>();
  // Holding a type is decided by identity, not by the pointer: this box has no storage and still
  // holds Empty.
  EXPECT_EQ(empty.payload, nullptr);
  EXPECT_EQ(empty.iface->size, 0u);
  EXPECT_EQ(empty.iface->destroy, nullptr);
  EXPECT_TRUE(empty.holds<Empty>());
  EXPECT_FALSE(empty.holds<Counted>());
  destroy_host_data(empty);

  HostData trivial = make_host_data<Other>();
  // Other has data but a trivial destructor, so there is storage to free and nothing to run first.
  EXPECT_EQ(trivial.iface->destroy, nullptr);
  EXPECT_NE(trivial.get<Other>(), nullptr);
  destroy_host_data(trivial);
}

}  // namespace
}  // namespace orv::object

namespace orv::object {
namespace {

TEST(Objects, RegionClassInstancesComeFromTheRegion) {
  memory::reserve_region();
  if (!memory::process_region().reserved()) GTEST_SKIP() << "no process region";
  auto* monster = reinterpret_cast<AsClass*>(std::uintptr_t{0x2000});
  auto* other = reinterpret_cast<AsClass*>(std::uintptr_t{0x3000});
  // Instances of this one class are placed in the region without the caller opening a scope. The
  // class addresses are fake and are compared, not read.
  region_class = monster;
  const std::vector<Value> defaults(3, abi::kUndefined);
  const std::uint64_t bytes = heap().alloc_bytes;
  AsObject* m = new_object(monster, defaults, ObjectKind::kPlain);
  EXPECT_EQ(heap().alloc_bytes - bytes, 104 + 8 * 3u);
  // The depth is back at 0, so no region scope stayed open after the allocation.
  EXPECT_EQ(memory::region_depth(), 0u);
  EXPECT_TRUE(memory::in_region(m));
  EXPECT_TRUE(memory::in_region(m->slots));
  ASSERT_EQ(m->slot_count, 3u);
  EXPECT_EQ(m->slots[2], abi::kUndefined);
  // The heap's own list may have grown during the allocation and must still live outside the
  // region.
  EXPECT_FALSE(memory::in_region(heap().objects.data()));

  AsObject* o = new_object(other, defaults, ObjectKind::kPlain);
  EXPECT_FALSE(memory::in_region(o));
  {
    // Atoms made inside a scope stay out of the region.
    const memory::RegionScope scope;
    AsString* atom = intern_str("made-inside-a-region-scope");
    EXPECT_FALSE(memory::in_region(atom));
    EXPECT_FALSE(memory::in_region(atom->data));
    EXPECT_TRUE(memory::in_region(new_object(other, defaults, ObjectKind::kPlain)));
  }
  region_class = nullptr;
}

TEST(ScriptThread, OnlyTheBoundThreadOwnsTheObjectModel) {
  ASSERT_TRUE(on_script_thread());
  bool other = true;
  // join comes before other is read, so the flag is not raced.
  std::thread([&] { other = on_script_thread(); }).join();
  EXPECT_FALSE(other);
  std::thread([&] {
    bind_script_thread();
    other = on_script_thread();
  }).join();
  EXPECT_TRUE(other);
  // Binding moves ownership: this thread lost it when the other one bound itself, and takes it
  // back below so later tests run on the bound thread.
  EXPECT_FALSE(on_script_thread());
  bind_script_thread();
  EXPECT_TRUE(on_script_thread());
}

}  // namespace
}  // namespace orv::object
