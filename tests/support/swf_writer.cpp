#include "support/swf_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace orv::test {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Signed bits needed for v.
unsigned sbits(std::int32_t v) {
  unsigned n = 1;
  while (n < 32 && (v < -(std::int64_t{1} << (n - 1)) || v >= (std::int64_t{1} << (n - 1)))) ++n;
  return n;
}

struct BitWriter {
  std::vector<std::uint8_t>& out;
  unsigned used = 8;
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) out.back() |= 0x80 >> used;
      ++used;
    }
  }
};

}  // namespace

SwfWriter& SwfWriter::tag(std::uint16_t code, std::span<const std::uint8_t> data, bool long_header) {
  if (data.size() >= 0x3F || long_header) {
    put16(tags_, code << 6 | 0x3F);
    put32(tags_, static_cast<std::uint32_t>(data.size()));
  } else {
    put16(tags_, code << 6 | static_cast<std::uint32_t>(data.size()));
  }
  tags_.insert(tags_.end(), data.begin(), data.end());
  return *this;
}

SwfWriter& SwfWriter::raw(std::span<const std::uint8_t> bytes) {
  tags_.insert(tags_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<std::uint8_t> SwfWriter::body_with_header() const {
  std::vector<std::uint8_t> out;
  unsigned n = std::max({sbits(x_min), sbits(x_max), sbits(y_min), sbits(y_max)});
  BitWriter bits{out};
  bits.put(n, 5);
  for (std::int32_t v : {x_min, x_max, y_min, y_max}) bits.put(static_cast<std::uint32_t>(v), n);
  put16(out, frame_rate);
  put16(out, frame_count);
  out.insert(out.end(), tags_.begin(), tags_.end());
  return out;
}

std::vector<std::uint8_t> SwfWriter::bytes(SwfContainer container, std::int64_t declared_length) const {
  std::vector<std::uint8_t> body = body_with_header();
  std::uint32_t length =
      declared_length >= 0 ? static_cast<std::uint32_t>(declared_length) : static_cast<std::uint32_t>(body.size() + 8);
  std::vector<std::uint8_t> out;
  out.push_back(container == SwfContainer::fws ? 'F' : container == SwfContainer::cws ? 'C' : 'Z');
  out.push_back('W');
  out.push_back('S');
  out.push_back(version);
  put32(out, length);
  switch (container) {
    case SwfContainer::fws: out.insert(out.end(), body.begin(), body.end()); break;
    case SwfContainer::cws: {
      auto packed = zlib_compress(body);
      out.insert(out.end(), packed.begin(), packed.end());
      break;
    }
    case SwfContainer::zws: {
      std::uint8_t props[5];
      auto packed = lzma_compress(body, props);
      put32(out, static_cast<std::uint32_t>(packed.size()));
      out.insert(out.end(), props, props + 5);
      out.insert(out.end(), packed.begin(), packed.end());
      break;
    }
  }
  return out;
}

std::vector<std::uint8_t> do_abc_data(std::uint32_t flags, std::string_view name, std::span<const std::uint8_t> abc) {
  std::vector<std::uint8_t> out;
  put32(out, flags);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), abc.begin(), abc.end());
  return out;
}

std::vector<std::uint8_t> symbol_class_data(const std::vector<std::pair<std::uint16_t, std::string_view>>& links) {
  std::vector<std::uint8_t> out;
  put16(out, static_cast<std::uint32_t>(links.size()));
  for (auto& [id, name] : links) {
    put16(out, id);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(data.size());
  std::vector<std::uint8_t> out(size);
  if (compress(out.data(), &size, data.data(), data.size()) != Z_OK) throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> lzma_compress(std::span<const std::uint8_t> data, std::uint8_t (&props)[5]) {
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 6)) throw std::runtime_error("lzma preset failed");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_encode(&filters[0], props) != LZMA_OK) throw std::runtime_error("lzma properties failed");
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&ls, filters) != LZMA_OK) throw std::runtime_error("lzma encoder failed");
  std::vector<std::uint8_t> out(data.size() + data.size() / 2 + 1024);
  ls.next_in = data.data();
  ls.avail_in = data.size();
  ls.next_out = out.data();
  ls.avail_out = out.size();
  lzma_ret rc = lzma_code(&ls, LZMA_FINISH);
  out.resize(out.size() - ls.avail_out);
  lzma_end(&ls);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma compress failed");
  return out;
}

}  // namespace orv::test
