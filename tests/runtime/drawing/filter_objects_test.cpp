/*
 * Checks script-side filter objects through their whole life: installed class tables, construction
 * from script arguments, conversion to the render records, and cloning. Most tests build an object
 * with made(), then either read its properties back as text or pass it to to_render_filter and
 * inspect the variant that comes out. Some write straight into an object's slots, to reach values
 * the constructor would have converted. Slot numbers follow the constructor order listed in
 * property_tables(), so a change of that order affects the raw slot writes too. The fixture
 * installs the drawing hooks before each test and clears shared hooks afterwards.
 */
#include "runtime/drawing/filter_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/harness.h"
#include "runtime/drawing/throwing_object.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::class_named;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::int_value;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::text;
using builtins::testing::throws_error;
using object::AsClass;
using object::AsObject;
using object::ErrorKind;

class FilterObjectsTest : public builtins::testing::BuiltinsTest {
 protected:
  // The base fixture is set up first and torn down last, so the drawing hooks are installed and
  // cleared while the base environment exists.
  void SetUp() override {
    BuiltinsTest::SetUp();
    install_drawing_hooks();
  }
  void TearDown() override {
    // The hook and the probes live outside the fixture object, so they are cleared by hand;
    // otherwise they would outlast this test.
    flash::flash_hooks().construct_filter = nullptr;
    flash::display_content_probes() = {};
    BuiltinsTest::TearDown();
  }
};

// Takes the class name without its package. The check is not fatal: if the constructor throws, the
// failure is recorded with the class name and the test goes on with whatever value came back.
Value made(std::string_view cls, const std::vector<Value>& args = {}) {
  const NativeResult r = construct(std::string("flash.filters::") + std::string(cls), args);
  EXPECT_EQ(r.threw, 0u) << cls;
  return r.value;
}

Value array_of(const std::vector<double>& v) {
  std::vector<Value> values;
  for (double d : v) values.push_back(num(d));
  return object::object_value(builtins::new_array(values.data(), values.size()));
}

// Reads the array payload without checking the type, so the value must be an object that really
// holds an Array.
const object::ElementsPayload& elements(Value v) { return object::as_object(v)->payload.array; }

// Joins the elements straight from the payload, without going through a script method; an empty
// Array gives an empty string.
std::string elements_text(Value v) {
  std::string out;
  for (std::uint64_t i = 0; i < elements(v).length; ++i) out += (i ? "," : "") + text(elements(v).data[i]);
  return out;
}

// Twenty entries in four rows of five, with the ones at indices 0, 6, 12 and 18.
const char* kIdentityText = "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0";

// The property tables: name, slot type and default, in constructor order.
struct Property {
  const char* name;
  // Compared twice in the table test: with the trait's own coercion and with the class's separate
  // list of slot kinds.
  abi::CoercionKind kind;
  const char* value;  // the default's text as a constructor without arguments leaves it
};
struct ClassTable {
  const char* cls;
  // The position in this list is the expected slot index, so the order matters as much as the
  // contents.
  std::vector<Property> properties;
};

using K = abi::CoercionKind;
// The rows must stand in the order of flash::filter_class_table(), because the test walks both by
// one index. The table is built on the first call and then shared.
const std::vector<ClassTable>& property_tables() {
  static const std::vector<ClassTable> t = {
      {"BlurFilter", {{"blurX", K::kNumber, "4"}, {"blurY", K::kNumber, "4"}, {"quality", K::kInt, "1"}}},
      {"GlowFilter",
       {{"color", K::kUint, "16711680"}, {"alpha", K::kNumber, "1"}, {"blurX", K::kNumber, "6"},
        {"blurY", K::kNumber, "6"}, {"strength", K::kNumber, "2"}, {"quality", K::kInt, "1"},
        {"inner", K::kBoolean, "false"}, {"knockout", K::kBoolean, "false"}}},
      {"DropShadowFilter",
       {{"distance", K::kNumber, "4"}, {"angle", K::kNumber, "45"}, {"color", K::kUint, "0"},
        {"alpha", K::kNumber, "1"}, {"blurX", K::kNumber, "4"}, {"blurY", K::kNumber, "4"},
        {"strength", K::kNumber, "1"}, {"quality", K::kInt, "1"}, {"inner", K::kBoolean, "false"},
        {"knockout", K::kBoolean, "false"}, {"hideObject", K::kBoolean, "false"}}},
      {"BevelFilter",
       {{"distance", K::kNumber, "4"}, {"angle", K::kNumber, "45"}, {"highlightColor", K::kUint, "16777215"},
        {"highlightAlpha", K::kNumber, "1"}, {"shadowColor", K::kUint, "0"}, {"shadowAlpha", K::kNumber, "1"},
        {"blurX", K::kNumber, "4"}, {"blurY", K::kNumber, "4"}, {"strength", K::kNumber, "1"},
        {"quality", K::kInt, "1"}, {"type", K::kString, "inner"}, {"knockout", K::kBoolean, "false"}}},
      {"ColorMatrixFilter", {{"matrix", K::kAny, kIdentityText}}},
  };
  return t;
}

TEST_F(FilterObjectsTest, InstalledTablesAndDefaults) {
  const std::vector<flash::FilterClass>& table = flash::filter_class_table();
  // Fatal on purpose: the loop indexes the expected table with the installed table's size.
  ASSERT_EQ(table.size(), property_tables().size());
  for (std::size_t c = 0; c < table.size(); ++c) {
    const ClassTable& want = property_tables()[c];
    SCOPED_TRACE(want.cls);
    const AsClass* cls = table[c].cls;
    EXPECT_EQ(cls->qualified_name, std::string("flash.filters::") + want.cls);
    EXPECT_EQ(cls->superclass, class_named("flash.filters::BitmapFilter"));
    const object::TraitTable& traits = cls->instance_traits;
    ASSERT_EQ(traits.slot_kinds.size(), want.properties.size());
    const Value f = made(want.cls);
    for (std::size_t k = 0; k < want.properties.size(); ++k) {
      const Property& p = want.properties[k];
      SCOPED_TRACE(p.name);
      // The kind is stored in two places, the slot list here and the trait below, and the two must
      // agree.
      EXPECT_EQ(traits.slot_kinds[k], static_cast<std::uint8_t>(p.kind));
      const object::Trait* t = object::trait_table_lookup(traits, object::intern_str(p.name),
                                                          object::NamespaceSelector::of(object::NS_PUBLIC));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->slot_index, k);
      EXPECT_EQ(t->coercion, p.kind);
      const NativeResult r = get(f, p.name);
      ASSERT_EQ(r.threw, 0u);
      const Value v = r.value;
      // The matrix slot, the one of kind kAny, holds an Array and is compared element by element;
      // the other properties are compared by their own text.
      EXPECT_EQ(p.kind == K::kAny ? elements_text(v) : text(v), p.value);
    }
  }
  // The string and the matrix are new for each object.
  const Value b1 = made("BevelFilter"), b2 = made("BevelFilter");
  // Both texts are "inner", so the inequality shows that the two values are different objects, not
  // different strings.
  EXPECT_NE(get(b1, "type").value, get(b2, "type").value);
  EXPECT_NE(get(made("ColorMatrixFilter"), "matrix").value, get(made("ColorMatrixFilter"), "matrix").value);
  // A uint default of 2^31 or more is a Number.
  const Value glow = made("GlowFilter", {num(4294967295.0)});
  EXPECT_TRUE(abi::is_double(get(glow, "color").value));
  EXPECT_EQ(text(get(glow, "color").value), "4294967295");
  EXPECT_EQ(text(get(builtins::testing::class_object("flash.filters::BitmapFilterQuality"), "HIGH").value), "3");
  EXPECT_EQ(text(get(builtins::testing::class_object("flash.filters::BitmapFilterType"), "OUTER").value), "outer");
}

using testing::throwing_object;

TEST_F(FilterObjectsTest, ConstructorConvertsBySlotType) {
  // Every argument needs or tests a conversion to its slot's type: the hexadecimal string gives
  // 65280, 2.9 in the int slot is cut to 2, the Number 1 becomes true and null becomes false.
  const Value glow = made("GlowFilter", {str("0x00FF00"), str("0.5"), int_value(3), num(4), num(5), num(2.9),
                                         num(1), abi::kNull});
  EXPECT_EQ(text(get(glow, "color").value), "65280");
  EXPECT_EQ(text(get(glow, "alpha").value), "0.5");
  EXPECT_EQ(text(get(glow, "quality").value), "2");
  EXPECT_EQ(text(get(glow, "inner").value), "true");
  EXPECT_EQ(text(get(glow, "knockout").value), "false");
  // The eleventh argument is the type. Null stays null in a String slot: it becomes neither the
  // text "null" nor the default "inner".
  EXPECT_TRUE(abi::is_null(get(made("BevelFilter", {num(1), num(2), num(3), num(4), num(5), num(6), num(7), num(8),
                                                    num(9), num(10), abi::kNull}),
                               "type")
                               .value));
  // A throwing argument leaves the earlier slots written and the later ones at their defaults.
  const NativeResult r = construct("flash.filters::BlurFilter", {num(9), throwing_object(), num(7)});
  EXPECT_TRUE(throws_error(r, ErrorKind::kType, "no conversion"));
  EXPECT_EQ(text(get(r.value, "blurX").value), "9");
  EXPECT_EQ(text(get(r.value, "blurY").value), "4");
  EXPECT_EQ(text(get(r.value, "quality").value), "1");
  // The matrix through number_array: null gives a new identity, [] a new empty Array.
  EXPECT_EQ(elements_text(get(made("ColorMatrixFilter", {abi::kNull}), "matrix").value), kIdentityText);
  const Value empty = array_of({});
  const Value m = get(made("ColorMatrixFilter", {empty}), "matrix").value;
  // The slot holds an Array of its own even for an empty argument, so changing the caller's Array
  // later does not touch the filter.
  EXPECT_NE(m, empty);
  EXPECT_EQ(elements(m).length, 0u);
  const Value given = array_of({1, 2, 3});
  const Value m2 = get(made("ColorMatrixFilter", {given}), "matrix").value;
  EXPECT_NE(m2, given);
  // The constructor copies the three entries without filling up to twenty; completing the matrix
  // is left to the conversion to a render filter.
  EXPECT_EQ(elements_text(m2), "1,2,3");
}

std::optional<RenderFilter> convert(std::string_view cls, const std::vector<Value>& args) {
  return to_render_filter(made(cls, args));
}

TEST_F(FilterObjectsTest, RenderFilterConversionTable) {
  const Value u = abi::kUndefined;
  // Returns the packed colour, with alpha in the top byte and 0x123456 below it.
  auto glow_alpha = [&](double a) { return std::get<RenderShadow>(*convert("GlowFilter", {num(0x123456), num(a)})).color; };
  // 0.5 * 255 = 127.5, which rounds up to 128, or 0x80. The next two lines show alpha limited to
  // 0..1 before it is packed.
  EXPECT_EQ(glow_alpha(0.5), 0x80123456u);
  EXPECT_EQ(glow_alpha(2), 0xFF123456u);
  EXPECT_EQ(glow_alpha(-1), 0x00123456u);
  // Rounded half up from the product with 255: 0.5 / 255 gives exactly 0.5, the double below it
  // just under 0.5.
  for (const auto& [alpha, byte] : std::vector<std::pair<double, std::uint32_t>>{
           {0.5 / 255, 1}, {std::nextafter(0.5 / 255, 0.0), 0}, {1.5 / 255, 2}, {2.5 / 255, 3},
           {254.5 / 255, 255}, {std::nextafter(254.5 / 255, 0.0), 254}, {std::nan(""), 0}, {1e-300, 0}}) {
    // Neighbouring doubles fall on either side of a step: 254.5 / 255 gives 255 and the double
    // just below it 254. NaN gives 0.
    EXPECT_EQ(glow_alpha(alpha) >> 24, byte) << alpha;
  }
  // The quality slot is int-typed; a raw Number in it is truncated by the conversion itself.
  auto blur_quality = [&](double q) {
    const Value f = made("BlurFilter");
    // Slot 2 is the quality. Writing it directly bypasses the constructor, which would already
    // have turned the Number into an int.
    object::as_object(f)->slots[2] = num(q);
    return std::get<RenderBlur>(*to_render_filter(f)).q;
  };
  // The fraction is dropped first, then the value is limited to 0..15: 0.9 gives 0, 3.7 gives 3,
  // 100 gives 15, and -2 and NaN give 0.
  EXPECT_EQ(blur_quality(0.9), 0u);
  EXPECT_EQ(blur_quality(3.7), 3u);
  EXPECT_EQ(blur_quality(100), 15u);
  EXPECT_EQ(blur_quality(-2), 0u);
  EXPECT_EQ(blur_quality(std::nan("")), 0u);
  EXPECT_EQ(std::get<RenderBlur>(*convert("BlurFilter", {num(1), num(2), num(3.7)})).q, 3u);
  const RenderShadow down = std::get<RenderShadow>(*convert("DropShadowFilter", {num(10), num(90)}));
  // The angle is in degrees. At 90 the cosine is not exactly zero in floating point, so dx gets a
  // tolerance, while 10 * sin comes out as exactly 10.
  EXPECT_NEAR(down.dx, 0, 1e-9);
  EXPECT_EQ(down.dy, 10);
  const RenderShadow right = std::get<RenderShadow>(*convert("DropShadowFilter", {num(10), num(0)}));
  EXPECT_EQ(right.dx, 10);
  EXPECT_EQ(right.dy, 0);
  EXPECT_TRUE(right.composite);
  // The default colour 0 with the default alpha 1 packs to opaque black.
  EXPECT_EQ(right.color, 0xFF000000u);
  const RenderShadow hidden = std::get<RenderShadow>(
      *convert("DropShadowFilter", {u, u, u, u, u, u, u, u, u, u, abi::kTrue}));
  // hideObject, the last argument, turns compositing off: only the shadow is wanted, without the
  // object over it.
  EXPECT_FALSE(hidden.composite);
  // A glow converts to the same record as a drop shadow, with no offset.
  const RenderShadow glow = std::get<RenderShadow>(*convert("GlowFilter", {}));
  EXPECT_TRUE(glow.composite);
  EXPECT_EQ(glow.color, 0xFFFF0000u);
  EXPECT_EQ(glow.bx, 6);
  EXPECT_EQ(glow.strength, 2);
  EXPECT_EQ(glow.q, 1u);
  EXPECT_EQ(glow.dx, 0);
  // The names are case-sensitive. "FULL" does not match "full" and gets 1, the same kind as
  // "inner".
  for (const auto& [type, kind] : std::vector<std::pair<const char*, int>>{{"full", 2}, {"outer", 0}, {"inner", 1}, {"FULL", 1}}) {
    std::vector<Value> args(12, u);
    // Index 10 is the type; the other eleven arguments are passed as undefined.
    args[10] = str(type);
    EXPECT_EQ(std::get<RenderBevel>(*convert("BevelFilter", args)).kind, kind) << type;
  }
  const RenderBevel bevel = std::get<RenderBevel>(*convert("BevelFilter", {}));
  EXPECT_EQ(bevel.hi, 0xFFFFFFFFu);
  EXPECT_EQ(bevel.sh, 0xFF000000u);
  // 0.7853981633974483 is 45 degrees in radians, so the default distance of 4 gives about 2.828.
  EXPECT_NEAR(bevel.dx, 4 * std::cos(0.7853981633974483), 1e-12);
  // Five entries replace the first five; the diagonal beyond keeps its ones.
  const RenderMatrix five = std::get<RenderMatrix>(*convert("ColorMatrixFilter", {array_of({0.5, 2, 3, 4, 5})}));
  // The render matrix holds floats, hence the float literals; 0.5 is exact in both types.
  EXPECT_EQ(five.m[0], 0.5f);
  EXPECT_EQ(five.m[4], 5.0f);
  EXPECT_EQ(five.m[5], 0.0f);
  EXPECT_EQ(five.m[6], 1.0f);
  EXPECT_EQ(five.m[12], 1.0f);
  EXPECT_EQ(five.m[18], 1.0f);
  // An empty Array replaces nothing, so the identity remains whole.
  const RenderMatrix none = std::get<RenderMatrix>(*convert("ColorMatrixFilter", {array_of({})}));
  EXPECT_EQ(none.m[0], 1.0f);
  EXPECT_EQ(none.m[1], 0.0f);
  std::vector<double> many(25, 0.1);
  const RenderMatrix cut = std::get<RenderMatrix>(*convert("ColorMatrixFilter", {array_of(many)}));
  // Index 19 is the last of the matrix's twenty entries; the five surplus entries of the 25 given
  // are ignored.
  EXPECT_EQ(cut.m[19], 0.1f);
  // No filter: primitives, plain objects and the base class alone.
  EXPECT_EQ(render_filter_kind(to_render_filter(num(1))), kNoFilter);
  EXPECT_EQ(render_filter_kind(to_render_filter(construct("Object").value)), kNoFilter);
  EXPECT_EQ(render_filter_kind(to_render_filter(construct("flash.filters::BitmapFilter").value)), kNoFilter);
  // Bevel's number here is 2 although its place in the class table is 3, because glow and drop
  // shadow share one kind of record. The two numberings must not be mixed.
  EXPECT_EQ(render_filter_kind(convert("BevelFilter", {})), 2);
}

// BlurFilter, GlowFilter, DropShadowFilter and BevelFilter objects whose slots hold plain values
// convert without a call; the result is the full conversion's for every slot form, plain or not
// (a String, undefined, a Number in a Boolean slot and a Boolean in a Number slot take the full
// path).
TEST_F(FilterObjectsTest, PlainSlotsConvertAsTheFullConversion) {
  // The inline path finds the four classes by their place in the table.
  const auto& table = flash::filter_class_table();
  // Fatal, as the loop below reads the first four rows.
  ASSERT_GE(table.size(), 4u);
  const char* in_order[] = {"BlurFilter", "GlowFilter", "DropShadowFilter", "BevelFilter"};
  for (int i = 0; i < 4; ++i) {
    // The kind has to equal the row's position; reordering the table without the kinds would send
    // an object to the wrong conversion.
    EXPECT_EQ(table[i].kind, i);
    EXPECT_EQ(table[i].cls, object::as_object(made(in_order[i]))->cls) << in_order[i];
  }
  const Value u = abi::kUndefined;
  // Eighteen values, plain and not: fractions, negatives, NaN, a Number wider than 32 bits, ints,
  // Booleans, undefined and strings, among them the wrongly cased "fulL".
  const Value forms[] = {num(0),   num(3.7),     num(-2),          num(100),         num(std::nan("")),
                         num(0.5), num(0x1FF123456), num(-1),      abi::box_int(7),  abi::box_int(-5),
                         abi::box_int(0x33FF00), abi::kTrue,      abi::kFalse,      u,                str("4"),
                         str("full"), str("outer"), str("fulL")};
  const std::pair<const char*, std::uint64_t> classes[] = {
      {"BlurFilter", 3}, {"GlowFilter", 8}, {"DropShadowFilter", 11}, {"BevelFilter", 12}};
  for (const auto& [cls, slots] : classes) {
    for (std::uint64_t k = 0; k < slots; ++k) {
      for (const Value form : forms) {
        // A new object for each value, so one slot at a time differs from the defaults and a
        // mismatch points to that slot. With 34 slots and 18 values this makes 612 comparisons.
        const Value f = made(cls);
        object::as_object(f)->slots[k] = form;
        // The first call may take the short path, the second is the full conversion it must agree
        // with. Both have to yield a filter before either is unpacked.
        const std::optional<RenderFilter> inline_path = to_render_filter(f), full = convert_render_filter(f);
        ASSERT_TRUE(inline_path && full);
        if (const auto* b = std::get_if<RenderBlur>(&*inline_path)) {
          const RenderBlur& e = std::get<RenderBlur>(*full);
          // Doubles are compared by their bits: NaN is unequal to itself under ==, which would
          // fail a correct result, and == would also let 0 and -0 pass as the same.
          EXPECT_TRUE(std::memcmp(&b->bx, &e.bx, 8) == 0 && std::memcmp(&b->by, &e.by, 8) == 0 && b->q == e.q)
              << cls << " slot " << k;
        } else if (const auto* b = std::get_if<RenderBevel>(&*inline_path)) {
          const RenderBevel& e = std::get<RenderBevel>(*full);
          EXPECT_TRUE(b->hi == e.hi && b->sh == e.sh && std::memcmp(&b->bx, &e.bx, 8) == 0 &&
                      std::memcmp(&b->by, &e.by, 8) == 0 && std::memcmp(&b->strength, &e.strength, 8) == 0 &&
                      b->q == e.q && b->kind == e.kind && b->knockout == e.knockout &&
                      std::memcmp(&b->dx, &e.dx, 8) == 0 && std::memcmp(&b->dy, &e.dy, 8) == 0)
              << cls << " slot " << k;
        } else {
          // Glow and drop shadow objects end up here. std::get throws if the record is of another
          // kind, so a wrong variant cannot pass unnoticed.
          const RenderShadow& g = std::get<RenderShadow>(*inline_path);
          const RenderShadow& e = std::get<RenderShadow>(*full);
          EXPECT_TRUE(g.color == e.color && std::memcmp(&g.bx, &e.bx, 8) == 0 && std::memcmp(&g.by, &e.by, 8) == 0 &&
                      std::memcmp(&g.strength, &e.strength, 8) == 0 && g.q == e.q && g.inner == e.inner &&
                      g.knockout == e.knockout && g.composite == e.composite && std::memcmp(&g.dx, &e.dx, 8) == 0 &&
                      std::memcmp(&g.dy, &e.dy, 8) == 0)
              << cls << " slot " << k;
        }
      }
    }
  }
  // Worked by hand: a Number colour is cut to its low 24 bits, an int quality clamped.
  const Value glow = made("GlowFilter");
  object::as_object(glow)->slots[0] = num(0x1FF123456);
  object::as_object(glow)->slots[5] = abi::box_int(-5);
  const RenderShadow g = std::get<RenderShadow>(*to_render_filter(glow));
  // 0x1FF123456 keeps 0x123456, and the top byte comes from the default alpha of 1, not from the
  // FF in the Number.
  EXPECT_EQ(g.color, 0xFF123456u);
  EXPECT_EQ(g.q, 0u);
}

TEST_F(FilterObjectsTest, ThrowingSlotsConvertToZero) {
  const Value blur = made("BlurFilter");
  AsObject* o = object::as_object(blur);
  const Value bad = throwing_object();
  o->slots[0] = bad;
  const RenderBlur b = std::get<RenderBlur>(*to_render_filter(blur));
  // The slot that throws counts as 0, while blurY still converts to its default 4: one bad slot
  // does not abandon the filter.
  EXPECT_EQ(b.bx, 0);
  EXPECT_EQ(b.by, 4);
  // The conversion has to swallow the exception; left pending, it would surface in later code that
  // has nothing to do with filters.
  EXPECT_FALSE(object::exception_pending());
  const Value bevel = made("BevelFilter");
  object::as_object(bevel)->slots[10] = bad;
  // Slot 10 is the type, which falls back to kind 1 when it throws. Slot 3 is the highlight alpha:
  // as 0 it leaves the white highlight with a zero top byte, 0x00FFFFFF.
  object::as_object(bevel)->slots[3] = bad;
  const RenderBevel v = std::get<RenderBevel>(*to_render_filter(bevel));
  EXPECT_EQ(v.kind, 1);
  EXPECT_EQ(v.hi, 0x00FFFFFFu);
  EXPECT_FALSE(object::exception_pending());
  // A matrix element whose valueOf throws counts as 0.
  const Value m = made("ColorMatrixFilter", {array_of({2, 2})});
  // The element is replaced after construction, so the throw happens while converting to a render
  // filter and not in the constructor.
  object::as_object(object::as_object(m)->slots[0])->payload.array.data[1] = bad;
  const RenderMatrix rm = std::get<RenderMatrix>(*to_render_filter(m));
  EXPECT_EQ(rm.m[0], 2.0f);
  EXPECT_EQ(rm.m[1], 0.0f);
  EXPECT_FALSE(object::exception_pending());
}

// A class the game's code defines: made the way the runtime makes classes of the game's block.
AsClass* game_subclass(std::string_view name, std::string_view super) {
  // The parent must already be registered, since it is looked up by name. The new class goes in as
  // "game::" plus the name, for example "game::ShinyGlow".
  AsClass* base = class_named(super);
  AsClass* cls = object::new_class(object::intern_str(name), std::string("game::") + std::string(name), base);
  cls->has_class_index = true;
  object::register_class(cls->qualified_name, cls);
  object::make_class_object(cls);
  return cls;
}

TEST_F(FilterObjectsTest, CloningKeepsTheClassAndTheValues) {
  AsClass* sub = game_subclass("ShinyGlow", "flash.filters::GlowFilter");
  // All eight values differ from the defaults, so a property the clone failed to copy would show
  // up as its default.
  const std::vector<Value> args = {num(0x00FF00), num(0.25), num(3), num(4), num(5), num(2), abi::kTrue, abi::kTrue};
  const NativeResult made_sub = object::construct_class(sub, args.data(), args.size());
  ASSERT_EQ(made_sub.threw, 0u);
  const NativeResult c = call(made_sub.value, "clone");
  ASSERT_EQ(c.threw, 0u);
  ASSERT_NE(c.value, made_sub.value);
  // The clone must be of the subclass itself, not of the GlowFilter it derives from.
  EXPECT_EQ(object::as_object(c.value)->cls, sub);
  for (const char* p : {"color", "alpha", "blurX", "blurY", "strength", "quality", "inner", "knockout"}) {
    EXPECT_EQ(text(get(c.value, p).value), text(get(made_sub.value, p).value)) << p;
  }
  EXPECT_EQ(text(get(c.value, "alpha").value), "0.25");
  // A subclass of BitmapFilter alone is no filter.
  AsClass* other = game_subclass("NotAFilter", "flash.filters::BitmapFilter");
  // Deriving from BitmapFilter gives the object a clone method, but no concrete filter class
  // stands behind it, so the call throws a TypeError.
  const NativeResult o = object::construct_class(other, nullptr, 0);
  EXPECT_TRUE(throws_error(call(o.value, "clone"), ErrorKind::kType, "Error #1034: not a filter"));
  // The matrix of a clone is its own Array; a matrix slot holding no Array clones to the identity.
  const Value cm = made("ColorMatrixFilter", {array_of({})});
  const Value cloned = call(cm, "clone").value;
  EXPECT_NE(get(cloned, "matrix").value, get(cm, "matrix").value);
  // An empty matrix is a real value and stays empty in the clone; the identity is used only when
  // the slot holds no Array, as below.
  EXPECT_EQ(elements(get(cloned, "matrix").value).length, 0u);
  object::as_object(cm)->slots[0] = num(3);
  EXPECT_EQ(elements_text(get(call(cm, "clone").value, "matrix").value), kIdentityText);
}

TEST_F(FilterObjectsTest, CloneListSkipsNullsAndStopsAtTheFirstThrow) {
  const Value blur = made("BlurFilter", {num(8)});
  const std::vector<Value> list = {abi::kNull, blur, abi::kUndefined};
  // Null and undefined are left out rather than copied, so the result can be shorter than the
  // input: one entry from three here.
  const Result<std::vector<Value>> cloned = clone_filter_list(list.data(), list.size());
  ASSERT_TRUE(cloned.has_value());
  ASSERT_EQ(cloned->size(), 1u);
  EXPECT_NE((*cloned)[0], blur);
  EXPECT_EQ(text(get((*cloned)[0], "blurX").value), "8");
  // Any other value's own clone is called; one that throws drops the list.
  AsClass* cls = builtins::define_class("test", "Clonable", object::builtin_classes().object);
  builtins::define_method(cls->instance_traits, "clone", [](Value, const Value*, std::uint64_t) -> NativeResult {
    // The result of a foreign clone is taken as it comes; 42 goes into the list although it is no
    // filter.
    return object::native_value(int_value(42));
  });
  AsClass* bad = builtins::define_class("test", "BadClone", object::builtin_classes().object);
  builtins::define_method(bad->instance_traits, "clone", [](Value, const Value*, std::uint64_t) -> NativeResult {
    // The native method first sets the error and then reports it through its result.
    object::throw_error(ErrorKind::kType, "cannot clone");
    return object::native_threw();
  });
  const std::vector<Value> mixed = {object::construct_class(cls, nullptr, 0).value, blur};
  const Result<std::vector<Value>> m = clone_filter_list(mixed.data(), mixed.size());
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(text((*m)[0]), "42");
  // The throwing object stands between two good ones, so a clone already made is dropped along
  // with the rest of the list.
  const std::vector<Value> failing = {blur, object::construct_class(bad, nullptr, 0).value, blur};
  const Result<std::vector<Value>> f = clone_filter_list(failing.data(), failing.size());
  EXPECT_FALSE(f.has_value());
  // The failed Result leaves the exception pending. A hand-made "threw" result is passed so that
  // the helper can check the pending error's type and message.
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kType, "cannot clone"));
}

}  // namespace
}  // namespace orv::drawing
