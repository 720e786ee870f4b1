/*
 * Tests the script ByteArray class by calling its methods and properties through the runtime, then
 * comparing the results with the native buffer behind the object. The fixture's make() creates an
 * array, data() reaches its bytes and position directly, and hex() prints the bytes for comparison
 * with table rows. Position is the state that links the calls: writes and reads advance it, so
 * tests rewind it before reading back what they wrote. Many cases also check what a failed call
 * leaves behind in bytes and position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/builtins/builtin_args.h"
#include "runtime/builtins/bytearray.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/utf8_decode.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins::testing {
namespace {

using object::ByteArrayData;

// data() goes around the script properties, so a test can see the buffer even after a call that
// threw, and can plant bytes and positions directly.
class ByteArrayTest : public BuiltinsTest {
 protected:
  // Only bit 0 of threw is tested, here and throughout these tests.
  Value make() {
    const NativeResult r = construct("flash.utils::ByteArray");
    EXPECT_EQ(r.threw & 1, 0u);
    return r.value;
  }
  static ByteArrayData& data(Value v) { return *object::as_object(v)->payload.byte_array.data; }
  // Two upper-case digits per byte with single spaces between, so {1, 255} reads "01 FF". The
  // buffer has room for the two digits and the terminator.
  static std::string hex(Value v) {
    std::string out;
    char buf[4];
    for (const std::uint8_t b : data(v).bytes) {
      std::snprintf(buf, sizeof buf, "%02X", b);
      out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
  }
  // A failed ASSERT here leaves only set(), not the calling test, which carries on with the
  // property unchanged.
  static void set(Value v, std::string_view name, Value x) {
    ASSERT_TRUE(object::set_property(v, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), x,
                                     nullptr, false));
  }
};

TEST_F(ByteArrayTest, FreshState) {
  const Value b = make();
  EXPECT_TRUE(gives_text(get(b, "length"), "0"));
  EXPECT_TRUE(gives_text(get(b, "position"), "0"));
  EXPECT_TRUE(gives_text(get(b, "endian"), "bigEndian"));
  EXPECT_TRUE(gives_text(get(b, "objectEncoding"), "3"));
  EXPECT_TRUE(throws_error(call(b, "readByte"), ErrorKind::kEof, "Error #2030: End of file was encountered."));
  EXPECT_EQ(data(b).open_file, nullptr);
}

// Every write in both byte orders, then the reads of the same bytes.
TEST_F(ByteArrayTest, WritesAndReadsInBothOrders) {
  struct Row {
    const char* write;
    Arg value;
    const char* big;
    const char* little;
    std::vector<std::pair<const char*, const char*>> reads;  // method, text (same in both orders)
  };
  // Narrow writes keep the low bits: 300 is 0x12C, so writeByte stores 2C and reads back 44.
  // Fractions are cut toward zero, so -2.5 is stored as -2. In writeUTF the two-byte length prefix
  // follows the byte order while the text bytes after it do not.
  const std::vector<Row> rows = {
      {"writeBoolean", B(true), "01", "01", {{"readBoolean", "true"}}},
      {"writeByte", I(300), "2C", "2C", {{"readByte", "44"}}},
      {"writeByte", I(-1), "FF", "FF", {{"readByte", "-1"}, {"readUnsignedByte", "255"}}},
      {"writeShort", I(65535), "FF FF", "FF FF", {{"readShort", "-1"}, {"readUnsignedShort", "65535"}}},
      {"writeShort", I(0x1234), "12 34", "34 12", {{"readShort", "4660"}}},
      {"writeInt", I(1), "00 00 00 01", "01 00 00 00", {{"readInt", "1"}}},
      {"writeUnsignedInt", N(4294967295.0), "FF FF FF FF", "FF FF FF FF",
       {{"readUnsignedInt", "4294967295"}, {"readInt", "-1"}}},
      {"writeInt", N(-2.5), "FF FF FF FE", "FE FF FF FF", {{"readInt", "-2"}}},
      {"writeFloat", N(1.5), "3F C0 00 00", "00 00 C0 3F", {{"readFloat", "1.5"}}},
      {"writeDouble", N(-2.0), "C0 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 C0", {{"readDouble", "-2"}}},
      {"writeUTF", S("abc"), "00 03 61 62 63", "03 00 61 62 63", {{"readUTF", "abc"}}},
      {"writeUTFBytes", S("h\xC3\xA9"), "68 C3 A9", "68 C3 A9", {{"readUTFBytes", "h\xC3\xA9"}}},
      {"writeMultiByte", S("ok"), "6F 6B", "6F 6B", {{"readMultiByte", "ok"}}},
  };
  for (const Row& r : rows) {
    for (const bool little : {false, true}) {
      SCOPED_TRACE(std::string(r.write) + (little ? " little" : " big"));
      const Value b = make();
      // The big-endian pass sets nothing, so it also relies on big being the default.
      if (little) set(b, "endian", str("littleEndian"));
      std::vector<Value> args = {make_value(r.value)};
      // This method takes the name of a character set as a second argument.
      if (std::string_view(r.write) == "writeMultiByte") args.push_back(str("utf-8"));
      ASSERT_EQ(call_with(b, r.write, args).threw & 1, 0u);
      EXPECT_EQ(hex(b), little ? r.little : r.big);
      for (const auto& [method, expected] : r.reads) {
        set(b, "position", int_value(0));
        std::vector<Value> read_args;
        // These two reads need a byte count, since the buffer holds no length for them; the whole
        // buffer is asked for.
        if (std::string_view(method) == "readUTFBytes" || std::string_view(method) == "readMultiByte") {
          read_args.push_back(int_value(static_cast<std::int32_t>(data(b).bytes.size())));
        }
        EXPECT_TRUE(gives_text(call_with(b, method, read_args), expected)) << method;
        // Each read must use up exactly the bytes that the write produced.
        EXPECT_EQ(data(b).position, data(b).bytes.size()) << method;
      }
    }
  }
}

TEST_F(ByteArrayTest, EndianTextAndPositionRules) {
  const Value b = make();
  set(b, "endian", str("littleEndian"));
  EXPECT_TRUE(gives_text(get(b, "endian"), "littleEndian"));
  set(b, "endian", str("LittleEndian"));
  // The name is matched by exact case, and an unknown one selects big-endian rather than keeping
  // the current order.
  EXPECT_TRUE(gives_text(get(b, "endian"), "bigEndian"));

  set(b, "position", int_value(10));
  // A position beyond the end is allowed, and the bytes available are then 0, not negative.
  EXPECT_TRUE(gives_text(get(b, "bytesAvailable"), "0"));
  ASSERT_EQ(call(b, "writeByte", {int_value(7)}).threw & 1, 0u);
  // Writing at position 10 of an empty buffer fills the gap with ten zeros before the 07.
  EXPECT_EQ(hex(b), "00 00 00 00 00 00 00 00 00 00 07");

  const Value c = make();
  ASSERT_EQ(call(c, "writeInt", {int_value(0)}).threw & 1, 0u);
  ASSERT_EQ(call(c, "writeByte", {int_value(0)}).threw & 1, 0u);
  set(c, "position", int_value(4));
  set(c, "length", int_value(2));
  // The buffer held five bytes with the position at 4; cutting the length to 2 pulls the position
  // back to the new end.
  EXPECT_TRUE(gives_text(get(c, "position"), "2"));
  // A read past the end moves nothing.
  set(c, "position", int_value(1));
  // From position 1 of two bytes only one is left, too few for a short.
  EXPECT_TRUE(throws_error(call(c, "readShort"), ErrorKind::kEof, "Error #2030: End of file was encountered."));
  EXPECT_TRUE(gives_text(get(c, "position"), "1"));
  // Positions set from 32 bits, far past the end.
  set(c, "position", num(4294967295.0));
  EXPECT_TRUE(gives_text(get(c, "position"), "4294967295"));
  EXPECT_TRUE(throws_error(call(c, "readByte"), ErrorKind::kEof, "Error #2030: End of file was encountered."));
  // Clearing resets the position as well, even from far past the end.
  ASSERT_EQ(call(c, "clear").threw & 1, 0u);
  EXPECT_TRUE(gives_text(get(c, "length"), "0"));
  EXPECT_TRUE(gives_text(get(c, "position"), "0"));
}

TEST_F(ByteArrayTest, GrowthPastTheLimitRaisesInsteadOfAllocating) {
  const char* kOutOfBounds = "Error #2006: The supplied index is out of bounds.";
  const Value b = make();
  set(b, "position", num(4294967295.0));
  // Four bytes starting at 4294967295 would end beyond the 32-bit range. The write is refused as a
  // whole, leaving length and position as they were.
  EXPECT_TRUE(throws_error(call(b, "writeInt", {int_value(1)}), ErrorKind::kRange, kOutOfBounds));
  EXPECT_TRUE(gives_text(get(b, "length"), "0"));
  EXPECT_TRUE(gives_text(get(b, "position"), "4294967295"));
  // A throwing setter shows up as a false return, with the error left pending. The hand-made
  // result with threw set to 1 in the next check lets throws_error() examine that error.
  EXPECT_FALSE(object::set_property(b, object::intern_str("length"), object::NamespaceSelector::of(object::NS_PUBLIC),
                                    num(4294967295.0), nullptr, false));
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kRange, kOutOfBounds));
  EXPECT_TRUE(gives_text(get(b, "length"), "0"));
}

TEST_F(ByteArrayTest, WriteUtfLengthLimit) {
  const Value b = make();
  // The length prefix has 16 bits, so 65535 bytes is the longest text; with the prefix that makes
  // 65537 bytes in the buffer.
  const std::string max(65535, 'x');
  ASSERT_EQ(call(b, "writeUTF", {str(max)}).threw & 1, 0u);
  EXPECT_EQ(data(b).bytes.size(), 65537u);
  EXPECT_EQ(data(b).bytes[0], 0xFF);
  EXPECT_EQ(data(b).bytes[1], 0xFF);
  const Value c = make();
  EXPECT_TRUE(throws_error(call(c, "writeUTF", {str(max + "x")}), ErrorKind::kRange,
                           "Error #2006: The supplied index is out of bounds."));
  // The length is refused before anything is stored, so not even the prefix appears.
  EXPECT_TRUE(data(c).bytes.empty());
  // Three-byte characters count as three.
  std::string euros;
  // 21845 characters of three bytes each are exactly 65535 bytes. One more is refused although the
  // character count is far below the limit.
  for (int i = 0; i < 21845; ++i) euros += "\xE2\x82\xAC";
  ASSERT_EQ(call(c, "writeUTF", {str(euros)}).threw & 1, 0u);
  EXPECT_EQ(data(c).bytes.size(), 65537u);
  EXPECT_TRUE(throws_error(call(c, "writeUTF", {str(euros + "\xE2\x82\xAC")}), ErrorKind::kRange,
                           "Error #2006: The supplied index is out of bounds."));
  EXPECT_EQ(data(c).bytes.size(), 65537u);
}

TEST_F(ByteArrayTest, TextReadsSkipTheMarkAndStopAtZero) {
  const Value b = make();
  // The UTF-8 byte order mark, then "hi", a zero byte and "z".
  for (const int byte : {0xEF, 0xBB, 0xBF, 0x68, 0x69, 0x00, 0x7A}) ASSERT_EQ(call(b, "writeByte", {int_value(byte)}).threw & 1, 0u);
  set(b, "position", int_value(0));
  // The text ends at the zero, but the position still moves over all seven bytes requested.
  EXPECT_TRUE(gives_text(call(b, "readUTFBytes", {int_value(7)}), "hi"));
  EXPECT_EQ(data(b).position, 7u);
  const NativeResult all = call(b, "toString");
  ASSERT_EQ(all.threw & 1, 0u);
  // Unlike readUTFBytes, toString goes on past the zero. The explicit length of 4 is needed
  // because a view built from the bare literal would end there.
  EXPECT_EQ(object::as_string(all.value)->units(), std::u16string_view(u"hi\0z", 4));
  // Invalid sequences become U+FFFD each.
  const Value c = make();
  for (const int byte : {0x61, 0xC3, 0x28, 0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 0x80}) {
    ASSERT_EQ(call(c, "writeByte", {int_value(byte)}).threw & 1, 0u);
  }
  const NativeResult t = call(c, "toString");
  // C3 is not followed by a continuation byte, so it is replaced and the 28 after it survives as
  // "(". The encoded surrogate ED A0 80 gives three replacements, and the last four bytes form a
  // valid character.
  EXPECT_EQ(object::as_string(t.value)->units(), std::u16string_view(u"a\uFFFD(\uFFFD\uFFFD\uFFFD\U0001F600"));
}

// Uses plain TEST because decode_utf8() is called directly on bytes, with no script objects
// involved.
TEST(Utf8Decode, InvalidSequencesTable) {
  struct Row {
    std::vector<std::uint8_t> in;
    std::u16string out;
  };
  // The number of replacements depends on where a sequence goes wrong. E2 82 is a valid beginning
  // that is cut short and gives one U+FFFD. In E0 80 80 the second byte is already not allowed
  // after E0, so each of the three bytes is replaced by itself.
  const std::vector<Row> rows = {
      {{0x41, 0xC3, 0xA9}, u"A\u00E9"},
      {{0xC0, 0x80}, u"\uFFFD\uFFFD"},              // overlong
      {{0xE0, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD"},  // overlong, three bytes
      {{0xED, 0xA0, 0x80}, u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {{0xE2, 0x82}, u"\uFFFD"},                      // cut at the end
      {{0xE2, 0x82, 0x41}, u"\uFFFDA"},
      {{0xF4, 0x90, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {{0xF0, 0x90, 0x80, 0x80}, u"\U00010000"},
      {{0xFF, 0x80}, u"\uFFFD\uFFFD"},
  };
  for (const Row& r : rows) EXPECT_EQ(decode_utf8(r.in), r.out) << r.in.size();
}

TEST_F(ByteArrayTest, ReadBytesAndWriteBytes) {
  const Value src = make();
  ASSERT_EQ(call(src, "writeUTFBytes", {str("abcdef")}).threw & 1, 0u);
  set(src, "position", int_value(1));
  const Value dst = make();
  set(dst, "position", int_value(1));
  // Copies two bytes, "bc", from source position 1 to target offset 3. The three bytes before the
  // offset are filled with zeros. The source position advances to 3, while the target's position
  // plays no part and stays at 1.
  ASSERT_EQ(call(src, "readBytes", {dst, int_value(3), int_value(2)}).threw & 1, 0u);
  EXPECT_EQ(hex(dst), "00 00 00 62 63");
  EXPECT_EQ(data(dst).position, 1u);
  EXPECT_EQ(data(src).position, 3u);
  // Length 0: everything available; more than available moves nothing.
  EXPECT_TRUE(throws_error(call(src, "readBytes", {dst, int_value(0), int_value(4)}), ErrorKind::kEof,
                           "Error #2030: End of file was encountered."));
  EXPECT_EQ(data(src).position, 3u);
  ASSERT_EQ(call(src, "readBytes", {dst}).threw & 1, 0u);
  // The three remaining bytes "def" overwrite the start of the target, and its last two bytes are
  // kept.
  EXPECT_EQ(hex(dst), "64 65 66 62 63");
  // A target that is not a ByteArray throws after the read.
  set(src, "position", int_value(0));
  EXPECT_TRUE(throws_error(call(src, "readBytes", {str("x"), int_value(0), int_value(2)}), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a ByteArray."));
  // The two bytes were consumed even though there was nowhere to put them.
  EXPECT_EQ(data(src).position, 2u);
  // Into itself.
  set(src, "position", int_value(0));
  ASSERT_EQ(call(src, "readBytes", {src, int_value(4), int_value(4)}).threw & 1, 0u);
  // The first four bytes are copied over offset 4 onward, so "ef" is replaced and the buffer grows
  // from six bytes to eight.
  EXPECT_EQ(hex(src), "61 62 63 64 61 62 63 64");

  struct WriteRow {
    std::vector<Arg> range;
    const char* expected;
  };
  // Each range is an offset and a length into "abc". A length that is omitted, 0 or NaN means
  // everything from the offset on, and one that is too large stops at the end. Offsets 9 and -1
  // write nothing and raise no error.
  const std::vector<WriteRow> writes = {
      {{}, "61 62 63"},
      {{I(1)}, "62 63"},
      {{I(1), I(1)}, "62"},
      {{I(1), I(0)}, "62 63"},
      {{I(1), N(NAN)}, "62 63"},
      {{I(2), I(50)}, "63"},
      {{I(9)}, ""},
      {{I(-1)}, ""},
  };
  for (const WriteRow& w : writes) {
    const Value from = make();
    ASSERT_EQ(call(from, "writeUTFBytes", {str("abc")}).threw & 1, 0u);  // its position stays 3
    const Value to = make();
    std::vector<Value> args = {from};
    for (const Value v : make_values(w.range)) args.push_back(v);
    ASSERT_EQ(call_with(to, "writeBytes", args).threw & 1, 0u);
    EXPECT_EQ(hex(to), w.expected) << args.size();
    // The source's position, at its end, neither limits what is copied nor changes.
    EXPECT_EQ(data(from).position, 3u);
  }
  const Value to = make();
  EXPECT_TRUE(throws_error(call(to, "writeBytes"), ErrorKind::kType, "Error #1034: Type Coercion failed: not a ByteArray."));
  EXPECT_TRUE(throws_error(call(to, "writeBytes", {str("x")}), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a ByteArray."));
}

TEST_F(ByteArrayTest, CompressionRoundTripsAndCorruptInput) {
  struct Row {
    const char* compress;
    std::vector<Arg> args;
    const char* uncompress;
  };
  // Pairs each way of packing with the call that undoes it. Data packed as "deflate" is unpacked
  // with inflate, and the arguments of a row are passed to both calls.
  const std::vector<Row> rows = {
      {"compress", {}, "uncompress"},
      {"compress", {S("zlib")}, "uncompress"},
      {"compress", {S("lzma")}, "uncompress"},
      {"compress", {S("deflate")}, "inflate"},
      {"deflate", {}, "inflate"},
  };
  std::string payload;
  // The text repeats every 37 rows, so that each format really shrinks it, as the size check below
  // requires.
  for (int i = 0; i < 5000; ++i) payload += "row " + std::to_string(i % 37) + ";";
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.compress) + " " + r.uncompress);
    const Value b = make();
    ASSERT_EQ(call(b, "writeUTFBytes", {str(payload)}).threw & 1, 0u);
    set(b, "position", int_value(5));
    ASSERT_EQ(call_with(b, r.compress, make_values(r.args)).threw & 1, 0u);
    EXPECT_LT(data(b).bytes.size(), payload.size());
    // Compressing takes the whole buffer, whatever the position was, and leaves the position at
    // the end; uncompressing leaves it at 0.
    EXPECT_EQ(data(b).position, data(b).bytes.size());
    // A copy, because uncompress replaces the buffer and the failure cases below start again from
    // the packed bytes.
    const std::vector<std::uint8_t> packed = data(b).bytes;
    ASSERT_EQ(call_with(b, r.uncompress, make_values(r.args)).threw & 1, 0u);
    EXPECT_EQ(std::string(data(b).bytes.begin(), data(b).bytes.end()), payload);
    EXPECT_EQ(data(b).position, 0u);
    // The other stream kind, a cut stream and garbage all fail, leaving the buffer as it was.
    const bool raw = std::string_view(r.uncompress) == "inflate";
    // Variant 0 keeps the packed bytes and calls the opposite method, variant 1 keeps only the
    // first half, and variant 2 replaces everything with five arbitrary bytes.
    for (int variant = 0; variant < 3; ++variant) {
      const Value c = make();
      // A reference into the object's own buffer, so the comparison after the call sees whatever
      // the call did to it; before is the separate copy.
      std::vector<std::uint8_t>& bytes = data(c).bytes;
      bytes = packed;
      if (variant == 1) bytes.resize(bytes.size() / 2);
      if (variant == 2) bytes.assign({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
      // A position other than 0 makes it visible if a failed call were to reset it.
      data(c).position = 1;
      const std::vector<std::uint8_t> before = bytes;
      const NativeResult u = variant == 0 ? (raw ? call(c, "uncompress") : call(c, "inflate")) : call(c, r.uncompress);
      EXPECT_TRUE(throws_error(u, ErrorKind::kIo, "Error #2058: There was an error decompressing the data."))
          << variant;
      EXPECT_EQ(bytes, before);
      EXPECT_EQ(data(c).position, 1u);
    }
  }
  // Bytes after the end of a zlib stream are ignored.
  const Value b = make();
  ASSERT_EQ(call(b, "writeUTFBytes", {str("hello")}).threw & 1, 0u);
  ASSERT_EQ(call(b, "compress").threw & 1, 0u);
  data(b).bytes.push_back(0x55);
  ASSERT_EQ(call(b, "uncompress").threw & 1, 0u);
  EXPECT_EQ(hex(b), "68 65 6C 6C 6F");
}

TEST_F(ByteArrayTest, ReceiverCheckAndAmf) {
  // The failed check returns an empty result and leaves the type error pending, which is why a
  // hand-made thrown result is given to throws_error() below.
  const object::Result<ByteArrayData*> d = as_byte_array(str("x"));
  ASSERT_FALSE(d);
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kType, "Error #1034: Type Coercion failed: not a ByteArray."));
  const Value b = make();
  const std::size_t before = object::unimplemented_count();
  EXPECT_EQ(call(b, "readObject").value, abi::kUndefined);
  EXPECT_EQ(call(b, "writeObject", {int_value(1)}).value, abi::kUndefined);
  // Both object methods return undefined without throwing, and each adds one to the count. The
  // count is compared with its earlier value because it need not start at zero.
  EXPECT_EQ(object::unimplemented_count(), before + 2);
  EXPECT_TRUE(data(b).bytes.empty());
}

TEST_F(ByteArrayTest, NoMemberLeftUnimplemented) {
  // Comparing with an empty list rather than testing for emptiness makes a failure print the names
  // of the members concerned.
  EXPECT_EQ(still_not_implemented(class_named("flash.utils::ByteArray")), std::vector<std::string>{});
}

}  // namespace
}  // namespace orv::builtins::testing
