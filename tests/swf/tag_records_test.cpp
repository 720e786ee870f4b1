#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/bit_writer.h"
#include "support/swf_writer.h"
#include "swf/bit_reader.h"
#include "swf/tag.h"
#include "swf/tag_records.h"

namespace orv::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TagRecords, DoAbcBothForms) {
  Bytes abc = {0x10, 0x00, 0x2E, 0x00};
  Bytes data = test::do_abc_data(1, "frame1", abc);
  auto full = parse_do_abc(tag_code::do_abc, data);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->flags, 1u);
  EXPECT_EQ(full->name, "frame1");
  EXPECT_EQ(Bytes(full->abc.begin(), full->abc.end()), abc);

  auto plain = parse_do_abc(tag_code::do_abc_plain, abc);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->flags, 0u);
  EXPECT_EQ(Bytes(plain->abc.begin(), plain->abc.end()), abc);

  EXPECT_FALSE(parse_do_abc(tag_code::do_abc, Bytes{1, 0, 0}));
  EXPECT_FALSE(parse_do_abc(tag_code::do_abc, Bytes{1, 0, 0, 0, 'a'}));  // name without its zero
}

TEST(TagRecords, SymbolClassLinks) {
  Bytes data = test::symbol_class_data({{3, "com.game.Hero"}, {0, "Main"}, {0, "Main2"}});
  auto links = parse_symbol_class(data);
  ASSERT_TRUE(links) << links.error();
  ASSERT_EQ(links->size(), 3u);
  EXPECT_EQ((*links)[0].character_id, 3);
  EXPECT_EQ((*links)[0].name, "com.game.Hero");
  EXPECT_EQ((*links)[2].name, "Main2");

  // A count far beyond the data fails without reserving for it.
  auto bad = parse_symbol_class(Bytes{0xFF, 0xFF, 0, 0, 'A', 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "SymbolClass tag: link 1 of 65535 truncated");
}

TEST(TagRecords, FileAttributesAndBackground) {
  auto fa = parse_file_attributes(Bytes{0x68, 0, 0, 0});
  ASSERT_TRUE(fa);
  EXPECT_TRUE(fa->use_direct_blit());
  EXPECT_TRUE(fa->use_gpu());
  EXPECT_TRUE(fa->actionscript3());
  EXPECT_FALSE(fa->has_metadata());
  EXPECT_FALSE(parse_file_attributes(Bytes{0x08}));

  auto bg = parse_set_background_color(Bytes{0x12, 0x34, 0x56});
  ASSERT_TRUE(bg);
  EXPECT_EQ(*bg, 0x123456u);
  EXPECT_FALSE(parse_set_background_color(Bytes{0x12, 0x34}));
}

TEST(BitReader, Records) {
  // RECT: nbits 12, then 0, 1280, -1, 720.
  {
    Bytes b = {0x60, 0x00, 0x28, 0x07, 0xFF, 0x96, 0x80};
    ByteReader r(b);
    BitReader bits(r);
    EXPECT_EQ(bits.rect(), (Rect{0, 1280, -1, 720}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.position(), 7u);
  }
  // MATRIX with scale (nbits 18: 1.0 and -1.0 in 16.16), no rotate, translate nbits 5: 3, -4.
  {
    Bytes b = {0xC9, 0x00, 0x00, 0xC0, 0x00, 0x05, 0x1F, 0x00};
    ByteReader r(b);
    BitReader bits(r);
    Matrix m = bits.matrix();
    EXPECT_EQ(m.scale_x, 0x10000);
    EXPECT_EQ(m.scale_y, -0x10000);
    EXPECT_EQ(m.rotate_skew0, 0);
    EXPECT_EQ(m.translate_x, 3);
    EXPECT_EQ(m.translate_y, -4);
    EXPECT_TRUE(r.ok());
  }
  // CXFORMWITHALPHA: add terms only, nbits 9: 255, 0, -255, 16.
  {
    Bytes b = {0xA5, 0xFE, 0x00, 0x80, 0x84, 0x00};
    ByteReader r(b);
    BitReader bits(r);
    ColorTransform c = bits.cxform(true);
    EXPECT_EQ(c.add[0], 255);
    EXPECT_EQ(c.add[1], 0);
    EXPECT_EQ(c.add[2], -255);
    EXPECT_EQ(c.add[3], 16);
    EXPECT_EQ(c.mult[3], 256);
    EXPECT_TRUE(r.ok());
  }
  // Reading past the end is a fault, not a crash.
  {
    Bytes b = {0xF8};
    ByteReader r(b);
    BitReader bits(r);
    bits.rect();
    EXPECT_FALSE(r.ok());
  }
}

// Matrices of every field width, followed by 0 to 40 further bytes (so the data ends anywhere
// from right after the matrix to well past it), read back as the writer put them, with the
// reader left on the byte after them; every cut of a matrix is a fault.
TEST(BitReader, MatricesOfEveryWidthAndEveryDataLength) {
  std::vector<std::array<std::int32_t, 6>> matrices = {
      {0x10000, 0x10000, 0, 0, 0, 0},
      {0x10000, 0x10000, 0, 0, 1, -1},
      {-1, 2, 3, -4, 5, -6},
      {0x3FFFFFFF, -0x40000000, -0x40000000, 0x3FFFFFFF, 0x3FFFFFFF, -0x40000000},
      {0x10000, 0x10000, 0x3FFFFFFF, -7, 0, 0x3FFFFFFF},
  };
  for (unsigned width = 1; width <= 30; ++width) {
    const std::int32_t big = (1 << width) - 1;
    matrices.push_back({big, -big, static_cast<std::int32_t>(width), -big, big, -(big >> 1)});
  }
  for (const auto& want : matrices) {
    Bytes encoded;
    test::put_matrix(encoded, want);
    for (std::size_t extra = 0; extra <= 40; ++extra) {
      Bytes data = encoded;
      for (std::size_t i = 0; i < extra; ++i) data.push_back(static_cast<std::uint8_t>(0xA5 + i));
      ByteReader r(data);
      BitReader bits(r);
      const Matrix m = bits.matrix();
      ASSERT_TRUE(r.ok()) << extra;
      EXPECT_EQ(m.scale_x, want[0]);
      EXPECT_EQ(m.scale_y, want[1]);
      EXPECT_EQ(m.rotate_skew0, want[2]);
      EXPECT_EQ(m.rotate_skew1, want[3]);
      EXPECT_EQ(m.translate_x, want[4]);
      EXPECT_EQ(m.translate_y, want[5]);
      EXPECT_EQ(r.position(), encoded.size()) << extra;
      if (extra > 0) {
        EXPECT_EQ(r.u8(), 0xA5);
      }
    }
    for (std::size_t cut = 0; cut < encoded.size(); ++cut) {
      const Bytes data(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(cut));
      ByteReader r(data);
      BitReader bits(r);
      bits.matrix();
      EXPECT_FALSE(r.ok()) << "cut at " << cut << " of " << encoded.size();
    }
  }
}

// Byte-aligned matrices read from data of exactly their length, of 39 and of 40 bytes (the two
// sides of the reader's unchecked path), the bytes after them all ones; one byte short of their
// length gives 0 and leaves the matrix as it was. The encodings are worked out by hand; the
// matrix starts with terms the record may leave out.
TEST(BitReader, MatrixBytesAtTheEdgesOfTheData) {
  constexpr std::int32_t lo = -(1 << 30), hi = (1 << 30) - 1;
  const Matrix start = {11, 12, 13, 14, 15, 16};
  const struct {
    Bytes bytes;
    Matrix want;
  } cases[] = {
      // no scale, no rotation, translation fields of 0 bits
      {{0x00}, {11, 12, 13, 14, 0, 0}},
      // translation of 4-bit fields 0011 and 1110
      {{0x08, 0x7C}, {11, 12, 13, 14, 3, -2}},
      // rotation of 1-bit fields 1 and 0, translation of 0 bits
      {{0x43, 0x00}, {11, 12, -1, 0, 0, 0}},
      // scale of 18-bit fields, translation of 31-bit ones
      {{0xC9, 0x00, 0x00, 0xE0, 0x00, 0x1F, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
       {0x10000, -0x8000, 13, 14, hi, lo}},
      // every term, every field 31 bits: 203 bits, the longest matrix
      {{0xFE, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF, 0xFF, 0xFF,
        0xC0, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xE0},
       {lo, hi, hi, lo, lo, hi}},
  };
  for (const auto& c : cases) {
    for (const std::size_t have : {c.bytes.size(), std::size_t{39}, std::size_t{40}}) {
      Bytes data(have, 0xFF);  // exactly `have` bytes on the heap: a read past them is caught
      std::copy(c.bytes.begin(), c.bytes.end(), data.begin());
      Matrix m = start;
      EXPECT_EQ(read_matrix_bytes(data.data(), have, m), c.bytes.size()) << c.bytes.size() << " in " << have;
      EXPECT_EQ(m, c.want) << c.bytes.size() << " in " << have;
    }
    const Bytes short_data(c.bytes.begin(), c.bytes.end() - 1);
    Matrix m = start;
    EXPECT_EQ(read_matrix_bytes(short_data.data(), short_data.size(), m), 0u) << c.bytes.size();
    EXPECT_EQ(m, start) << c.bytes.size();
  }
}

// Fields of every width at every bit offset, against the bits the test writer put; then a
// field running past the end yields 0 with a fault, after the fields before it read whole.
TEST(BitReader, FieldsAcrossByteBoundaries) {
  struct Field {
    std::uint32_t value;
    unsigned width;
  };
  std::vector<Field> fields;
  for (unsigned lead = 0; lead < 8; ++lead) {
    for (unsigned width = 1; width <= 32; ++width) {
      if (lead > 0) fields.push_back({(1u << lead) - 1, lead});  // moves the next field's offset
      const std::uint32_t all = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
      fields.push_back({(0xA5C3F00Fu * width + lead) & all, width});
    }
  }
  Bytes b;
  test::BitWriter writer{b};
  for (const Field& f : fields) writer.put(f.value, f.width);
  ByteReader r(b);
  BitReader bits(r);
  for (std::size_t i = 0; i < fields.size(); ++i) ASSERT_EQ(bits.ub(fields[i].width), fields[i].value) << "field " << i;
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.at_end());

  struct Cut {
    unsigned skip, width;  // bits read first, then the field that runs past the end
  } cuts[] = {{0, 17}, {3, 14}, {7, 10}, {12, 25}, {1, 32}};
  const Bytes two = {0xDE, 0xAD};
  for (const Cut& c : cuts) {
    ByteReader cut_reader(two);
    BitReader cut_bits(cut_reader);
    EXPECT_EQ(cut_bits.ub(c.skip), c.skip == 0 ? 0u : 0xDEADu >> (16 - c.skip)) << c.skip;
    EXPECT_TRUE(cut_reader.ok());
    EXPECT_EQ(cut_bits.ub(c.width), 0u) << c.skip << " " << c.width;
    EXPECT_FALSE(cut_reader.ok());
    EXPECT_EQ(cut_bits.ub(8), 0u);  // stays at fault
  }
}

TEST(ByteReader, VariableLengthAndStrings) {
  struct Case {
    Bytes bytes;
    std::uint32_t value;
    bool ok;
  };
  const Case cases[] = {
      {{0x00}, 0, true},
      {{0x7F}, 127, true},
      {{0x80, 0x01}, 128, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, true},
      {{0x80}, 0, false},
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    EXPECT_EQ(r.var_u32(), c.value);
    EXPECT_EQ(r.ok(), c.ok);
  }
  Bytes two_to_30 = {0x80, 0x80, 0x80, 0x80, 0x04};
  ByteReader big(two_to_30);
  big.u30();
  EXPECT_EQ(big.fault(), ReadFault::bad_u30);

  Bytes s = {'a', 'b', 0, 'c'};
  ByteReader r(s);
  EXPECT_EQ(r.c_string(), "ab");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.c_string(), "");
  EXPECT_EQ(r.fault(), ReadFault::bad_string);
}

}  // namespace
}  // namespace orv::swf
