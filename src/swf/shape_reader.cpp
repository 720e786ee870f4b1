/*
 * Parses SWF shape data: fill and line style tables, and the bit-packed edge and style-change
 * records that refer to them. read_style_tables reads one entry at a time and stops at the first
 * fault, with the callers adding its place to the error text. read_shape_records collects records
 * in a per-thread scratch list and appends them to the caller's vector only at the end record.
 * When a record brings new tables, it aligns the bit reader, passes the position to a byte reader
 * for read_style_tables, then seeks past them and reads new index widths.
 */
#include "swf/shape_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "swf/bit_reader.h"
#include "swf/text.h"

namespace orv::swf {

namespace {

// Smallest encodings, which bound what a count may reserve.
constexpr std::size_t min_fill_style_bytes = 3;
constexpr std::size_t min_line_style_bytes = 5;
// The records' scratch list is kept for the next outline up to this many records.
constexpr std::size_t max_kept_scratch = 1 << 16;

void read_color(ByteReader& r, bool alpha, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue,
                std::uint8_t& a) {
  red = r.u8();
  green = r.u8();
  blue = r.u8();
  a = alpha ? r.u8() : 255;
}

bool read_fill_style(ByteReader& r, bool rgba, FillStyle& f, std::string& error) {
  const std::uint8_t type = r.u8();
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  if (!fill_kind_of(type, f.kind)) {
    error = concat("unknown type 0x", hex_byte(type));
    return false;
  }
  switch (f.kind) {
    case FillStyle::Kind::solid: read_color(r, rgba, f.r, f.g, f.b, f.a); break;
    case FillStyle::Kind::bitmap:
      f.bitmap_id = r.u16();
      f.matrix = read_matrix(r);
      set_bitmap_type(type, f);
      break;
    default: {
      f.matrix = read_matrix(r);
      const std::uint8_t head = r.u8();
      // The byte packs spread, interpolation and count as 2, 2 and 4 bits: 0x52 gives 1, 1 and 2.
      // The count can therefore not exceed 15, which bounds the index into f.records.
      f.spread = head >> 6;
      f.interpolation = (head >> 4) & 3;
      f.record_count = head & 15;
      for (unsigned i = 0; i < f.record_count; ++i) {
        GradientRecord& g = f.records[i];
        g.ratio = r.u8();
        read_color(r, rgba, g.r, g.g, g.b, g.a);
      }
      if (f.kind == FillStyle::Kind::focal_gradient) f.focal_point = static_cast<std::int16_t>(r.u16());
      break;
    }
  }
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  return true;
}

bool read_line_style(ByteReader& r, unsigned version, LineStyle& l, std::string& error) {
  l.width = r.u16();
  // Before version 4 a line is a width and a colour, with alpha from version 3 on. Version 4 adds
  // flags and may put a full fill style in the colour's place.
  if (version < 4) {
    read_color(r, version >= 3, l.fill.r, l.fill.g, l.fill.b, l.fill.a);
  } else {
    l.flags = read_line_style2_flags(r, l.miter_limit);
    if (!r.ok()) {
      error = "truncated";
      return false;
    }
    if (l.flags & line_flag::has_fill) {
      std::string why;
      if (!read_fill_style(r, true, l.fill, why)) {
        error = concat("fill: ", why);
        return false;
      }
    } else {
      read_color(r, true, l.fill.r, l.fill.g, l.fill.b, l.fill.a);
    }
  }
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  return true;
}

// The per-thread list the records of one outline collect in. The reader writes through a local
// pointer, so the hot loop keeps its position in a register and checks one bound per record;
// the list grows by doubling, out of line.
struct RecordScratch {
  std::unique_ptr<ShapeRecord[]> data;
  std::size_t capacity = 0;
};
// Shared by successive outlines on a thread. Reading style tables in the middle of an outline does
// not touch it; starting another outline there would overwrite the records in progress.
thread_local RecordScratch record_scratch;

// Doubles the scratch list, keeping the `used` records written so far; gives the new write position.
[[gnu::noinline]] ShapeRecord* grow_scratch(std::size_t used) {
  RecordScratch& s = record_scratch;
  // Capacity goes 64, 128, 256 and so on. The new array is uninitialised apart from the copied
  // records, and the old one is freed below, so the caller must reload base and limit after the
  // call.
  const std::size_t capacity = std::max<std::size_t>(64, s.capacity * 2);
  auto data = std::make_unique_for_overwrite<ShapeRecord[]>(capacity);
  if (used != 0) std::memcpy(static_cast<void*>(data.get()), s.data.get(), used * sizeof(ShapeRecord));
  s.data = std::move(data);
  s.capacity = capacity;
  return s.data.get() + used;
}

// Edge records are written field by field where they are kept: a record built on the stack and
// copied out as a whole stalls on reloading its partial stores.
inline void put_straight(ShapeRecord& r, std::int32_t dx, std::int32_t dy) {
  r.kind = ShapeRecord::Kind::straight_edge;
  // Slots are reused from earlier outlines, so stale flags have to be cleared.
  r.has = 0;
  r.straight.dx = dx;
  r.straight.dy = dy;
}
inline void put_curve(ShapeRecord& r, std::int32_t control_dx, std::int32_t control_dy, std::int32_t anchor_dx,
                      std::int32_t anchor_dy) {
  r.kind = ShapeRecord::Kind::curved_edge;
  r.has = 0;
  r.curve.control_dx = control_dx;
  r.curve.control_dy = control_dy;
  r.curve.anchor_dx = anchor_dx;
  r.curve.anchor_dy = anchor_dy;
}

}  // namespace

Matrix read_matrix(ByteReader& r) {
  BitReader bits(r);
  return bits.matrix();
}

bool fill_kind_of(std::uint8_t type, FillStyle::Kind& kind) {
  switch (type) {
    case 0x00: kind = FillStyle::Kind::solid; return true;
    case 0x10: kind = FillStyle::Kind::linear_gradient; return true;
    case 0x12: kind = FillStyle::Kind::radial_gradient; return true;
    case 0x13: kind = FillStyle::Kind::focal_gradient; return true;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43: kind = FillStyle::Kind::bitmap; return true;
    default: return false;
  }
}

void set_bitmap_type(std::uint8_t type, FillStyle& f) {
  // 0x40 repeats and is smoothed, 0x41 is only smoothed, 0x42 only repeats and 0x43 does neither.
  f.repeating = type == 0x40 || type == 0x42;
  f.smoothed = type == 0x40 || type == 0x41;
}

std::uint32_t read_style_count(ByteReader& r, bool extended) {
  std::uint32_t count = r.u8();
  // Extended counts use 0xFF as an escape: FF 2C 01 means 300. Without the extension 0xFF is
  // simply a count of 255.
  if (count == 0xFF && extended) count = r.u16();
  return count;
}

std::uint16_t read_line_style2_flags(ByteReader& r, std::int16_t& miter_limit) {
  const std::uint8_t a = r.u8(), b = r.u8();
  const unsigned start_cap = a >> 6, join = (a >> 4) & 3;
  const unsigned has_fill = (a >> 3) & 1, no_h = (a >> 2) & 1, no_v = (a >> 1) & 1, hint = a & 1;
  const unsigned no_close = (b >> 2) & 1, end_cap = b & 3;
  // The low four flags keep the bit positions they have in the first byte; the others move to the
  // shifts line_flag gives, with no_close at bit 10. read_line_style tests the result with
  // line_flag::has_fill, so that constant and the literal shift must agree.
  const auto flags = static_cast<std::uint16_t>(hint | no_v << 1 | no_h << 2 | has_fill << 3 | join << line_flag::join_shift |
                                                start_cap << line_flag::start_cap_shift |
                                                end_cap << line_flag::end_cap_shift | no_close << 10);
  // The limit is in the data only for a miter join; reading it for another join would shift all
  // that follows.
  miter_limit = join == line_flag::miter_join ? static_cast<std::int16_t>(r.u16()) : 0;
  return flags;
}

bool read_style_tables(ByteReader& r, unsigned version, StyleTables& out, std::string& error) {
  const bool rgba = version >= 3;
  const std::uint32_t fills = read_style_count(r, version >= 2);
  if (!r.ok()) {
    error = "fill style count: truncated";
    return false;
  }
  // A count that cannot fit in the remaining bytes reserves nothing: 300 fills with 60 bytes left
  // exceed 60 / 3 = 20. The loop still runs and reports the first entry it cannot read.
  if (fills <= r.remaining() / min_fill_style_bytes) out.fill_styles.reserve(fills);
  for (std::uint32_t i = 0; i < fills; ++i) {
    std::string why;
    if (!read_fill_style(r, rgba, out.fill_styles.emplace_back(), why)) {
      error = concat("fill style ", i + 1, " of ", fills, ": ", why);
      return false;
    }
  }
  const std::uint32_t lines = read_style_count(r, version >= 2);
  if (!r.ok()) {
    error = "line style count: truncated";
    return false;
  }
  if (lines <= r.remaining() / min_line_style_bytes) out.line_styles.reserve(lines);
  for (std::uint32_t i = 0; i < lines; ++i) {
    std::string why;
    if (!read_line_style(r, version, out.line_styles.emplace_back(), why)) {
      error = concat("line style ", i + 1, " of ", lines, ": ", why);
      return false;
    }
  }
  return true;
}

// Appends to out only on success, but tables already pushed to new_styles stay there after a later
// error. data must be the bytes caller_bits reads, since byte positions are passed between the
// two.
bool read_shape_records(WordBitReader& caller_bits, std::span<const std::uint8_t> data, unsigned version,
                        std::vector<ShapeRecord>& out, std::vector<StyleTables>* new_styles, const char* owner,
                        std::string& error) {
  // The loop reads from a local copy, which stays in registers: the records' int stores could
  // otherwise alias the caller's reader. The copy is handed back on every return.
  WordBitReader bits = caller_bits;
  // Declared after bits, so its destructor runs while bits still exists.
  struct HandBack {
    WordBitReader& to;
    const WordBitReader& from;
    ~HandBack() { to = from; }
  } hand_back{caller_bits, bits};
  unsigned fill_bits = bits.ub(4), line_bits = bits.ub(4);
  if (!bits.ok()) {
    error = "shape records: truncated style bits";
    return false;
  }
  // Records collect in a per-thread scratch list and are copied out at the end, so the result
  // holds no spare capacity and the hot loop rarely allocates.
  RecordScratch& scratch = record_scratch;
  ShapeRecord* base = scratch.data.get();
  ShapeRecord* w = base;
  ShapeRecord* limit = base + scratch.capacity;
  for (std::size_t n = 1;; ++n) {
    // Also true for a thread's first record, when all three pointers are null.
    if (w == limit) [[unlikely]] {
      w = grow_scratch(static_cast<std::size_t>(w - base));
      base = scratch.data.get();
      limit = base + scratch.capacity;
    }
    unsigned flags;
    // With 48 bits at hand a whole straight edge and the first half of a curve read unchecked.
    if (bits.ensure(48)) {
      const unsigned head = bits.take(2);
      if (head & 2) {
        // nb is at most 15 + 2 = 17, so the longest straight edge takes 2 + 4 + 1 + 34 = 41 bits
        // and a curve's first half 2 + 4 + 34 = 40, both within 48.
        const unsigned nb = bits.take(4) + 2;
        if (head & 1) {
          std::int32_t dx = 0, dy = 0;
          if (bits.take(1)) {
            dx = bits.take_signed(nb);
            dy = bits.take_signed(nb);
          } else if (bits.take(1)) {
            dy = bits.take_signed(nb);
          } else {
            dx = bits.take_signed(nb);
          }
          put_straight(*w++, dx, dy);
        } else {
          const std::int32_t control_dx = bits.take_signed(nb);
          const std::int32_t control_dy = bits.take_signed(nb);
          if (!bits.ensure(2 * nb)) {
            error = concat("shape record ", n, ": truncated");
            return false;
          }
          // Read into a local first, because C++ leaves the evaluation order of arguments open and
          // the two anchor reads must stay in stream order.
          const std::int32_t anchor_dx = bits.take_signed(nb);
          put_curve(*w++, control_dx, control_dy, anchor_dx, bits.take_signed(nb));
        }
        continue;
      }
      // The low bit of head is the new-styles flag here and goes back on top: head 1 and bits 0101
      // give 21, which is a move, a fill_style1 and new styles.
      flags = (head & 1) << 4 | bits.take(4);
    } else {
      if (bits.flag()) {
        ShapeRecord edge;
        if (bits.flag()) {
          const unsigned nb = bits.ub(4) + 2;
          StraightEdge e{};
          if (bits.flag()) {
            e.dx = bits.sb(nb);
            e.dy = bits.sb(nb);
          } else if (bits.flag()) {
            e.dy = bits.sb(nb);
          } else {
            e.dx = bits.sb(nb);
          }
          edge = ShapeRecord::make(e);
        } else {
          const unsigned nb = bits.ub(4) + 2;
          CurvedEdge e{};
          e.control_dx = bits.sb(nb);
          e.control_dy = bits.sb(nb);
          e.anchor_dx = bits.sb(nb);
          e.anchor_dy = bits.sb(nb);
          edge = ShapeRecord::make(e);
        }
        if (!bits.ok()) {
          error = concat("shape record ", n, ": truncated");
          return false;
        }
        *w++ = edge;
        continue;
      }
      flags = bits.ub(5);
      if (!bits.ok()) {
        error = "shape records: no end record";
        return false;
      }
    }
    if (flags == 0) {
      // The copy comes before the release of an oversized scratch list, because base and w point
      // into it.
      out.insert(out.end(), base, w);
      if (scratch.capacity > max_kept_scratch) scratch = {};
      return true;
    }
    StyleChange s{};
    std::uint8_t has = 0;
    if (flags & 1) {
      const unsigned nb = bits.ub(5);
      s.move_x = bits.sb(nb);
      s.move_y = bits.sb(nb);
      has |= ShapeRecord::has_move;
    }
    if (flags & 2) {
      s.fill_style0 = static_cast<std::uint16_t>(bits.ub(fill_bits));
      has |= ShapeRecord::has_fill_style0;
    }
    if (flags & 4) {
      s.fill_style1 = static_cast<std::uint16_t>(bits.ub(fill_bits));
      has |= ShapeRecord::has_fill_style1;
    }
    if (flags & 8) {
      s.line_style = static_cast<std::uint16_t>(bits.ub(line_bits));
      has |= ShapeRecord::has_line_style;
    }
    if (!bits.ok()) {
      error = concat("shape record ", n, ": truncated");
      return false;
    }
    if (flags & 16) {
      if (!new_styles) {
        error = concat("shape record ", n, ": new style tables in ", owner);
        return false;
      }
      if (new_styles->size() >= 0xFFFF) {
        error = concat("shape record ", n, ": more than 65535 new style tables");
        return false;
      }
      bits.align();
      ByteReader r(data, bits.byte_position());
      StyleTables tables;
      std::string why;
      if (!read_style_tables(r, version, tables, why)) {
        error = concat("shape record ", n, ": new ", why);
        return false;
      }
      bits.seek(r.position());
      // The new tables come with their own index widths, which apply from the next record on; this
      // record's indices were read with the old ones.
      fill_bits = bits.ub(4);
      line_bits = bits.ub(4);
      if (!bits.ok()) {
        error = concat("shape record ", n, ": truncated style bits");
        return false;
      }
      // Taken before the push, so it is the index of the table about to be added. Index 0 is
      // valid, so has_new_styles tells whether the field counts.
      s.new_styles = static_cast<std::uint16_t>(new_styles->size());
      new_styles->push_back(std::move(tables));
      has |= ShapeRecord::has_new_styles;
    }
    *w++ = ShapeRecord::make(s, has);
  }
}

}  // namespace orv::swf
