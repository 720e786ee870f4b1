#include "runtime/object/string_building.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/conv.h"

namespace orv::object {
namespace {

AsString* unit(char16_t c) { return new_string_utf16(std::u16string_view(&c, 1)); }

char16_t letter(std::size_t i) { return static_cast<char16_t>(u'A' + i % 26); }

// Appends one unit at a time: every value taken on the way keeps its own text, also once later
// appends have written past its end in the buffer it shares, and appending to such a value
// copies instead of writing over the later text.
TEST(StringBuilding, AppendsInPlaceAndEveryValueKeepsItsText) {
  constexpr std::size_t kAppends = 200'000;
  std::u16string expected;
  AsString* s = empty_string();
  AsString* middle = nullptr;
  for (std::size_t i = 0; i < kAppends; ++i) {
    s = concat_strings(s, unit(letter(i)));
    expected.push_back(letter(i));
    if (i == 1000) middle = s;
  }
  ASSERT_EQ(s->length, kAppends);
  EXPECT_TRUE(s->units() == expected);
  ASSERT_NE(middle, nullptr);
  EXPECT_TRUE(middle->units() == std::u16string_view(expected).substr(0, 1001));
  // The buffer holds at most twice the text's bytes.
  EXPECT_LE(shared_buffer_bytes(s), 2 * (2 * s->length));

  AsString* branch = concat_strings(middle, unit(u'!'));
  EXPECT_TRUE(branch->units() == expected.substr(0, 1001) + u"!");
  EXPECT_TRUE(s->units() == expected);
  // A string appended to itself, and a string of the same buffer appended after its end.
  AsString* twice = concat_strings(s, s);
  EXPECT_TRUE(twice->units() == expected + expected);
  AsString* more = concat_strings(twice, middle);
  EXPECT_TRUE(more->units() == expected + expected + expected.substr(0, 1001));
  EXPECT_TRUE(middle->units() == std::u16string_view(expected).substr(0, 1001));
  // Short results keep plain buffers.
  EXPECT_EQ(concat_strings(unit(u'a'), unit(u'b'))->shared_buffer, 0);
}

// A handed-over left operand grows in its own record only when concatenation made it and gave
// it to nobody else: an atom, a plain new string and an operand given back as a result get a new
// record and keep their text; strings sharing the buffer keep theirs while it grows past them.
TEST(StringBuilding, HandedOverStringsGrowInPlaceOnlyWhenFresh) {
  AsString* ab = concat_strings(unit(u'a'), unit(u'b'));
  AsString* given_back = concat_strings(empty_string(), concat_strings(unit(u'c'), unit(u'd')));
  struct Row {
    const char* what;
    AsString* left;
    bool in_place;
  };
  const Row rows[] = {
      {"fresh", ab, true},
      {"atom", intern_str("xy"), false},
      {"new string", new_string("pq"), false},
      {"given back", given_back, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::u16string before(row.left->units());
    AsString* r = append_handed_over(row.left, unit(u'!'));
    EXPECT_TRUE(r->units() == before + u"!");
    EXPECT_EQ(r == row.left, row.in_place);
    if (!row.in_place) {
      EXPECT_TRUE(row.left->units() == before);
    }
  }

  // A fresh string over a shared buffer: the shorter strings over it keep their text as it is
  // appended to, moved to a larger buffer and appended to again.
  std::u16string expected;
  AsString* s = empty_string();
  for (std::size_t i = 0; i < 40; ++i) {
    s = concat_strings(s, unit(letter(i)));
    expected.push_back(letter(i));
  }
  AsString* kept = concat_strings(s, unit(u'#'));  // fresh, but held here
  const std::u16string kept_text = expected + u"#";
  AsString* built = concat_strings(s, unit(u'-'));  // s no longer ends the buffer's text: a copy
  expected.push_back(u'-');
  for (std::size_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(append_handed_over(built, unit(letter(i))), built);
    expected.push_back(letter(i));
  }
  EXPECT_TRUE(built->units() == expected);
  EXPECT_TRUE(kept->units() == kept_text);
  EXPECT_TRUE(s->units() == std::u16string_view(expected).substr(0, 40));
  EXPECT_LE(shared_buffer_bytes(built), 2 * (2 * built->length));
}

// Collections free the dead strings of a buffer; the live ones keep it and its units.
TEST(StringBuilding, CollectionsKeepTheBufferOfLiveStrings) {
  static std::vector<AsString*> held;
  static const bool registered = [] {
    memory::register_root_callback([](memory::MarkStack& stack) {
      for (AsString* s : held) memory::mark_string(stack, s);
    });
    return true;
  }();
  (void)registered;
  std::u16string expected;
  AsString* s = empty_string();
  for (std::size_t i = 0; i < 5000; ++i) {
    s = concat_strings(s, unit(letter(i)));
    expected.push_back(letter(i));
    if (i == 100) held.push_back(s);
    if (i == 2000) {
      held.push_back(s);
      ASSERT_TRUE(memory::collect());
      s = held.back();
    }
  }
  held.push_back(s);
  ASSERT_TRUE(memory::collect());
  ASSERT_TRUE(memory::collect());
  EXPECT_TRUE(held[0]->units() == std::u16string_view(expected).substr(0, 101));
  EXPECT_TRUE(held[1]->units() == std::u16string_view(expected).substr(0, 2001));
  EXPECT_TRUE(held[2]->units() == expected);
  AsString* after = concat_strings(held[2], unit(u'z'));
  EXPECT_TRUE(after->units() == expected + u"z");
  held.clear();
  ASSERT_TRUE(memory::collect());
}

}  // namespace
}  // namespace orv::object
