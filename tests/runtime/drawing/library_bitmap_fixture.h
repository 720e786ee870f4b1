#pragma once

// What the library-bitmap tests build their symbols from: small JPEGs made with TurboJPEG,
// their plain decode as the expected pixels, a JPEG split into a tables stream and an image
// stream, raw lossless tags with a zlib stream of the test's choosing, and the premultiplying
// rule worked by hand.

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/bit_writer.h"

namespace orv::drawing::testing {

using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint32_t>;

inline std::uint32_t premultiplied(std::uint32_t rgb, std::uint32_t a) {
  const auto ch = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | ch((rgb >> 16) & 0xFF) << 16 | ch((rgb >> 8) & 0xFF) << 8 | ch(rgb & 0xFF);
}

// A w x h JPEG (quality 100, 4:4:4) of solid 8 x 8 blocks, colours cycling through `colours`.
inline Bytes make_jpeg(int w, int h, const std::vector<std::uint32_t>& colours) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  const int blocks_x = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = colours[static_cast<std::size_t>((y / 8) * blocks_x + x / 8) % colours.size()];
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 100, 0);
  EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// TurboJPEG's own decode of a whole JPEG, as opaque pixels.
inline Pixels plain_decode(const Bytes& jpeg, int* w_out = nullptr, int* h_out = nullptr) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, ss = 0, cs = 0;
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs), 0);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  Pixels px(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = 0xFF000000u | std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  if (w_out != nullptr) *w_out = w;
  if (h_out != nullptr) *h_out = h;
  return px;
}

// The JPEG's quantisation and Huffman tables as a stream of their own (FF D8 ... FF D9), and
// the rest as the image stream (FF D8, the other segments, the scan, FF D9).
inline std::pair<Bytes, Bytes> split_tables(const Bytes& jpeg) {
  Bytes tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA) break;  // the scan and everything after it stay in the image
    const std::size_t len = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    Bytes& to = marker == 0xDB || marker == 0xC4 ? tables : image;
    to.insert(to.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
              jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + len));
    at += 2 + len;
  }
  image.insert(image.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  tables.insert(tables.end(), {0xFF, 0xD9});
  return {tables, image};
}

inline Bytes zlib_of(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// A zlib stream of `good`, flushed to a byte boundary, then of `rest` with its first block
// header made invalid: an inflater gives `good` and then fails.
inline Bytes damaged_after(const Bytes& good, const Bytes& rest) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
  Bytes out(compressBound(static_cast<uLong>(good.size() + rest.size())) + 64);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  zs.next_in = const_cast<Bytef*>(good.data());
  zs.avail_in = static_cast<uInt>(good.size());
  EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  const std::size_t flushed = out.size() - zs.avail_out;
  zs.next_in = const_cast<Bytef*>(rest.data());
  zs.avail_in = static_cast<uInt>(rest.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  out[flushed] = 0x07;  // final block of the reserved type 3
  return out;
}

// DefineBitsLossless(2) data around a zlib stream the test made.
inline Bytes lossless_tag(std::uint16_t id, std::uint8_t format, std::uint16_t w, std::uint16_t h, const Bytes& zlib,
                          std::uint8_t table_size_minus_one = 0) {
  Bytes out;
  test::put16(out, id);
  out.push_back(format);
  test::put16(out, w);
  test::put16(out, h);
  if (format == 3) out.push_back(table_size_minus_one);
  out.insert(out.end(), zlib.begin(), zlib.end());
  return out;
}

}  // namespace orv::drawing::testing
