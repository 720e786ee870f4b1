// Picture sizes read from image headers; every expected size is the one the case's bytes write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/flash/image_size.h"

namespace orv::flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in the given order, so that a case can put markers, fill bytes and frames
// together.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A start-of-frame segment of marker M for a WIDTH x HEIGHT picture.
Bytes frame(std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
  // Height comes before width, each with its high byte first: 640 is written as 0x02, 0x80. The
  // length 0x000B is 11 and counts its own two bytes but not the marker's two, which gives 13
  // bytes in all.
  return {0xFF, marker, 0x00, 0x0B, 0x08, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
          std::uint8_t(width), 0x01, 0x01, 0x11, 0x00};
}

// A frame is also found without this start, as the case with bytes before the first marker shows.
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// Several cases come in pairs around the shortest input that still gives a size, where one byte
// less must give {0, 0}. Broken or missing headers give the same {0, 0}.
TEST(ImageSize, Headers) {
  // The width takes bytes 16 to 19 and the height bytes 20 to 23, high byte first, so dropping the
  // last byte cuts into the height.
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D,
                     'I',  'H', 'D', 'R', 0,    0,    0x01, 0x2C, 0, 0, 0, 0xC8};
  // Here the low byte comes first: 0x40, 0x01 is 0x0140, or 320.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00};
  // A Huffman table segment (0xC4) whose bytes would read as a 0x3344 x 0x1122 frame.
  const Bytes huffman = {0xFF, 0xC4, 0x00, 0x0B, 0x08, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
  struct Case {
    std::string what;
    Bytes bytes;
    ImageSize size;
  } cases[] = {
      {"png of 24 bytes", png, {300, 200}},
      {"png of 23 bytes", Bytes(png.begin(), png.end() - 1), {0, 0}},
      {"gif of 10 bytes", gif, {320, 240}},
      {"gif of 9 bytes", Bytes(gif.begin(), gif.end() - 1), {0, 0}},
      {"jpeg SOF0", cat({kSoi, frame(0xC0, 640, 480), kEoi}), {640, 480}},
      {"jpeg SOF2", cat({kSoi, frame(0xC2, 33, 7), kEoi}), {33, 7}},
      {"jpeg SOF9", cat({kSoi, frame(0xC9, 1, 65535), kEoi}), {1, 65535}},
      {"fill bytes before the frame", cat({kSoi, {0xFF, 0xFF, 0xFF}, frame(0xC0, 12, 34)}), {12, 34}},
      {"restart markers and TEM", cat({kSoi, {0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0x01}, frame(0xC1, 5, 6)}), {5, 6}},
      {"bytes before the first marker", cat({{0x00, 0x12, 0x34}, frame(0xC0, 8, 9)}), {8, 9}},
      {"C4 is no frame", cat({kSoi, huffman, frame(0xC0, 100, 50)}), {100, 50}},
      {"segment length past the end", cat({kSoi, {0xFF, 0xE0, 0xFF, 0xF0}, frame(0xC0, 8, 9)}), {0, 0}},
      {"frame 9 bytes before the end", Bytes{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x03}, {0, 0}},
      {"frame 10 bytes before the end", Bytes{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x03, 0x01}, {3, 2}},
      {"no frame", cat({kSoi, {0xFF, 0xE0, 0x00, 0x04, 1, 2}, kEoi, {0, 0, 0, 0, 0, 0}}), {0, 0}},
      {"3 bytes", Bytes{0xFF, 0xD8, 0xFF}, {0, 0}},
      {"empty", Bytes{}, {0, 0}},
  };
  // EXPECT lets the loop go on after a mismatch, and the case's text tells which one failed.
  for (const Case& c : cases) {
    const ImageSize got = image_size(c.bytes);
    EXPECT_EQ(got.width, c.size.width) << c.what;
    EXPECT_EQ(got.height, c.size.height) << c.what;
  }
}

}  // namespace
}  // namespace orv::flash
