/*
 * Reads and writes PNGs in memory through libpng. Its errors leave by longjmp, which runs no
 * destructors, so the public functions own all buffers in a state struct and pass it to a helper
 * that calls setjmp, destroys the libpng structs on both paths and returns a bool. Reading brings
 * every colour type to 8-bit RGBA. Writing first converts the pixels to the requested form and
 * sets up row pointers, then encodes them.
 */
#include "support/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>

namespace orv::test {
namespace {

// A view of the caller's bytes, which must outlive the read, and the position of the next one.
struct ReadSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
  // The position never passes the end, so the subtraction cannot wrap. png_error does not return,
  // so a truncated file never reaches the copy.
  if (src->bytes.size() - src->at < length) png_error(png, "read past the end of the file");
  std::memcpy(out, src->bytes.data() + src->at, length);
  src->at += length;
}

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The output is a vector with nothing to flush. Passing null instead would make libpng use its
// default flush, which expects a FILE.
void no_flush(png_structp) {}

int filter_flag(PngFilter f) {
  switch (f) {
    case PngFilter::none: return PNG_FILTER_NONE;
    case PngFilter::sub: return PNG_FILTER_SUB;
    case PngFilter::up: return PNG_FILTER_UP;
    case PngFilter::average: return PNG_FILTER_AVG;
    case PngFilter::paeth: return PNG_FILTER_PAETH;
  }
  return PNG_FILTER_NONE;
}

// Everything that must survive a longjmp lives outside the function that calls setjmp.
struct ReadState {
  ReadSource source;
  LibpngImage image;
  std::vector<png_bytep> rows;
  char message[256] = "";
};

// Keeps the text, cut to the size of message, before jumping, as the jump abandons libpng's
// frames. libpng requires that an error handler does not return.
void error_to_state(png_structp png, png_const_charp text) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void warning_ignored(png_structp, png_const_charp) {}

bool read_into(ReadState& s) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, error_to_state, warning_ignored);
  png_infop info = png_create_info_struct(png);
  // Any libpng error from here on comes back to this point with a non-zero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Every chunk's CRC is checked, ancillary chunks included.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_read_fn(png, &s.source, read_from_memory);
  png_read_info(png, info);
  // These describe the file as stored, so they are taken before png_read_update_info changes the
  // info to the converted layout.
  s.image.width = png_get_image_width(png, info);
  s.image.height = png_get_image_height(png, info);
  s.image.bit_depth = png_get_bit_depth(png, info);
  s.image.color_type = png_get_color_type(png, info);
  s.image.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // Palette colours become RGB, low-depth grey becomes 8-bit and tRNS becomes real alpha.
  png_set_expand(png);
  // Keeps the high byte of each 16-bit sample: 0x4040 becomes 0x40.
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque fourth byte where the image has no alpha; existing alpha stays. The buffer
  // below relies on four bytes a pixel.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transformations requested above and come before the rows are read, as it puts
  // them into effect.
  png_read_update_info(png, info);
  s.image.rgba.resize(static_cast<std::size_t>(s.image.width) * s.image.height * 4);
  s.rows.resize(s.image.height);
  // The row pointers lead straight into rgba, so it must not be resized after this.
  for (std::uint32_t y = 0; y < s.image.height; ++y) s.rows[y] = s.image.rgba.data() + std::size_t{y} * s.image.width * 4;
  png_read_image(png, s.rows.data());
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Owned by libpng_write, so it survives a jump out of write_from. The rows point into pixels or
// into the caller's own bytes.
struct WriteState {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> pixels;  // the rows in the written format
  std::vector<png_bytep> rows;
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;
};

bool write_from(WriteState& s, std::uint32_t width, std::uint32_t height, int color_type, int depth,
                const LibpngWriteOptions& o) {
  // With no handlers given, libpng's default one prints the error and then jumps to the setjmp
  // point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &s.out, write_to_memory, no_flush);
  png_set_IHDR(png, info, width, height, depth, color_type,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    // One alpha for each palette entry, in the same order as the colours.
    png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()), nullptr);
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter_flag(o.filter));
  png_set_compression_level(png, o.level);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);  // the 16-bit rows are held little-endian
  if (o.interlaced) png_set_interlace_handling(png);
  png_write_image(png, s.rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<LibpngImage, std::string> libpng_read(std::span<const std::uint8_t> file) {
  ReadState state;
  state.source.bytes = file;
  if (!read_into(state)) return std::unexpected(std::string("libpng: ") + state.message);
  return std::move(state.image);
}

std::vector<std::uint8_t> libpng_write(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       const LibpngWriteOptions& o) {
  WriteState s;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  int color_type = o.rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  int depth = 8;
  std::size_t bytes_per_pixel = o.rgb ? 3 : 4;
  // Palette is tested first and so wins over rgb and deep when several are set.
  if (o.palette) {
    color_type = PNG_COLOR_TYPE_PALETTE;
    bytes_per_pixel = 1;
    std::map<std::uint32_t, std::uint8_t> index;
    s.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = rgba.data() + 4 * i;
      // Alpha is part of the key, so equal colours with different alpha get entries of their own.
      const std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      // The size is read before the insertion, so the first colour gets index 0 and the next 1,
      // matching their places in the palette vectors. A colour already present keeps its index.
      auto [it, added] = index.emplace(key, static_cast<std::uint8_t>(index.size()));
      if (added) {
        s.palette.push_back({p[0], p[1], p[2]});
        s.palette_alpha.push_back(p[3]);
      }
      s.pixels[i] = it->second;
    }
  } else if (!o.rgb && !o.deep) {
    // Plain RGBA is written straight from the caller's rows.
    s.rows.resize(height);
    for (std::uint32_t y = 0; y < height; ++y) {
      // The cast is needed because libpng takes non-const row pointers; it copies each row before
      // transforming it, so the caller's bytes stay unchanged.
      s.rows[y] = const_cast<png_bytep>(rgba.data()) + std::size_t{y} * width * 4;
    }
  } else {
    const std::size_t channels = o.rgb ? 3 : 4;
    depth = o.deep ? 16 : 8;
    bytes_per_pixel = channels * (o.deep ? 2 : 1);
    s.pixels.resize(count * bytes_per_pixel);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t v = rgba[4 * i + c];
        if (o.deep) {
          // Both bytes are equal, so 0x80 becomes 0x8080 and the full range maps exactly: 0xFF
          // becomes 0xFFFF.
          s.pixels[bytes_per_pixel * i + 2 * c] = v;  // v * 257, little-endian
          s.pixels[bytes_per_pixel * i + 2 * c + 1] = v;
        } else {
          s.pixels[bytes_per_pixel * i + c] = v;
        }
      }
    }
  }
  // Still empty when the pixels were converted above, so the rows are set to point into that copy.
  if (s.rows.empty()) {
    s.rows.resize(height);
    for (std::uint32_t y = 0; y < height; ++y) s.rows[y] = s.pixels.data() + std::size_t{y} * width * bytes_per_pixel;
  }
  // A failure gives an empty vector, which a real PNG can never be.
  if (!write_from(s, width, height, color_type, depth, o)) return {};
  return std::move(s.out);
}

std::expected<ArgbImage, std::string> libpng_read_argb(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened yields no bytes, and libpng_read then fails on its first read.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  auto png = libpng_read(bytes);
  if (!png) return std::unexpected(png.error());
  ArgbImage out{png->width, png->height, {}};
  out.pixels.reserve(png->rgba.size() / 4);
  for (std::size_t i = 0; i + 3 < png->rgba.size(); i += 4) {
    // Bytes 11 22 33 FF become the word 0xFF112233.
    out.pixels.push_back(static_cast<std::uint32_t>(png->rgba[i + 3]) << 24 | png->rgba[i] << 16 |
                         png->rgba[i + 1] << 8 | png->rgba[i + 2]);
  }
  return out;
}

}  // namespace orv::test
