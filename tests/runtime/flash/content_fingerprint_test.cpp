/*
 * Hashes display objects and checks that the result moves when their content moves, stays equal
 * when it does not, and is built from a fixed order of words. Fake probes answer for bitmaps,
 * drawings and text fields out of globals, so a test alters content by raising a counter. SetUp
 * installs the probes and zeroes the counters, print() runs a new hasher over one object and
 * returns both halves, and TearDown empties the shared probe and hook tables again.
 */
#include "runtime/flash/content_fingerprint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "player_fixture.h"
#include "runtime/object/error_kind.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/object/props.h"

namespace orv::flash {
namespace {

using testing::PlayerTest;

// The owners' state behind the fake probes: BitmapData 1 is live, Graphics 2 is a drawing.
std::uint64_t g_bitmap_version = 0;
std::uint64_t g_graphics_version = 0;
std::uint64_t g_text_stamp = 0;
int g_flushes = 0;

std::optional<BitmapPrint> fake_bitmap_print(Value v) {
  // A value other than the boxed int 1 gives no print, which is how the last test reaches the path
  // for a value that is not a live BitmapData.
  if (v != abi::box_int(1)) return std::nullopt;
  BitmapPrint p;
  p.version = g_bitmap_version;
  p.width = 4;
  p.height = 2;
  return p;
}
std::optional<GraphicsPrint> fake_graphics_print(Value v) {
  if (v != abi::box_int(2)) return std::nullopt;
  GraphicsPrint p;
  p.version = g_graphics_version;
  p.command_count = 3;
  return p;
}
std::optional<TextFieldPrint> fake_text_print(const DisplayNode&) {
  TextFieldPrint p;
  p.change_stamp = g_text_stamp;
  return p;
}

class ContentFingerprintTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    DisplayContentProbes& p = display_content_probes();
    p.bitmap_print = &fake_bitmap_print;
    p.graphics_print = &fake_graphics_print;
    p.text_field_print = &fake_text_print;
    frame_hooks().flush_pixel_ops = [] { ++g_flushes; };
    g_bitmap_version = g_graphics_version = g_text_stamp = 0;
    g_flushes = 0;
  }
  void TearDown() override {
    display_content_probes() = {};
    frame_hooks() = {};
    PlayerTest::TearDown();
  }
  static std::pair<std::uint64_t, std::uint64_t> print(const AsObject* o) {
    // A new hasher for each call gives two prints the same starting state, so they differ only
    // through the content hashed.
    FingerprintHasher h;
    hash_display_content(o, h);
    return {h.a, h.b};
  }
};

TEST_F(ContentFingerprintTest, EachChangeOfContentChangesTheFingerprint) {
  AsObject* bitmap = shape();
  DisplayNode& bn = display_node_of(bitmap);
  bn.kind = kKindBitmap;
  bn.bitmap.bitmap_data = abi::box_int(1);
  AsObject* drawn = sprite();
  DisplayNode& dn = display_node_of(drawn);
  dn.graphics = abi::box_int(2);
  AsObject* field = shape();
  display_node_of(field).kind = kKindTextField;

  struct Change {
    const char* what;
    AsObject* object;
    std::function<void()> apply;
  };
  // The changes pile up: a later row on the same object starts from what the earlier row left, so
  // each print is compared with the one taken just before its own change.
  const Change changes[] = {
      {"BitmapData version", bitmap, [] { ++g_bitmap_version; }},
      {"smoothing", bitmap, [&] { bn.bitmap.smoothing = true; }},
      {"Graphics command version", drawn, [] { ++g_graphics_version; }},
      {"text-field change stamp", field, [] { ++g_text_stamp; }},
      {"opaqueBackground", drawn, [&] { dn.opaque_background = abi::box_int(0x112233); }},
  };
  for (const Change& c : changes) {
    const auto before = print(c.object);
    // Hashing twice must agree, or an unchanged object would look changed.
    EXPECT_EQ(print(c.object), before) << c.what << ": unchanged";
    c.apply();
    EXPECT_NE(print(c.object), before) << c.what;
  }
  EXPECT_GT(g_flushes, 0);  // deferred pixel work is done before a BitmapData is read

  // The colour as a word: an int's 32 bits, a Number cut toward zero.
  AsObject* a = sprite();
  AsObject* b = sprite();
  // The 32 bits of int -1 are 0xFFFFFFFF, which is 4294967295, so the Number below gives the same
  // word.
  display_node_of(a).opaque_background = abi::box_int(-1);
  display_node_of(b).opaque_background = abi::box_number(4294967295.0);
  EXPECT_EQ(print(a), print(b));
  // Cut toward zero this is -1, and sign extension also sets the upper 32 bits, which the int -1
  // in the other sprite leaves clear.
  display_node_of(b).opaque_background = abi::box_number(-1.75);
  EXPECT_NE(print(a), print(b));  // sign-extended inside the 32-bit range
  display_node_of(a).opaque_background = abi::box_number(0x112233);
  display_node_of(b).opaque_background = abi::box_number(0x112233 + 0.9);
  EXPECT_EQ(print(a), print(b));
}

TEST_F(ContentFingerprintTest, ThrowingBackgroundHashesAsColourZero) {
  const Value obj = builtins::testing::construct("Object").value;
  object::set_dynamic_property(object::as_object(obj), atom("valueOf"), listener(0, [](Value) {
                                 object::throw_error(object::ErrorKind::kError, "boom");
                                 return object::native_threw();
                               }));
  // Converting this background to a number runs the throwing valueOf, so the hash has to go on
  // without a colour and also take back the exception.
  AsObject* throwing = sprite();
  AsObject* zero = sprite();
  display_node_of(throwing).opaque_background = obj;
  display_node_of(zero).opaque_background = abi::box_int(0);
  EXPECT_EQ(print(throwing), print(zero));
  EXPECT_FALSE(object::exception_pending());
}

// The words of a Bitmap node of a live BitmapData, written out in order by hand.
TEST_F(ContentFingerprintTest, BitmapWordsInOrder) {
  g_bitmap_version = 5;
  AsObject* bitmap = shape();
  DisplayNode& bn = display_node_of(bitmap);
  bn.kind = kKindBitmap;
  bn.bitmap.bitmap_data = abi::box_int(1);
  FingerprintHasher want;
  // The 5 is the version set above, and the next word packs the width over the height: 4 in the
  // upper 32 bits and 2 in the lower give 17179869186. Moving, adding or dropping a word changes
  // the hash, so this list must follow the order in which the content is written.
  for (const std::uint64_t w : {std::uint64_t{8}, std::uint64_t{11}, std::uint64_t{0}, abi::box_int(1), std::uint64_t{0},
                                std::uint64_t{5}, (std::uint64_t{4} << 32) | 2, std::uint64_t{0}, std::uint64_t{0},
                                std::uint64_t{0}, std::uint64_t{15}, std::uint64_t{16}, std::uint64_t{14}}) {
    want.write(w);
  }
  EXPECT_EQ(print(bitmap), std::make_pair(want.a, want.b));
  FingerprintHasher other;
  // The bitmap probe knows no value 3, so just the value and one closing word are hashed, without
  // version or size.
  hash_bitmap_value(abi::box_int(3), other);
  FingerprintHasher other_want;
  other_want.write(abi::box_int(3));
  other_want.write(17);
  EXPECT_EQ(other.a, other_want.a);
}

}  // namespace
}  // namespace orv::flash
