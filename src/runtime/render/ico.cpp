/*
 * Looks up a window icon of one exact size by walking the ICO directory and decoding its PNG
 * entries until one matches. Each entry passes through a fixed chain: signature check, chunk walk,
 * inflate, row unfiltering to RGBA. A step that fails returns an empty optional, which drops that
 * entry and lets the directory loop go on. No state is kept between calls.
 */
#include "runtime/render/ico.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orv::render {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kMaxSide = 4096;
constexpr std::size_t kBuffer = 32 * 1024;

std::uint32_t u16_le(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened before its shift, since a byte of 128 or more shifted by 24 would not
// fit a signed int.
std::uint32_t u32_le(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t u32_be(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_pixel = 0;
  std::vector<std::uint8_t> compressed;
};

// The header and the joined image data of a PNG; nothing for a format the reader does not take.
std::optional<PngImage> read_chunks(std::span<const std::uint8_t> png) {
  PngImage image;
  bool header = false;
  std::uint64_t at = 8;
  // The subtraction is unsigned, so `at` must not pass the size: decode_png ensures the first 8
  // bytes, and the check after each step keeps it so.
  while (png.size() - at >= 8) {
    const std::uint64_t length = u32_be(png.data() + at);
    const std::uint8_t* type = png.data() + at + 4;
    if (at + 8 + length > png.size()) return std::nullopt;
    const std::uint8_t* data = type + 4;
    if (type[0] == 'I') {
      if (std::memcmp(type, "IHDR", 4) == 0) {
        // The length test comes first so that the reads up to data[12] stay inside the chunk.
        // Colour type 2 is RGB, 6 is RGBA.
        if (length < 13 || data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) return std::nullopt;
        image.width = u32_be(data);
        image.height = u32_be(data + 4);
        image.bytes_per_pixel = data[9] == 6 ? 4 : 3;
        header = true;
      } else if (std::memcmp(type, "IDAT", 4) == 0) {
        // The IDAT chunks are pieces of one zlib stream, cut anywhere, so they are joined before
        // inflating.
        image.compressed.insert(image.compressed.end(), data, data + length);
      } else if (std::memcmp(type, "IEND", 4) == 0) {
        break;
      }
    }
    // 12 covers the length, type and CRC fields; the CRC is not checked.
    at += 12 + length;
    if (at > png.size()) break;
  }
  // The side limit also bounds the memory: 4096 x 4096 RGBA inflates to (4096 * 4 + 1) * 4096 =
  // 67112960 bytes.
  if (!header || image.width < 1 || image.width > kMaxSide || image.height < 1 || image.height > kMaxSide) {
    return std::nullopt;
  }
  return image;
}

// Inflates exactly `need` bytes; the stream past them is not read. A corrupt stream, or one that
// ends before `need` bytes, gives nothing.
std::optional<std::vector<std::uint8_t>> inflate_prefix(const std::vector<std::uint8_t>& compressed, std::size_t need) {
  std::vector<std::uint8_t> out(need);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  std::size_t done = 0;
  int status = Z_OK;
  while (done < need) {
    z.next_out = out.data() + done;
    z.avail_out = static_cast<uInt>(std::min(need - done, kBuffer));
    const uInt before = z.avail_out;
    status = inflate(&z, Z_NO_FLUSH);
    done += before - z.avail_out;
    if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) break;
    if (status == Z_BUF_ERROR && before == z.avail_out) break;  // no progress: the input ran out
  }
  // Runs before the length test so that zlib's state is freed on success and failure alike.
  inflateEnd(&z);
  if (done < need) return std::nullopt;
  return out;
}

// Picks the neighbour nearest to left + up - up_left, ties going to left, then up. For 10, 20, 12
// the estimate is 18, the distances 8, 2, 6, and the result 20.
int paeth(int left, int up, int up_left) {
  const int p = left + up - up_left;
  const int pa = std::abs(p - left);
  const int pb = std::abs(p - up);
  const int pc = std::abs(p - up_left);
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return up;
  return up_left;
}

// Undoes the row filters in place and returns the pixels as R, G, B, A.
std::optional<std::vector<std::uint8_t>> unfilter(std::vector<std::uint8_t>& raw, const PngImage& image) {
  const std::size_t bpp = image.bytes_per_pixel;
  const std::size_t row_bytes = image.width * bpp;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width) * image.height * 4);
  const std::uint8_t* previous = nullptr;
  for (std::size_t y = 0; y < image.height; ++y) {
    // Each row is one filter byte and then its pixels: 65 bytes for 16 RGBA pixels.
    std::uint8_t* row = raw.data() + y * (row_bytes + 1);
    const std::uint8_t filter = row[0];
    ++row;
    if (filter > 4) return std::nullopt;
    for (std::size_t k = 0; k < row_bytes; ++k) {
      // Going left to right in place, this byte is already restored, as the filters require.
      const int left = k >= bpp ? row[k - bpp] : 0;
      const int up = previous != nullptr ? previous[k] : 0;
      const int up_left = previous != nullptr && k >= bpp ? previous[k - bpp] : 0;
      int add = 0;
      switch (filter) {
        case 1: add = left; break;
        case 2: add = up; break;
        case 3: add = (left + up) >> 1; break;
        case 4: add = paeth(left, up, up_left); break;
        default: break;
      }
      // The sum wraps modulo 256: 250 + 10 gives 4.
      row[k] = static_cast<std::uint8_t>(row[k] + add);
    }
    std::uint8_t* dst = rgba.data() + y * image.width * 4;
    for (std::size_t x = 0; x < image.width; ++x) {
      dst[4 * x] = row[bpp * x];
      dst[4 * x + 1] = row[bpp * x + 1];
      dst[4 * x + 2] = row[bpp * x + 2];
      dst[4 * x + 3] = bpp == 4 ? row[bpp * x + 3] : 255;
    }
    previous = row;
  }
  return rgba;
}

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() < 8 || std::memcmp(png.data(), kPngSignature, 8) != 0) return std::nullopt;
  auto image = read_chunks(png);
  if (!image) return std::nullopt;
  const std::size_t need = (static_cast<std::size_t>(image->width) * image->bytes_per_pixel + 1) * image->height;
  auto raw = inflate_prefix(image->compressed, need);
  if (!raw) return std::nullopt;
  auto rgba = unfilter(*raw, *image);
  if (!rgba) return std::nullopt;
  return DecodedPng{image->width, image->height, std::move(*rgba)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_ico_pngs(std::span<const std::uint8_t> ico, std::int32_t size) {
  if (ico.size() < 6) return std::nullopt;
  const std::uint32_t count = u16_le(ico.data() + 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A 6-byte header, then 16 bytes per entry: entry 2 starts at 38.
    const std::uint64_t entry = 6 + 16 * static_cast<std::uint64_t>(i);
    if (entry + 16 > ico.size()) continue;
    const std::uint64_t length = u32_le(ico.data() + entry + 8);
    const std::uint64_t offset = u32_le(ico.data() + entry + 12);
    // Both values are 32-bit, held in 64 bits, so their sum cannot wrap.
    if (offset + length > ico.size() || length < 8) continue;
    auto decoded = decode_png(ico.subspan(offset, length));
    if (!decoded) continue;
    // The size comes from the decoded PNG, not from the directory's own size bytes. A size of zero
    // or less matches nothing.
    if (size > 0 && decoded->width == static_cast<std::uint32_t>(size) &&
        decoded->height == static_cast<std::uint32_t>(size)) {
      return std::move(decoded->rgba);
    }
  }
  return std::nullopt;
}

}  // namespace orv::render
