/*
 * Turns premultiplied 32-bit pixels into a complete PNG held in memory. Rows are unpremultiplied
 * into a scratch buffer a step at a time and fed through one zlib stream, whose output collects in
 * a vector. That vector becomes the single IDAT chunk, because a chunk's length precedes its data
 * and so must be known first. Bad sizes and compressor errors end in render_fatal rather than a
 * return value.
 */
#include "runtime/render/png.h"

#include <zlib.h>

#include <array>
#include <limits>

#include "runtime/render/fatal.h"
#include "runtime/render/unpremultiply.h"

namespace orv::render {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kBuffer = 32 * 1024;

// Shifts rather than a memory copy keep the order independent of the host: 400 is stored as 00 00
// 01 90.
void put_u32_be(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

void append_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t bytes[4];
  put_u32_be(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

// One raw row: filter byte 0, then straight R, G, B, A per pixel.
void straight_row(const std::uint32_t* pixels, std::uint32_t width, std::uint8_t* row) {
  *row++ = 0;
  for (std::uint32_t x = 0; x < width; ++x, row += 4) {
    const std::uint32_t p = pixels[x];
    const std::uint32_t a = p >> 24;
    const std::uint32_t r = (p >> 16) & 0xFF;
    const std::uint32_t g = (p >> 8) & 0xFF;
    const std::uint32_t b = p & 0xFF;
    row[0] = static_cast<std::uint8_t>(unpremultiply_channel(r, a));
    row[1] = static_cast<std::uint8_t>(unpremultiply_channel(g, a));
    row[2] = static_cast<std::uint8_t>(unpremultiply_channel(b, a));
    row[3] = static_cast<std::uint8_t>(a);
  }
}

// Feeds `in` to the stream, moving every finished 32 KiB of output to `out`.
void deflate_into(z_stream& z, const std::uint8_t* in, std::size_t length, int flush, std::vector<std::uint8_t>& out) {
  std::uint8_t buffer[kBuffer];
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(length);
  int status = Z_OK;
  do {
    z.next_out = buffer;
    z.avail_out = kBuffer;
    // A full buffer may mean output is still pending, so the loop goes round again. If nothing was
    // pending, that extra call reports Z_BUF_ERROR, which is harmless; hence only Z_STREAM_ERROR
    // is fatal.
    status = deflate(&z, flush);
    if (status == Z_STREAM_ERROR) render_fatal("the PNG compressor failed");
    out.insert(out.end(), buffer, buffer + (kBuffer - z.avail_out));
  } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

}  // namespace

void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  if (type.size() != 4 || data.size() > std::numeric_limits<std::uint32_t>::max()) {
    render_fatal("a PNG chunk needs a four-byte type and at most 4 GiB of data");
  }
  append_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const auto* type_bytes = reinterpret_cast<const std::uint8_t*>(type.data());
  out.insert(out.end(), type_bytes, type_bytes + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The second call continues from this value, giving one CRC over type and data. Empty data must
  // skip it, since crc32 answers a null pointer with its initial value and the type's CRC would be
  // lost.
  uLong crc = crc32(0L, type_bytes, 4);
  // crc32 takes at most 4 GiB - 1 a call, which the check above guarantees.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  append_u32_be(out, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> write_png(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the check below.
  const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
  if (pixels.size() < count) render_fatal("index out of range: the picture is shorter than its size");

  // The zeroed allocator fields make zlib use its default allocation functions.
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) render_fatal("the PNG compressor could not start");
  std::vector<std::uint8_t> stream;
  const std::size_t row_bytes = 1 + 4 * static_cast<std::size_t>(width);
  // Rows are gathered up to the buffer size, so a narrow picture still deflates in large steps.
  const std::size_t rows_per_step = row_bytes >= kBuffer ? 1 : kBuffer / row_bytes;
  // At width 100 a row takes 401 bytes, so 81 rows share a step; from width 8192 each row goes
  // alone.
  std::vector<std::uint8_t> raw(row_bytes * rows_per_step);
  for (std::uint32_t y = 0; y < height;) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows_per_step, height - y));
    for (std::uint32_t i = 0; i < n; ++i) {
      straight_row(pixels.data() + static_cast<std::size_t>(y + i) * width, width, raw.data() + i * row_bytes);
    }
    // deflate counts its input in 32 bits; very wide rows go in pieces.
    const std::size_t total = n * row_bytes;
    for (std::size_t done = 0; done < total;) {
      const std::size_t piece = std::min<std::size_t>(total - done, 1u << 30);
      deflate_into(z, raw.data() + done, piece, Z_NO_FLUSH, stream);
      done += piece;
    }
    y += n;
  }
  // Without this call, the data deflate still holds back and the stream's trailer would be
  // missing.
  deflate_into(z, nullptr, 0, Z_FINISH, stream);
  deflateEnd(&z);

  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  // Signature, header data and three chunk frames add 8 + 13 + 3 * 12 = 57 bytes, so 64 spares a
  // reallocation.
  out.reserve(stream.size() + 64);
  // The last three bytes stay 0: standard compression, standard filtering, no interlacing.
  std::uint8_t header[13] = {};
  put_u32_be(header, width);
  put_u32_be(header + 4, height);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  write_png_chunk(out, "IHDR", header);
  write_png_chunk(out, "IDAT", stream);
  write_png_chunk(out, "IEND", {});
  return out;
}

}  // namespace orv::render
