/*
 * Turns a SWF file with any of the three signatures into one uncompressed image. decompress_swf
 * checks the 8-byte header, copies it to the start of the output and picks the body's path by the
 * first signature byte: a bounded copy, zlib or LZMA. Both inflaters append behind that header, so
 * their cap is the declared length with the header counted in. They share one growth rule and trim
 * the buffer to what was produced after their loop. A failure returns only its text, without
 * partial data.
 */
#include "swf/container.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "swf/text.h"

namespace orv::swf {
namespace {

constexpr std::size_t header_size = 8;
constexpr std::size_t lzma_header_size = 17;  // + compressed length and 5 property bytes
constexpr std::size_t first_chunk = 64 * 1024;
// The LZMA decoder allocates its whole dictionary up front, so the dictionary is held to
// the output's size, and a larger one than SWF tools make is refused.
constexpr std::uint32_t max_lzma_dictionary = 64u << 20;

// Builds the value byte by byte, so neither the address's alignment nor the host's byte order
// matters.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// Growth policy shared by both inflaters: double while below the cap, never past it.
void grow(std::vector<std::uint8_t>& out, std::size_t cap) {
  // From the 8 header bytes the first step gives 65536; with a cap of 100000 the second stops
  // there. Callers loop only while produced is below cap, so each call adds room.
  std::size_t next = std::max(out.size() * 2, first_chunk);
  out.resize(std::min(next, cap));
}

std::expected<void, std::string> inflate_zlib(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                                              std::size_t cap) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::unexpected("zlib: cannot initialise the inflater");
  std::size_t produced = out.size();
  std::size_t consumed = 0;
  std::expected<void, std::string> result;
  while (produced < cap) {
    // Room is added once the old is full, so inflate has output space in each round, and
    // Z_BUF_ERROR then means that it needs more input.
    if (produced == out.size()) grow(out, cap);
    // zlib counts in uInt, which can be narrower than size_t, so large buffers go in pieces.
    std::size_t in_chunk = std::min<std::size_t>(in.size() - consumed, std::numeric_limits<uInt>::max());
    std::size_t out_chunk = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    zs.next_in = const_cast<Bytef*>(in.data() + consumed);
    zs.avail_in = static_cast<uInt>(in_chunk);
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(out_chunk);
    int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += in_chunk - zs.avail_in;
    produced += out_chunk - zs.avail_out;
    // A stream that ends before the cap is a success with a short body.
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && consumed == in.size()) {
      result = std::unexpected("truncated zlib stream");
    } else {
      result = std::unexpected(std::string("corrupt zlib stream: ") + (zs.msg ? zs.msg : "inflate failed"));
    }
    break;
  }
  inflateEnd(&zs);
  out.resize(produced);
  return result;
}

std::expected<void, std::string> inflate_lzma(std::span<const std::uint8_t> props, std::span<const std::uint8_t> in,
                                              std::vector<std::uint8_t>& out, std::size_t cap) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, props.data(), props.size()) != LZMA_OK)
    return std::unexpected("corrupt LZMA stream: bad properties");
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  std::size_t body = cap - out.size();
  // A match cannot reach back past the start of the output, so the body's size is dictionary
  // enough: 8 MiB for a 100000-byte body becomes 100000. Clamping before the limit check means
  // that a big dictionary is refused only when the declared body is big too.
  if (options->dict_size > body) options->dict_size = static_cast<std::uint32_t>(std::max<std::size_t>(body, 4096));
  if (options->dict_size > max_lzma_dictionary) {
    std::uint32_t size = options->dict_size;
    free(options);
    return std::unexpected(concat("LZMA dictionary too large (", size, " bytes)"));
  }
  lzma_stream ls = LZMA_STREAM_INIT;
  lzma_ret init = lzma_raw_decoder(&ls, filters);
  free(options);  // allocated by lzma_properties_decode with the default allocator
  if (init != LZMA_OK) return std::unexpected("corrupt LZMA stream: unsupported properties");
  std::size_t produced = out.size();
  std::expected<void, std::string> result;
  ls.next_in = in.data();
  ls.avail_in = in.size();
  while (produced < cap) {
    if (produced == out.size()) grow(out, cap);
    ls.next_out = out.data() + produced;
    ls.avail_out = out.size() - produced;
    std::size_t before_in = ls.avail_in;
    lzma_ret rc = lzma_code(&ls, LZMA_RUN);
    std::size_t got = (out.size() - produced) - ls.avail_out;
    produced += got;
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_OK) {
      // Without an end marker the stream simply stops; no progress with no input left
      // means it stopped before the declared length.
      if (got == 0 && before_in == ls.avail_in) {
        result = std::unexpected("truncated LZMA stream");
        break;
      }
      continue;
    }
    result = std::unexpected(rc == LZMA_MEM_ERROR ? "LZMA decoder out of memory"
                                                  : "corrupt LZMA stream: data error");
    break;
  }
  lzma_end(&ls);
  out.resize(produced);
  return result;
}

}  // namespace

std::expected<DecompressedSwf, std::string> decompress_swf(std::span<const std::uint8_t> file) {
  if (file.size() < header_size) return std::unexpected("Invalid SWF");
  Compression compression;
  if (file[1] != 'W' || file[2] != 'S') return std::unexpected("Invalid SWF");
  switch (file[0]) {
    case 'F': compression = Compression::none; break;
    case 'C': compression = Compression::zlib; break;
    case 'Z': compression = Compression::lzma; break;
    default: return std::unexpected("Invalid SWF");
  }
  if (file[3] == 0) return std::unexpected("Invalid SWF version");
  std::uint32_t length = le32(file.data() + 4);
  if (length < header_size) return std::unexpected("Malformed SWF length");

  DecompressedSwf swf;
  swf.compression = compression;
  swf.version = file[3];
  swf.declared_length = length;
  swf.data.assign(file.begin(), file.begin() + header_size);
  // The output is stored uncompressed, so its signature has to say so; the other seven header
  // bytes stay as read.
  swf.data[0] = 'F';

  switch (compression) {
    case Compression::none: {
      // Both values are at least header_size by now, so the range below is valid. Bytes past the
      // declared length are dropped.
      std::size_t n = std::min<std::size_t>(file.size(), length);
      swf.data.insert(swf.data.end(), file.begin() + header_size, file.begin() + n);
      break;
    }
    case Compression::zlib: {
      if (auto r = inflate_zlib(file.subspan(header_size), swf.data, length); !r) return std::unexpected(r.error());
      break;
    }
    case Compression::lzma: {
      if (file.size() < lzma_header_size) return std::unexpected("truncated LZMA header: needs 17 bytes");
      std::uint32_t packed = le32(file.data() + 8);
      auto payload = file.subspan(lzma_header_size);
      // A packed length beyond the file's end is no error here; the decoder then works with the
      // bytes there are.
      if (payload.size() > packed) payload = payload.first(packed);
      if (auto r = inflate_lzma(file.subspan(12, 5), payload, swf.data, length); !r) return std::unexpected(r.error());
      break;
    }
  }
  swf.data.shrink_to_fit();
  return swf;
}

}  // namespace orv::swf
