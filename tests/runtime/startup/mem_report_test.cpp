/*
 * Checks the memory report in three parts: the resident size read from a statm line, the census
 * over a list of objects, and the text made from a census. census_objects gathers, sorts and cuts
 * the counts; memory_report_text turns them into lines and groups the bitmaps, so one test can
 * fill a MemoryCensus by hand. Records owns the test objects and lists them in the order they were
 * added. Bitmap figures come through a shared hook, which the last test sets and resets.
 */
#include "runtime/startup/mem_report.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "runtime/flash/events.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"

namespace orv::startup {
namespace {

// 256 pages make one MiB and the result rounds down: 2560 pages give 10, 511 give 1 and 255 give
// 0. The largest page count must give itself divided by 256; multiplying it by 4096 first would
// overflow. A field that is missing, negative or followed by letters gives 0.
TEST(ResidentSize, SecondFieldOfStatmInPagesOf4096Bytes) {
  struct Case {
    std::string_view statm;
    std::uint64_t mib;
  };
  const Case cases[] = {
      {"12345 2560 100 1 0 200 0\n", 10},
      {"1 511 0", 1},
      {"1 255", 0},
      {"  7\t+512\n", 2},
      {"1 18446744073709551615", 72057594037927935ull},
      {"", 0},
      {"4096", 0},
      {"1 -5 3", 0},
      {"1 12x 3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(resident_mib_from_statm(c.statm), c.mib) << c.statm;
}

TEST(ResidentSize, ThisProcessUsesSomeMemory) { EXPECT_GT(resident_mib(), 0u); }

// Object records for the census, not on the Collector's lists.
class Records {
 public:
  // Makes a new record at each call, even for a name already used, as the Widget case below needs.
  object::AsClass* cls(std::string name) {
    classes_.emplace_back();
    classes_.back().qualified_name = std::move(name);
    return &classes_.back();
  }
  object::AsObject* add(object::AsClass* c, object::ObjectKind kind = object::ObjectKind::kPlain) {
    objects_.emplace_back();
    object::AsObject& o = objects_.back();
    o.cls = c;
    o.kind = kind;
    list.push_back(&o);
    return &o;
  }
  std::vector<object::AsObject*> list;

 private:
  // A deque keeps its elements in place when more are added at the end; with a growing vector the
  // pointers in list and in cls would dangle.
  std::deque<object::AsClass> classes_;
  std::deque<object::AsObject> objects_;
};

TEST(MemoryCensus, ClassTallyArraysDynamicPropertiesAndListeners) {
  Records r;
  // 30 classes with 1..30 instances, then two more with 40 each, tied.
  for (int i = 1; i <= 30; ++i) {
    object::AsClass* c = r.cls("p::C" + std::to_string(i));
    for (int k = 0; k < i; ++k) r.add(c);
  }
  for (const char* name : {"z::Tie", "a.b::Tie2"}) {
    object::AsClass* c = r.cls(name);
    for (int k = 0; k < 40; ++k) r.add(c);
  }
  object::AsClass* widget = r.cls("a.b::Widget");
  for (int k = 0; k < 5; ++k) r.add(widget);
  // A second class record under the same name counts with the first.
  r.add(r.cls("a.b::Widget"));
  r.add(nullptr);

  object::AsClass* array = r.cls("Array");
  // Lengths 1 to 7 add 28 elements and the vector adds 100. Six array lengths are kept, so 1 falls
  // off, and the vector's length is not among them.
  for (std::uint64_t n = 1; n <= 7; ++n) r.add(array, object::ObjectKind::kArray)->payload.array.length = n;
  r.add(r.cls("__AS3__.vec::Vector.<int>"), object::ObjectKind::kVector)->payload.vector.elements.length = 100;

  object::DynamicProperties props;
  props.names.resize(3);
  r.list.front()->dynamic = &props;

  object::AsObject* dispatcher = r.add(r.cls("flash.events::EventDispatcher"), object::ObjectKind::kHost);
  // These objects are outside the Collector, so the test frees the host data itself, after the
  // second census has read it.
  dispatcher->payload.host = object::make_host_data<flash::DispatcherData>();
  dispatcher->payload.host.get_mut<flash::DispatcherData>()->listeners.resize(2);

  MemoryCensus census;
  census_objects(r.list, census);

  EXPECT_EQ(census.elements, 1u + 2 + 3 + 4 + 5 + 6 + 7 + 100);
  EXPECT_EQ(census.longest_arrays, (std::vector<std::uint64_t>{7, 6, 5, 4, 3, 2}));
  EXPECT_EQ(census.dynamic, 3u);
  EXPECT_EQ(census.listeners, 2u);
  // The objects carry 37 different names, "(no class)" among them, and 24 are kept. Ties go by the
  // full name, so a.b::Tie2 comes before z::Tie, though the text shows both without the package.
  ASSERT_EQ(census.classes.size(), 24u);
  EXPECT_EQ(census.classes[0], (std::pair<std::string, std::uint64_t>{"a.b::Tie2", 40}));
  EXPECT_EQ(census.classes[1], (std::pair<std::string, std::uint64_t>{"z::Tie", 40}));
  EXPECT_EQ(census.classes[2], (std::pair<std::string, std::uint64_t>{"p::C30", 30}));
  EXPECT_EQ(census.classes[3], (std::pair<std::string, std::uint64_t>{"p::C29", 29}));

  const std::string text = memory_report_text(census);
  const std::string last = text.substr(text.rfind("[mem]   "));
  EXPECT_TRUE(last.starts_with("[mem]   Tie2 40, Tie 40, C30 30, C29 29, ")) << last;
  // Equal counts sort by the full name, "(no class)" included.
  MemoryCensus tail;
  // The last 16 objects are six widgets, the one without a class, seven arrays, the vector and the
  // dispatcher.
  census_objects({r.list.end() - 16, r.list.end()}, tail);
  object::destroy_host_data(dispatcher->payload.host);
  const std::string tail_text = memory_report_text(tail);
  EXPECT_EQ(tail_text.substr(tail_text.rfind("[mem]   ")),
            "[mem]   Array 7, Widget 6, (no class) 1, Vector.<int> 1, EventDispatcher 1\n");
}

TEST(MemoryCensus, ReportLines) {
  MemoryCensus c;
  c.frame = 6;
  c.rss_mib = 321;
  c.live_objects = 1000;
  c.objects_freed = 20;
  c.strings_freed = 30;
  // Printed as 1.2, because 1.25 is exact in binary and a tie rounds to the even digit.
  c.gc_ms = 1.25;
  c.live_strings = 500;
  c.interned = 400;
  c.elements = 28;
  c.dynamic = 3;
  c.listeners = 2;
  EXPECT_EQ(memory_report_text(c),
            "[mem] frame 6 (rss 321 MiB): 1000 objects (gc freed 20, 30 strings in 1.2 ms), 500 strings (400 "
            "interned), 28 elements, 3 dynamic, 2 listeners; 0 bitmaps 0 MiB + 0 MiB copies (0 MiB counted), 0 "
            "logged ops [], 0 turns; longest arrays []\n"
            "[mem]   bitmap groups: \n"
            "[mem]   caches: 0 decoded library bitmaps 0 MiB, their smaller copies 0 MiB, filter memo 0 MiB, "
            "spare planes 0 MiB, scratch 0 MiB\n"
            "[mem]   biggest bitmaps: \n"
            "[mem]   \n");

  // Sizes count four bytes a pixel. The big bitmap takes 1024 x 1024 x 4 bytes = 4 MiB. Each hi
  // bitmap takes 5000 x 4 + 80000 x 4 = 340000 bytes, shown as 0.3M alone and as 1M for the pair,
  // because the sum is rounded and not the parts.
  BitmapFigures big;
  big.width = big.height = 1024;
  big.pixels = 1024 * 1024;
  BitmapFigures hi;
  hi.width = 100;
  hi.height = 50;
  hi.pixels = 5000;
  hi.has_copy = true;
  hi.copy_width = 400;
  hi.copy_height = 200;
  hi.copy_pixels = 80000;
  BitmapFigures logged;
  logged.width = logged.height = 8;
  logged.pixels = 64;
  logged.disposed = true;
  logged.has_log = true;
  logged.log_length = 12;
  c.bitmaps = {big, hi, hi, logged};
  c.bitmap_pixels = big.pixels + 2 * hi.pixels + logged.pixels;
  c.copy_pixels = 2 * hi.copy_pixels;
  c.counted_bitmap_bytes = 6u << 20;
  c.logged_ops = 12;
  c.longest_logs = {{12, 8, 8}, {3, 1, 2}};
  c.turns = 9;
  c.longest_arrays = {7, 6};
  // Half a MiB prints as 0 and one and a half as 2, again with ties going to the even number.
  c.caches = {3, 5u << 20, 1u << 19, 3u << 19, 0, 10u << 20};
  c.classes = {{"a.b::Widget", 5}, {"Main", 1}};
  EXPECT_EQ(memory_report_text(c),
            "[mem] frame 6 (rss 321 MiB): 1000 objects (gc freed 20, 30 strings in 1.2 ms), 500 strings (400 "
            "interned), 28 elements, 3 dynamic, 2 listeners; 4 bitmaps 4 MiB + 1 MiB copies (6 MiB counted), 12 "
            "logged ops [(12, 8, 8), (3, 1, 2)], 9 turns; longest arrays [7, 6]\n"
            "[mem]   bitmap groups: 1x 1024x1024 = 4M, 2x 100x50 hi = 1M, 1x 8x8 disp/log = 0M\n"
            "[mem]   caches: 3 decoded library bitmaps 5 MiB, their smaller copies 0 MiB, filter memo 2 MiB, "
            "spare planes 0 MiB, scratch 10 MiB\n"
            "[mem]   biggest bitmaps: 4.0M 1024x1024, 0.3M 100x50 hi 400x200, 0.3M 100x50 hi 400x200, 0.0M 8x8 "
            "disposed log\n"
            "[mem]   Widget 5, Main 1\n");
}

TEST(MemoryCensus, BitmapsThroughTheHookAreSortedAndCut) {
  Records r;
  object::AsClass* cls = r.cls("flash.display::BitmapData");
  // Added from small to large, so the order expected below must come from sorting.
  for (std::uint32_t i = 1; i <= 20; ++i) r.add(cls, object::ObjectKind::kHost)->slot_count = i;
  // The stand-in hook reads the bitmap's side from its slot count.
  mem_report_hooks().bitmap_figures = [](const object::AsObject* o, BitmapFigures* out) {
    const auto side = static_cast<std::uint32_t>(o->slot_count);
    out->width = out->height = side;
    out->pixels = std::uint64_t{side} * side;
    out->turns = 1;
    // Every fifth bitmap has a log, but log_length is set for all 20; the expected sum of 50 shows
    // that lengths without has_log are left out.
    out->has_log = side % 5 == 0;
    out->log_length = side;
    return true;
  };
  MemoryCensus c;
  census_objects(r.list, c);
  // The hooks are shared by the whole program, so they are reset before the first assertion that
  // could end the test early.
  mem_report_hooks() = {};

  ASSERT_EQ(c.bitmaps.size(), 20u);
  EXPECT_EQ(c.bitmaps.front().width, 20u);
  EXPECT_EQ(c.turns, 20u);
  EXPECT_EQ(c.logged_ops, 5u + 10 + 15 + 20);
  EXPECT_EQ(c.longest_logs, (std::vector<LogEntry>{{20, 20, 20}, {15, 15, 15}, {10, 10, 10}, {5, 5, 5}}));
  const std::string text = memory_report_text(c);
  const std::size_t groups = text.find("bitmap groups: ");
  const std::string group_line = text.substr(groups, text.find('\n', groups) - groups);
  // Twenty different sizes would make 20 groups; the line stops at 14, with one equals sign each.
  // The list of biggest bitmaps stops at 16, counted by the M after each size.
  EXPECT_EQ(std::count(group_line.begin(), group_line.end(), '='), 14);
  const std::size_t biggest = text.find("biggest bitmaps: ");
  const std::string biggest_line = text.substr(biggest, text.find('\n', biggest) - biggest);
  EXPECT_EQ(std::count(biggest_line.begin(), biggest_line.end(), 'M'), 16);
  EXPECT_TRUE(biggest_line.starts_with("biggest bitmaps: 0.0M 20x20 log, 0.0M 19x19, ")) << biggest_line;
}

}  // namespace
}  // namespace orv::startup
