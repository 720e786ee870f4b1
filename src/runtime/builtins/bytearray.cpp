// The natives of flash.utils.ByteArray: length and position, typed reads and writes in either
// byte order, UTF-8 texts, copies between buffers and zlib or raw deflate compression.

#include "runtime/builtins/bytearray.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/families.h"
#include "runtime/builtins/utf8_decode.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins {

using object::ByteArrayData;
using object::ErrorText;
using object::kByteArrayMaxLength;
using object::native_threw;
using object::native_value;
using object::ObjectKind;
using object::Result;

// An object of the right kind whose buffer pointer is null is refused as well, so callers can use
// the result without a null test.
Result<ByteArrayData*> as_byte_array(Value v) {
  if (abi::is_object(v)) {
    AsObject* o = object::as_object(v);
    if (o->kind == ObjectKind::kByteArray && o->payload.byte_array.data != nullptr) return o->payload.byte_array.data;
  }
  return object::raise(ErrorText::kNotAByteArray);
}

// Takes n bytes at the position and moves it past them. With 10 bytes and position 8, a read of 2
// ends at 10, while a read of 3 raises and leaves the position at 8. The span points into the
// buffer, so it must be used before something resizes that buffer.
Result<std::span<const std::uint8_t>> byte_array_read(ByteArrayData& d, std::uint64_t n) {
  const std::uint64_t pos = d.position;
  // The position may lie past the end, so it is tested first; the subtraction after it then cannot
  // wrap around.
  if (pos > d.bytes.size() || n > d.bytes.size() - pos) return object::raise(ErrorText::kEndOfFile);
  d.position = static_cast<std::uint32_t>(pos + n);
  return std::span<const std::uint8_t>(d.bytes.data() + pos, static_cast<std::size_t>(n));
}

// Growth adds zero bytes. Shrinking cuts the end off and pulls the position back to the new length
// if it lay beyond.
Result<void> byte_array_set_length(ByteArrayData& d, std::uint64_t n) {
  if (n > kByteArrayMaxLength) return object::raise(ErrorText::kIndexOutOfBounds);
  const memory::RegionScopePause pause;  // the buffer lives with its object
  d.bytes.resize(static_cast<std::size_t>(n), 0);
  if (d.position > n) d.position = static_cast<std::uint32_t>(n);
  return {};
}

// Writes at the position, overwriting what is there and growing the buffer as needed. A position
// past the end leaves a gap of zeros: with 4 bytes and position 6, writing 2 bytes gives 8, of
// which bytes 4 and 5 are zero. The limit is tested first, so a refused write changes neither the
// bytes nor the position.
Result<void> byte_array_write(ByteArrayData& d, std::span<const std::uint8_t> bytes) {
  const std::uint64_t pos = d.position;
  const std::uint64_t end = pos + bytes.size();
  if (end > kByteArrayMaxLength) return object::raise(ErrorText::kIndexOutOfBounds);
  const memory::RegionScopePause pause;
  if (end > d.bytes.size()) {
    const std::uint8_t* base = d.bytes.data();
    // The source may be a part of this same buffer, and the resize may then free the memory it
    // points to.
    if (!bytes.empty() && bytes.data() >= base && bytes.data() < base + d.bytes.size()) {
      const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());  // the source moves with the growth
      d.bytes.resize(static_cast<std::size_t>(end), 0);
      std::memmove(d.bytes.data() + pos, copy.data(), copy.size());
      d.position = static_cast<std::uint32_t>(end);
      return {};
    }
    d.bytes.resize(static_cast<std::size_t>(end), 0);
  }
  // memmove, because without growth the source can still overlap the place written to.
  if (!bytes.empty()) std::memmove(d.bytes.data() + pos, bytes.data(), bytes.size());
  d.position = static_cast<std::uint32_t>(end);
  return {};
}

namespace {

// The largest length that the two-byte prefix of writeUTF can hold.
constexpr std::uint64_t kMaxUtfLength = 65535;

Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

// Gives the low 32 bits of the argument, so negative numbers wrap: -1 becomes 4294967295. An int
// needs no conversion; other values go through to_int32, which can raise.
Result<std::uint32_t> to_bits32(Value v) {
  if (abi::is_int(v)) return static_cast<std::uint32_t>(abi::as_int(v));
  const Result<std::int32_t> i = object::to_int32(v);
  if (!i) return std::unexpected(i.error());
  return static_cast<std::uint32_t>(*i);
}

// The n bytes as an unsigned number in the buffer's byte order.
std::uint64_t assemble(std::span<const std::uint8_t> b, bool little) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Bytes are taken from the most significant down, which is from the back for little-endian.
    // The bytes 01 02 give 258 in big-endian order and 513 in little-endian order.
    const std::uint8_t byte = little ? b[b.size() - 1 - i] : b[i];
    v = (v << 8) | byte;
  }
  return v;
}

// Stores the low n bytes of v, where n is at most 8, the size of b. Byte i counts from the least
// significant, so it goes to index i in little-endian order and to n - 1 - i in big-endian order:
// 258 in two bytes is 02 01 or 01 02. They go out in a single write, so a refused write leaves no
// partial number.
Result<void> write_number(ByteArrayData& d, std::uint64_t v, std::size_t n) {
  std::uint8_t b[8];
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
    b[d.little_endian != 0 ? i : n - 1 - i] = byte;
  }
  return byte_array_write(d, std::span<const std::uint8_t>(b, n));
}

// Moves the position by n, or leaves it alone when fewer than n bytes remain.
Result<std::uint64_t> read_number(ByteArrayData& d, std::size_t n) {
  const auto r = byte_array_read(d, n);
  if (!r) return std::unexpected(r.error());
  return assemble(*r, d.little_endian != 0);
}

Value text_value(std::u16string_view units) { return object::string_value(object::new_string_utf16(units)); }

// A text read from n bytes: a leading byte order mark skipped, cut at the first zero byte.
Value read_text(std::span<const std::uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b = b.subspan(3);
  // An empty span may have a null data pointer, which memchr must not be given even for a length
  // of zero. The cut shortens just the text: the caller's read has already moved the position past
  // all n bytes.
  const void* zero = b.empty() ? nullptr : std::memchr(b.data(), 0, b.size());
  if (zero != nullptr) b = b.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - b.data()));
  return text_value(decode_utf8(b));
}

// Checks the receiver and declares d, its buffer, or leaves the native with the exception raised.
// It expands to several statements with a return among them, so it must stand as a statement of
// its own at the top of a native.
#define RECEIVER                                         \
  const Result<ByteArrayData*> self = as_byte_array(receiver); \
  if (!self) return native_threw();                      \
  ByteArrayData& d = **self

NativeResult ba_get_length(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  return native_value(abi::box_uint(static_cast<std::uint32_t>(d.bytes.size())));
}

NativeResult ba_set_length(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::uint32_t> n = to_bits32(arg(argv, argc, 0));
  // Both failures have raised their exception by this point, so one return serves for either.
  if (!n || !byte_array_set_length(d, *n)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult ba_get_position(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  return native_value(abi::box_uint(d.position));
}

NativeResult ba_set_position(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::uint32_t> n = to_bits32(arg(argv, argc, 0));
  if (!n) return native_threw();
  // Stored without a comparison to the length, so the position may lie past the end. A later read
  // of one or more bytes then raises end of file, and a later write fills the gap with zeros.
  d.position = *n;
  return native_value(abi::kUndefined);
}

NativeResult ba_bytes_available(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const std::uint64_t len = d.bytes.size();
  // A position past the end counts as nothing available; the unsigned subtraction would otherwise
  // wrap around to a huge number.
  return native_value(abi::box_uint(d.position >= len ? 0u : static_cast<std::uint32_t>(len - d.position)));
}

NativeResult ba_get_endian(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  return native_value(object::string_value(object::intern_str(d.little_endian != 0 ? "littleEndian" : "bigEndian")));
}

NativeResult ba_set_endian(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<AsString*> s = object::to_string(arg(argv, argc, 0));
  if (!s) return native_threw();
  // The exact text "littleEndian" selects little-endian; other texts select big-endian without an
  // error. Bytes already in the buffer stay as they are, as the order matters just when numbers
  // are read or written.
  d.little_endian = (*s)->units() == u"littleEndian" ? 1 : 0;
  return native_value(abi::kUndefined);
}

NativeResult ba_object_encoding(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  (void)d;
  return native_value(abi::box_int(3));
}

NativeResult ba_clear(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const memory::RegionScopePause pause;
  // Swapping with an empty vector gives the storage back, whereas clear() would keep the capacity.
  // The byte order is not reset.
  std::vector<std::uint8_t>().swap(d.bytes);
  d.position = 0;
  return native_value(abi::kUndefined);
}

// Reads N bytes in the buffer's order. An unsigned four-byte value can exceed the int range and is
// boxed as a uint; the one-byte and two-byte unsigned values fit in an int.
template <std::size_t N, bool Signed>
NativeResult ba_read_integer(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const Result<std::uint64_t> v = read_number(d, N);
  if (!v) return native_threw();
  if constexpr (N == 4 && !Signed) {
    return native_value(abi::box_uint(static_cast<std::uint32_t>(*v)));
  } else if constexpr (Signed) {
    // Moves the value's top bit up to bit 63, so that the signed shift back copies it through the
    // upper bits. For one byte the shift is 56, and FF comes out as -1 while 7F stays 127.
    constexpr unsigned kShift = 64 - 8 * N;
    const auto s = static_cast<std::int64_t>(*v << kShift) >> kShift;
    return native_value(abi::box_int(static_cast<std::int32_t>(s)));
  } else {
    return native_value(abi::box_int(static_cast<std::int32_t>(*v)));
  }
}

NativeResult ba_read_boolean(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const Result<std::uint64_t> v = read_number(d, 1);
  if (!v) return native_threw();
  // A nonzero byte counts as true, not just 1.
  return native_value(abi::box_boolean(*v != 0));
}

NativeResult ba_read_float(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const Result<std::uint64_t> v = read_number(d, 4);
  if (!v) return native_threw();
  // The assembled integer holds the float's bit pattern, so its bits are reinterpreted and not
  // converted; widening to double then loses nothing.
  return native_value(abi::box_number(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*v)))));
}

NativeResult ba_read_double(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const Result<std::uint64_t> v = read_number(d, 8);
  if (!v) return native_threw();
  return native_value(abi::box_number(std::bit_cast<double>(*v)));
}

// The two-byte length comes first, in the buffer's byte order, and counts bytes rather than
// characters. If fewer bytes follow than it says, the end-of-file error leaves the position just
// after the prefix.
NativeResult ba_read_utf(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  const Result<std::uint64_t> n = read_number(d, 2);
  if (!n) return native_threw();
  const auto b = byte_array_read(d, *n);
  if (!b) return native_threw();
  return native_value(read_text(*b));
}

// The length is read as unsigned, so -1 asks for 4294967295 bytes rather than for the rest of the
// buffer.
NativeResult ba_read_utf_bytes(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::uint32_t> n = to_bits32(arg(argv, argc, 0));
  if (!n) return native_threw();
  const auto b = byte_array_read(d, *n);
  if (!b) return native_threw();
  return native_value(read_text(*b));
}

NativeResult ba_write_boolean(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  if (!write_number(d, object::to_boolean(arg(argv, argc, 0)) ? 1 : 0, 1)) return native_threw();
  return native_value(abi::kUndefined);
}

// Keeps the low N bytes of the value without a range check: writeByte(300) stores 44, and
// writeByte(-1) stores FF.
template <std::size_t N>
NativeResult ba_write_integer(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::uint32_t> v = to_bits32(arg(argv, argc, 0));
  if (!v || !write_number(d, *v, N)) return native_threw();
  return native_value(abi::kUndefined);
}

Result<double> number_arg(const Value* argv, std::uint64_t argc) {
  // A missing argument is written as NaN, and argv is not touched when there are no arguments.
  if (argc == 0) return std::numeric_limits<double>::quiet_NaN();
  return object::to_number(argv[0]);
}

NativeResult ba_write_float(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<double> v = number_arg(argv, argc);
  // The number is rounded to float before its bits are taken, so a double such as 0.1 reads back
  // slightly changed.
  if (!v || !write_number(d, std::bit_cast<std::uint32_t>(static_cast<float>(*v)), 4)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult ba_write_double(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<double> v = number_arg(argv, argc);
  if (!v || !write_number(d, std::bit_cast<std::uint64_t>(*v), 8)) return native_threw();
  return native_value(abi::kUndefined);
}

Result<std::string> utf8_arg(const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = object::to_string(arg(argv, argc, 0));
  if (!s) return std::unexpected(s.error());
  return object::to_utf8(*s);
}

// Just a view, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

NativeResult ba_write_utf(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::string> s = utf8_arg(argv, argc);
  if (!s) return native_threw();
  // The limit applies to the UTF-8 bytes: 30000 characters of three bytes each make 90000 and are
  // refused, although the character count would fit.
  if (s->size() > kMaxUtfLength) {
    object::raise(ErrorText::kIndexOutOfBounds);
    return native_threw();
  }
  // Both parts or neither: the length prefix goes in one write with the text.
  std::string all(2, '\0');
  const auto n = static_cast<std::uint16_t>(s->size());
  // The low byte of the length goes first in little-endian order and second in big-endian order,
  // to match read_number in ba_read_utf. A length of 258 is stored as 02 01 or 01 02.
  all[d.little_endian != 0 ? 0 : 1] = static_cast<char>(n & 0xFF);
  all[d.little_endian != 0 ? 1 : 0] = static_cast<char>(n >> 8);
  all += *s;
  if (!byte_array_write(d, bytes_of(all))) return native_threw();
  return native_value(abi::kUndefined);
}

// Writes the text without a length or an end mark, so a reader has to know the byte count from
// elsewhere.
NativeResult ba_write_utf_bytes(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::string> s = utf8_arg(argv, argc);
  if (!s || !byte_array_write(d, bytes_of(*s))) return native_threw();
  return native_value(abi::kUndefined);
}

// Arguments are the target, the offset in the target and the byte count. Bytes come from this
// buffer's position, which moves on, while the target keeps its own position.
NativeResult ba_read_bytes(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<std::uint32_t> offset = to_bits32(arg(argv, argc, 1));
  if (!offset) return native_threw();
  const Result<std::uint32_t> length = to_bits32(arg(argv, argc, 2));
  if (!length) return native_threw();
  const std::uint64_t len = d.bytes.size();
  // Worked out after the conversions above, as these can run script code that changes the buffer
  // or its position.
  const std::uint64_t available = d.position >= len ? 0 : len - d.position;
  // A count of 0 means all that is left. A count past the end raises before the target is touched.
  const auto r = byte_array_read(d, *length == 0 ? available : *length);
  if (!r) return native_threw();
  // Copied out so that the bytes stay put when the target is this same object and its buffer
  // grows.
  const std::vector<std::uint8_t> copy(r->begin(), r->end());
  const Result<ByteArrayData*> target = as_byte_array(arg(argv, argc, 0));
  if (!target) return native_threw();
  ByteArrayData& t = **target;
  // byte_array_write works at the position, so the offset is put there for the moment, and the old
  // position returns even when the write fails. It is saved after the read, so when source and
  // target are one object the bytes just read stay counted.
  const std::uint32_t saved = t.position;
  t.position = *offset;
  const Result<void> w = byte_array_write(t, copy);
  t.position = saved;
  if (!w) return native_threw();
  return native_value(abi::kUndefined);
}

// Copies a range of the source buffer to this buffer's position. The source's own position is
// neither used nor moved.
NativeResult ba_write_bytes(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<ByteArrayData*> source = as_byte_array(arg(argv, argc, 0));
  if (!source) return native_threw();
  const std::uint64_t src_len = (*source)->bytes.size();
  std::uint64_t begin = 0;
  if (argc >= 2) {
    const Result<std::int32_t> o = object::to_int32(argv[1]);
    if (!o) return native_threw();
    // An offset past the end is held to the source length. A negative one becomes that length too,
    // which leaves nothing to copy.
    begin = *o < 0 ? src_len : std::min<std::uint64_t>(static_cast<std::uint64_t>(*o), src_len);
  }
  // With no count, or a count of zero, NaN or positive infinity, the copy runs to the end of the
  // source. In a source of 10 bytes, offset 4 with count 3 copies bytes 4 to 6, and with count 0
  // bytes 4 to 9.
  std::uint64_t end = src_len;
  if (argc >= 3) {
    const Result<double> l = object::to_number(argv[2]);
    if (!l) return native_threw();
    const double count = *l;
    if (count < 0) {
      end = begin;  // a negative count copies nothing
    } else if (std::isfinite(count) && count != 0) {
      end = std::min(static_cast<double>(begin) + std::trunc(count), static_cast<double>(src_len));
    }
  }
  if (end < begin) end = begin;
  const std::vector<std::uint8_t> copy((*source)->bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                       (*source)->bytes.begin() + static_cast<std::ptrdiff_t>(end));
  if (!byte_array_write(d, copy)) return native_threw();
  return native_value(abi::kUndefined);
}

// The algorithm argument: "deflate" selects a raw stream, anything else zlib.
Result<bool> raw_deflate_arg(const Value* argv, std::uint64_t argc) {
  if (argc == 0 || abi::is_undefined(argv[0])) return false;
  const Result<AsString*> s = object::to_string(argv[0]);
  if (!s) return std::unexpected(s.error());
  return (*s)->units() == u"deflate";
}

// Replaces the contents by their compressed form and leaves the position at the end. The buffer is
// assigned at the very end, so a failure leaves it as it was. The pause covers out because its
// storage becomes the object's own.
Result<void> compress_buffer(ByteArrayData& d, bool raw) {
  const memory::RegionScopePause pause;
  z_stream z{};
  // zlib reads a negative window size as a raw stream without header and checksum.
  // uncompress_buffer must be given the same choice, or it cannot read the result.
  if (deflateInit2(&z, 6, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return object::raise(ErrorText::kOutOfMemory);
  }
  // deflateBound gives an upper limit for the compressed size, so a single deflate call with
  // Z_FINISH can complete the stream and no output loop is needed.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(d.bytes.size())));
  z.next_in = d.bytes.data();
  z.avail_in = static_cast<uInt>(d.bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const std::uint64_t produced = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return object::raise(ErrorText::kOutOfMemory);
  if (produced > kByteArrayMaxLength) return object::raise(ErrorText::kIndexOutOfBounds);
  out.resize(static_cast<std::size_t>(produced));
  d.bytes = std::move(out);
  d.position = static_cast<std::uint32_t>(produced);
  return {};
}

// Replaces the contents by their decompressed form and puts the position at 0, ready for reading.
// The old bytes stay in place until the whole stream has been decoded, so a failure loses nothing.
// An empty buffer holds no stream and raises kDecompressFailed.
Result<void> uncompress_buffer(ByteArrayData& d, bool raw) {
  const memory::RegionScopePause pause;
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) return object::raise(ErrorText::kOutOfMemory);
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  z.next_in = d.bytes.data();
  z.avail_in = static_cast<uInt>(d.bytes.size());
  int rc = Z_OK;
  bool ok = false;
  // The decompressed size is not known beforehand, so output is gathered in pieces of up to 16384
  // bytes: 40000 bytes arrive as 16384, 16384 and 7232. Success requires the end mark of the
  // stream; input bytes after that mark are dropped.
  for (;;) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = sizeof chunk - z.avail_out;
    if (out.size() + got > kByteArrayMaxLength) break;  // refused: more than a ByteArray may hold
    out.insert(out.end(), chunk, chunk + got);
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (rc != Z_OK) break;  // corrupt data, or Z_BUF_ERROR: the input ended early
  }
  inflateEnd(&z);
  if (!ok) return object::raise(ErrorText::kDecompressFailed);
  d.bytes = std::move(out);
  d.position = 0;
  return {};
}

// Without an algorithm argument this writes zlib format, unlike ba_deflate, which is fixed to a
// raw stream.
NativeResult ba_compress(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<bool> raw = raw_deflate_arg(argv, argc);
  if (!raw || !compress_buffer(d, *raw)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult ba_uncompress(Value receiver, const Value* argv, std::uint64_t argc) {
  RECEIVER;
  const Result<bool> raw = raw_deflate_arg(argv, argc);
  if (!raw || !uncompress_buffer(d, *raw)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult ba_deflate(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  if (!compress_buffer(d, true)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult ba_inflate(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  if (!uncompress_buffer(d, true)) return native_threw();
  return native_value(abi::kUndefined);
}

// Decodes the whole buffer whatever the position is, and does not move it. Unlike read_text, it
// does not stop at a zero byte.
NativeResult ba_to_string(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  std::span<const std::uint8_t> b(d.bytes);
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b = b.subspan(3);
  return native_value(text_value(decode_utf8(b)));
}

NativeResult ba_read_object(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  (void)d;
  object::note_not_implemented("ByteArray.readObject (AMF)");
  return native_value(abi::kUndefined);
}

NativeResult ba_write_object(Value receiver, const Value*, std::uint64_t) {
  RECEIVER;
  (void)d;
  object::note_not_implemented("ByteArray.writeObject (AMF)");
  return native_value(abi::kUndefined);
}

#undef RECEIVER

}  // namespace

// Binds the script names to the natives above; several names share one function where the bytes
// come out the same.
void install_byte_array(Installer& in) {
  AsClass* c = object::find_class("flash.utils::ByteArray");
  in.accessor(c, "length", &ba_get_length, &ba_set_length);
  in.accessor(c, "position", &ba_get_position, &ba_set_position);
  in.getter(c, "bytesAvailable", &ba_bytes_available);
  in.accessor(c, "endian", &ba_get_endian, &ba_set_endian);
  in.getter(c, "objectEncoding", &ba_object_encoding);
  in.method(c, "clear", &ba_clear);
  in.method(c, "readBoolean", &ba_read_boolean);
  // The template arguments are the width in bytes and whether the top bit is a sign.
  in.method(c, "readByte", &ba_read_integer<1, true>);
  in.method(c, "readUnsignedByte", &ba_read_integer<1, false>);
  in.method(c, "readShort", &ba_read_integer<2, true>);
  in.method(c, "readUnsignedShort", &ba_read_integer<2, false>);
  in.method(c, "readInt", &ba_read_integer<4, true>);
  in.method(c, "readUnsignedInt", &ba_read_integer<4, false>);
  in.method(c, "readFloat", &ba_read_float);
  in.method(c, "readDouble", &ba_read_double);
  in.method(c, "readUTF", &ba_read_utf);
  in.method(c, "readUTFBytes", &ba_read_utf_bytes);
  // The native looks at the length alone, so a character set argument has no effect and the bytes
  // are decoded as UTF-8.
  in.method(c, "readMultiByte", &ba_read_utf_bytes);
  in.method(c, "readBytes", &ba_read_bytes);
  in.method(c, "writeBoolean", &ba_write_boolean);
  in.method(c, "writeByte", &ba_write_integer<1>);
  in.method(c, "writeShort", &ba_write_integer<2>);
  in.method(c, "writeInt", &ba_write_integer<4>);
  // Signed and unsigned writes need no separate versions, since the low four bytes are the same
  // for both.
  in.method(c, "writeUnsignedInt", &ba_write_integer<4>);
  in.method(c, "writeFloat", &ba_write_float);
  in.method(c, "writeDouble", &ba_write_double);
  in.method(c, "writeUTF", &ba_write_utf);
  in.method(c, "writeUTFBytes", &ba_write_utf_bytes);
  // As with reading, a second argument is ignored and the text is written as UTF-8.
  in.method(c, "writeMultiByte", &ba_write_utf_bytes);
  in.method(c, "writeBytes", &ba_write_bytes);
  in.method(c, "compress", &ba_compress);
  in.method(c, "uncompress", &ba_uncompress);
  in.method(c, "deflate", &ba_deflate);
  in.method(c, "inflate", &ba_inflate);
  in.method(c, "toString", &ba_to_string);
  in.method(c, "readObject", &ba_read_object);
  in.method(c, "writeObject", &ba_write_object);
}

}  // namespace orv::builtins
