#include "runtime/drawing/bitmap_decode.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace orv::drawing {

static_assert(std::endian::native == std::endian::little, "pixels are read and written as little-endian words");

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kSplice[4] = {0xFF, 0xD9, 0xFF, 0xD8};

bool starts_with(Bytes data, Bytes prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// A zlib stream read piece by piece into buffers of the caller's; a damaged or truncated stream
// just ends.
class ZlibReader {
 public:
  explicit ZlibReader(Bytes in) : left_(in) { ok_ = inflateInit(&zs_) == Z_OK; }
  ~ZlibReader() {
    if (ok_) inflateEnd(&zs_);
  }
  ZlibReader(const ZlibReader&) = delete;
  ZlibReader& operator=(const ZlibReader&) = delete;

  bool ended() const { return !ok_ || ended_; }

  // Fills as much of out as the stream gives; the count written.
  std::size_t read(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    while (!ended() && produced < out.size()) {
      if (zs_.avail_in == 0 && !left_.empty()) {
        const std::size_t n = std::min<std::size_t>(left_.size(), kPiece);
        zs_.next_in = const_cast<Bytef*>(left_.data());
        zs_.avail_in = static_cast<uInt>(n);
        left_ = left_.subspan(n);
      }
      const std::size_t room = std::min<std::size_t>(out.size() - produced, kPiece);
      zs_.next_out = out.data() + produced;
      zs_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      produced += room - zs_.avail_out;
      if (rc == Z_OK) continue;
      // Z_BUF_ERROR with room left means the input ran out; anything else is the end or damage.
      if (rc == Z_BUF_ERROR && zs_.avail_out == 0) continue;
      ended_ = true;
    }
    return produced;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 30;
  z_stream zs_{};
  Bytes left_;
  bool ok_ = false;
  bool ended_ = false;
};

// Exactly out.size() bytes of the stream, or false.
bool inflate_exact(Bytes in, std::span<std::uint8_t> out) {
  ZlibReader r(in);
  return r.read(out) == out.size();
}

std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

std::uint32_t widen5(std::uint32_t c) { return (c << 3) | (c >> 2); }

std::uint32_t load_be32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// The 4-byte pixels of a 24/32-bit image: A R G B as stored (version 2), or opaque.
void convert_argb_in_place(std::uint32_t* px, std::size_t n, std::uint8_t version) {
  const std::uint32_t force = version == 1 ? 0xFF000000u : 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v;
    std::memcpy(&v, px + i, 4);
    px[i] = __builtin_bswap32(v) | force;
  }
}

struct LosslessLayout {
  std::size_t table_bytes = 0;  // colour-mapped only
  std::size_t row_bytes = 0;
  bool known = false;
};

LosslessLayout layout_of(const swf::LosslessBitmap& b) {
  const std::size_t w = b.width;
  switch (b.format) {
    case swf::LosslessBitmap::colormapped:
      return {(std::size_t{b.color_table_size_minus_one} + 1) * (b.version == 1 ? 3 : 4), (w + 3) & ~std::size_t{3},
              true};
    case swf::LosslessBitmap::rgb15: return {0, (2 * w + 2) & ~std::size_t{3}, true};
    case swf::LosslessBitmap::rgb32: return {0, 4 * w, true};
    default: return {};
  }
}

}  // namespace

std::vector<std::uint8_t> inflate_zlib(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::vector<std::uint8_t> out;
  ZlibReader r(bytes);
  std::size_t produced = 0;
  const std::size_t first = std::min(limit, std::max<std::size_t>(std::size_t{1} << 16, 4 * bytes.size()));
  while (!r.ended() && produced < limit) {
    if (produced == out.size()) out.resize(out.empty() ? first : (out.size() > limit / 2 ? limit : 2 * out.size()));
    produced += r.read(std::span(out).subspan(produced));
  }
  out.resize(produced);
  return out;
}

std::vector<std::uint32_t> colour_table(std::span<const std::uint8_t> data, std::size_t entries, std::uint8_t version) {
  const std::size_t stride = version == 1 ? 3 : 4;
  std::vector<std::uint32_t> table(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint8_t e[4] = {0, 0, 0, 0};
    const std::size_t at = i * stride;
    if (at < data.size()) std::memcpy(e, data.data() + at, std::min(stride, data.size() - at));
    table[i] = version == 1 ? rgb(e[0], e[1], e[2]) : std::uint32_t{e[3]} << 24 | std::uint32_t{e[0]} << 16 |
                                                          std::uint32_t{e[1]} << 8 | e[2];
  }
  return table;
}

std::vector<std::uint32_t> decode_lossless(const swf::LosslessBitmap& b, std::uint32_t width, std::uint32_t height,
                                           std::uint64_t max_pixels) {
  const std::size_t out_pixels = std::size_t{width} * height;
  std::vector<std::uint32_t> out(out_pixels, 0);
  const LosslessLayout l = layout_of(b);
  if (!l.known || std::uint64_t{b.width} * b.height > max_pixels) return out;
  const std::size_t w = b.width, h = b.height;
  const std::size_t cw = std::min<std::size_t>(w, width), ch = std::min<std::size_t>(h, height);

  // The common 32-bit image of the requested size inflates straight into the result.
  if (b.format == swf::LosslessBitmap::rgb32 && w == width && h == height) {
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out.data()), 4 * out_pixels);
    if (!inflate_exact(b.zlib, bytes)) {
      std::fill(out.begin(), out.end(), 0);
      return out;
    }
    convert_argb_in_place(out.data(), out_pixels, b.version);
    return out;
  }

  const std::size_t needed = l.table_bytes + l.row_bytes * h;
  const std::vector<std::uint8_t> data = inflate_zlib(b.zlib, needed);
  // Missing table bytes read as zero, but every row must be there.
  if (data.size() < needed) return out;
  const std::uint8_t* rows = data.data() + l.table_bytes;
  switch (b.format) {
    case swf::LosslessBitmap::colormapped: {
      const std::size_t entries = std::size_t{b.color_table_size_minus_one} + 1;
      const std::vector<std::uint32_t> table = colour_table(data, entries, b.version);
      for (std::size_t y = 0; y < ch; ++y) {
        const std::uint8_t* src = rows + y * l.row_bytes;
        std::uint32_t* dst = out.data() + y * width;
        for (std::size_t x = 0; x < cw; ++x) dst[x] = src[x] < entries ? table[src[x]] : 0;
      }
      break;
    }
    case swf::LosslessBitmap::rgb15:
      for (std::size_t y = 0; y < ch; ++y) {
        const std::uint8_t* src = rows + y * l.row_bytes;
        std::uint32_t* dst = out.data() + y * width;
        for (std::size_t x = 0; x < cw; ++x) {
          const std::uint32_t v = std::uint32_t{src[2 * x]} << 8 | src[2 * x + 1];
          dst[x] = rgb(widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31));
        }
      }
      break;
    default: {
      const std::uint32_t force = b.version == 1 ? 0xFF000000u : 0;
      for (std::size_t y = 0; y < ch; ++y) {
        const std::uint8_t* src = rows + y * l.row_bytes;
        std::uint32_t* dst = out.data() + y * width;
        for (std::size_t x = 0; x < cw; ++x) dst[x] = load_be32(src + 4 * x) | force;
      }
      break;
    }
  }
  return out;
}

std::vector<std::uint8_t> jpeg_stream(std::span<const std::uint8_t> image, bool needs_tables, const JpegTables& tables) {
  if (starts_with(image, kSplice)) image = image.subspan(4);
  std::vector<std::uint8_t> out;
  if (needs_tables && tables) {
    Bytes t = *tables;
    if (starts_with(t, kSplice)) t = t.subspan(4);
    if (t.size() > 4) {
      const Bytes body = image.subspan(std::min<std::size_t>(2, image.size()));
      out.reserve(t.size() - 2 + body.size());
      out.insert(out.end(), t.begin(), t.end() - 2);
      out.insert(out.end(), body.begin(), body.end());
      return out;
    }
  }
  out.reserve(image.size());
  std::size_t i = 0;
  if (!image.empty()) out.push_back(image[i++]);
  while (i < image.size()) {
    // Copy up to the next FF, then test for the 4 bytes there.
    const auto* at = static_cast<const std::uint8_t*>(std::memchr(image.data() + i, 0xFF, image.size() - i));
    const std::size_t next = at == nullptr ? image.size() : static_cast<std::size_t>(at - image.data());
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(i), image.begin() + static_cast<std::ptrdiff_t>(next));
    i = next;
    if (i >= image.size()) break;
    if (starts_with(image.subspan(i), kSplice)) {
      i += 4;
    } else {
      out.push_back(image[i++]);
    }
  }
  return out;
}

namespace {

// The JPEG's colours written into out (width x height): the decoded image's top-left part,
// opaque black beyond it; false when it cannot be decoded. A warning with the image produced
// counts as success.
bool decode_jpeg_rgb(Bytes stream, std::uint32_t width, std::uint32_t height, std::uint64_t max_pixels,
                     std::vector<std::uint32_t>& out) {
  if (stream.empty()) return false;
  tjhandle tj = tjInitDecompress();
  if (tj == nullptr) return false;
  struct Closer {
    tjhandle h;
    ~Closer() { tjDestroy(h); }
  } closer{tj};
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  auto* buf = const_cast<unsigned char*>(stream.data());
  const auto len = static_cast<unsigned long>(stream.size());
  if (tjDecompressHeader3(tj, buf, len, &w, &h, &subsamp, &colorspace) != 0) return false;
  if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > max_pixels) return false;
  const auto decode_to = [&](std::uint32_t* dst) {
    // B, G, R, A in memory is 0xAARRGGBB, with alpha 255.
    return tjDecompress2(tj, buf, len, reinterpret_cast<unsigned char*>(dst), w, w * 4, h, TJPF_BGRA, 0) == 0 ||
           tjGetErrorCode(tj) == TJERR_WARNING;
  };
  if (std::uint32_t(w) == width && std::uint32_t(h) == height) {
    if (decode_to(out.data())) return true;
    std::fill(out.begin(), out.end(), 0);
    return false;
  }
  std::vector<std::uint32_t> image(std::size_t(w) * std::size_t(h), 0);
  if (!decode_to(image.data())) return false;
  std::fill(out.begin(), out.end(), 0xFF000000u);
  const std::size_t cw = std::min<std::size_t>(std::size_t(w), width), ch = std::min<std::size_t>(std::size_t(h), height);
  // A zero-sized result has no rows to copy into (and no buffer to name).
  if (cw == 0) return true;
  for (std::size_t y = 0; y < ch; ++y) std::memcpy(out.data() + y * width, image.data() + y * std::size_t(w), cw * 4);
  return true;
}

// (c x a + 127) / 255 for each colour channel, with alpha a: the exact rounding of c x a / 255,
// written as t = c x a + 128, (t + (t >> 8)) >> 8 so that it needs no division; a = 255 keeps c.
inline std::uint32_t premultiply_by(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t rb = (c & 0xFF00FFu) * a + 0x800080u;
  const std::uint32_t g = ((c >> 8) & 0xFFu) * a + 0x80u;
  return a << 24 | (((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu) | ((g + (g >> 8)) & 0xFF00u);
}

// The zlib alpha plane over the pixels, read in pieces: A = 255 makes a pixel opaque, any other
// A premultiplies it; pixels past the plane become opaque.
void apply_alpha_plane(Bytes plane, std::vector<std::uint32_t>& px) {
  ZlibReader r(plane);
  std::uint8_t piece[32768];
  std::size_t done = 0;
  while (done < px.size() && !r.ended()) {
    const std::size_t n = r.read(std::span(piece, std::min(sizeof piece, px.size() - done)));
    std::uint32_t* p = px.data() + done;
    std::size_t i = 0;
    // Planes are mostly runs of 255 and 0: whole groups of 8 take a short way.
    for (; i + 8 <= n; i += 8) {
      std::uint64_t group;
      std::memcpy(&group, piece + i, 8);
      if (group == ~std::uint64_t{0}) {
        for (std::size_t k = 0; k < 8; ++k) p[i + k] |= 0xFF000000u;
      } else if (group == 0) {
        std::memset(p + i, 0, 8 * sizeof(std::uint32_t));
      } else {
        for (std::size_t k = 0; k < 8; ++k) p[i + k] = premultiply_by(p[i + k], piece[i + k]);
      }
    }
    for (; i < n; ++i) p[i] = premultiply_by(p[i], piece[i]);
    done += n;
  }
  for (std::size_t i = done; i < px.size(); ++i) px[i] |= 0xFF000000u;
}

DecodedPixels decode_jpeg(const swf::JpegBitmap& b, const JpegTables& tables, std::uint32_t width,
                          std::uint32_t height, std::uint64_t max_pixels) {
  DecodedPixels d;
  d.pixels.assign(std::size_t{width} * height, 0);
  static constexpr std::uint8_t kPng[4] = {0x89, 0x50, 0x4E, 0x47};
  static constexpr std::uint8_t kGif[4] = {'G', 'I', 'F', '8'};
  if (starts_with(b.image, kPng) || starts_with(b.image, kGif)) {
    d.embedded_png_or_gif = true;
  } else {
    const std::vector<std::uint8_t> stream = jpeg_stream(b.image, b.needs_tables, tables);
    if (!decode_jpeg_rgb(stream, width, height, max_pixels, d.pixels)) std::fill(d.pixels.begin(), d.pixels.end(), 0);
  }
  if (b.alpha) apply_alpha_plane(*b.alpha, d.pixels);
  return d;
}

}  // namespace

DecodedPixels decode_bitmap_record(const BitmapRecord& record, const JpegTables& tables, std::uint32_t width,
                                   std::uint32_t height, std::uint64_t max_pixels) {
  if (const auto* lossless = std::get_if<swf::LosslessBitmap>(&record))
    return {decode_lossless(*lossless, width, height, max_pixels), false};
  return decode_jpeg(std::get<swf::JpegBitmap>(record), tables, width, height, max_pixels);
}

}  // namespace orv::drawing
