/*
 * Encodes SWF data byte by byte. The free functions each build the payload of one tag;
 * SwfWriter::tag puts a header before such a payload and collects it in tags_, in call order. The
 * const method bytes() then puts the frame header before the collected tags, packs that body for
 * the chosen container and adds the file header, so one writer can be rendered several times, with
 * more tags between. Nothing appends an End tag to the main list; a caller that wants one adds it
 * with tag().
 */
#include "support/swf_writer.h"

#include "support/bit_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace orv::test {
namespace {

// Writes seven bits per byte, lowest group first, with the high bit set while more follow. 300
// gives 0xAC 0x02: the low seven bits are 0x2C, marked as continued, and 300 >> 7 leaves 2. The do
// loop makes zero come out as one zero byte instead of nothing.
void put_u32_var(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(v != 0 ? (b | 0x80) : b);
  } while (v != 0);
}

// Multipliers and offsets, `terms` of each (3 or 4), both always present.
void put_cxform(std::vector<std::uint8_t>& out, std::span<const std::int32_t> mult, std::span<const std::int32_t> add) {
  // The flag for offsets comes before the one for multipliers, yet the multiplier values are
  // written first. All values share one width, the widest any of them needs. It is stored in 4
  // bits, so no value may need more than 15.
  BitWriter bits{out};
  bits.put(1, 1);  // has offsets
  bits.put(1, 1);  // has multipliers
  unsigned n = 1;
  for (std::int32_t v : mult) n = std::max(n, sbits(v));
  for (std::int32_t v : add) n = std::max(n, sbits(v));
  bits.put(n, 4);
  for (std::int32_t v : mult) bits.put(static_cast<std::uint32_t>(v), n);
  for (std::int32_t v : add) bits.put(static_cast<std::uint32_t>(v), n);
}

}  // namespace

// The 16-bit header holds the code above a 6-bit length: code 82 with 10 bytes gives 82 * 64 + 10
// = 0x148A. Length 63 (0x3F) is the mark for a 32-bit length that follows, so data of exactly 63
// bytes already takes the long form. The code has ten bits of room, up to 1023.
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
  // The four edges share one signed width, itself stored in 5 bits, so it may not exceed 31. The
  // rate and count that follow are appended to the same vector as whole bytes, so no more bits may
  // be put once they are written.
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
  // The length counts the 8 header bytes plus the body before compression, whatever the container:
  // a 100-byte body gives 108. Any negative declared_length selects this computed value, which
  // leaves 0 usable as a deliberate override.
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
    // Here the compressed size and the 5 property bytes stand between the file header and the
    // stream. The size counts only the stream, not the property bytes.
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

// The name is ended by a zero byte and the bytecode follows directly, so a zero inside the name
// would make a reader start the bytecode too early.
std::vector<std::uint8_t> do_abc_data(std::uint32_t flags, std::string_view name, std::span<const std::uint8_t> abc) {
  std::vector<std::uint8_t> out;
  put32(out, flags);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), abc.begin(), abc.end());
  return out;
}

// The count is 16 bits wide, so at most 65535 links can be described. Links keep the order given,
// duplicates included.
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

// Follows the same short and long header rule as SwfWriter::tag, without the option to force the
// long form. Results can be joined end to end and handed to define_sprite_data.
std::vector<std::uint8_t> tag_bytes(std::uint16_t code, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  if (data.size() >= 0x3F) {
    put16(out, code << 6 | 0x3F);
    put32(out, static_cast<std::uint32_t>(data.size()));
  } else {
    put16(out, code << 6 | static_cast<std::uint32_t>(data.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The flag bytes announce which fields follow, so each test here must match the one that writes
// the field below. A spec with just a character and a matrix gives flags 0x02 | 0x04 = 0x06. An
// optional that holds 0 still counts as set and is written.
std::vector<std::uint8_t> place_object_data(std::uint16_t code, const PlaceSpec& s) {
  std::vector<std::uint8_t> out;
  std::uint8_t flags = 0;
  if (s.clip_depth) flags |= 0x40;
  if (s.name) flags |= 0x20;
  if (s.ratio) flags |= 0x10;
  if (s.color_transform) flags |= 0x08;
  if (s.matrix) flags |= 0x04;
  if (s.character_id) flags |= 0x02;
  if (s.move) flags |= 0x01;
  out.push_back(flags);
  // Filters, blend mode, bitmap caching and visibility have their presence bits only in this
  // second byte. A spec for code 26 must leave them unset, since their data is written below
  // whatever the code.
  if (code == 70) {
    std::uint8_t flags3 = 0;
    if (s.visible) flags3 |= 0x20;
    if (s.cache_as_bitmap) flags3 |= 0x04;
    if (s.blend_mode) flags3 |= 0x02;
    if (s.filters) flags3 |= 0x01;
    out.push_back(flags3);
  }
  // From here the order is fixed by the format and is not that of the flag bits: clip depth has
  // the highest bit but comes after the name.
  put16(out, s.depth);
  if (s.character_id) put16(out, *s.character_id);
  if (s.matrix) put_matrix(out, *s.matrix);
  if (s.color_transform) {
    const auto& c = *s.color_transform;
    // The eight values are four multipliers followed by four offsets.
    put_cxform(out, std::span(c).first(4), std::span(c).last(4));
  }
  if (s.ratio) put16(out, *s.ratio);
  if (s.name) put_string(out, *s.name);
  if (s.clip_depth) put16(out, *s.clip_depth);
  if (s.filters) out.insert(out.end(), s.filters->begin(), s.filters->end());
  if (s.blend_mode) out.push_back(*s.blend_mode);
  if (s.cache_as_bitmap) out.push_back(*s.cache_as_bitmap);
  if (s.visible) out.push_back(*s.visible);
  return out;
}

// This form has no flag byte. A reader can tell that a colour transform is there only from bytes
// left in the tag, so it must stay the last field.
std::vector<std::uint8_t> place_object1_data(std::uint16_t character_id, std::uint16_t depth,
                                             const std::array<std::int32_t, 6>& matrix,
                                             const std::optional<std::array<std::int32_t, 6>>& color_transform) {
  std::vector<std::uint8_t> out;
  put16(out, character_id);
  put16(out, depth);
  put_matrix(out, matrix);
  if (color_transform) put_cxform(out, std::span(*color_transform).first(3), std::span(*color_transform).last(3));
  return out;
}

std::vector<std::uint8_t> frame_label_data(std::string_view name) {
  std::vector<std::uint8_t> out;
  put_string(out, name);
  return out;
}

std::vector<std::uint8_t> define_sprite_data(std::uint16_t id, std::uint16_t frame_count, std::span<const std::uint8_t> tags) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  put16(out, frame_count);
  out.insert(out.end(), tags.begin(), tags.end());
  // Code 0 with length 0 makes a header of two zero bytes. The tags passed in should not carry
  // their own End, or the list would hold two.
  put16(out, 0);  // End
  return out;
}

std::vector<std::uint8_t> scene_label_data(const std::vector<std::pair<std::uint32_t, std::string_view>>& scenes,
                                           const std::vector<std::pair<std::uint32_t, std::string_view>>& labels) {
  std::vector<std::uint8_t> out;
  // Both lists have the same layout, so one loop writes scenes and then labels. Looping over
  // pointers avoids copying the vectors. An empty list still writes its count, a single zero byte.
  for (const auto* list : {&scenes, &labels}) {
    put_u32_var(out, static_cast<std::uint32_t>(list->size()));
    for (const auto& [frame, name] : *list) {
      put_u32_var(out, frame);
      put_string(out, name);
    }
  }
  return out;
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data) {
  // Size goes in as the buffer's capacity, the worst case for this input, and comes back as the
  // number of bytes used, to which the vector is then cut.
  uLongf size = compressBound(data.size());
  std::vector<std::uint8_t> out(size);
  if (compress(out.data(), &size, data.data(), data.size()) != Z_OK) throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

// A raw encoder writes no header, so the settings a decoder needs leave through props and must be
// stored beside the stream.
std::vector<std::uint8_t> lzma_compress(std::span<const std::uint8_t> data, std::uint8_t (&props)[5]) {
  lzma_options_lzma opt;
  // This call returns true on failure, unlike the others, which return a status code.
  if (lzma_lzma_preset(&opt, 6)) throw std::runtime_error("lzma preset failed");
  // The filter chain has no count; the LZMA_VLI_UNKNOWN entry ends it.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_encode(&filters[0], props) != LZMA_OK) throw std::runtime_error("lzma properties failed");
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&ls, filters) != LZMA_OK) throw std::runtime_error("lzma encoder failed");
  // All output must fit in one lzma_code call, so the buffer leaves room for data that does not
  // shrink: 1000 bytes in give 2524 of space. If it ran out, the result would not be
  // LZMA_STREAM_END and the function would throw.
  std::vector<std::uint8_t> out(data.size() + data.size() / 2 + 1024);
  ls.next_in = data.data();
  ls.avail_in = data.size();
  ls.next_out = out.data();
  ls.avail_out = out.size();
  lzma_ret rc = lzma_code(&ls, LZMA_FINISH);
  out.resize(out.size() - ls.avail_out);
  // The encoder is released before the result is checked, so the throwing path frees it too.
  lzma_end(&ls);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma compress failed");
  return out;
}

}  // namespace orv::test
