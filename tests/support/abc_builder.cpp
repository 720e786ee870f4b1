/*
 * Assembles ActionScript bytecode (ABC) in memory: CodeWriter gathers the instructions of a body,
 * and AbcBuilder encodes entries into one buffer per section as they are added. Most adding calls
 * return an index that later calls take as an operand, so an entry is added before whatever refers
 * to it. Constant pool indexes start at 1, while method, metadata and class indexes start at 0.
 * bytes() finally joins the buffers behind their counts, in the order the format fixes.
 */
#include "support/abc_builder.h"

#include <bit>

namespace orv::test {
namespace {

void put_traits(std::vector<std::uint8_t>& out, const std::vector<TraitSpec>& traits) {
  put_u30(out, static_cast<std::uint32_t>(traits.size()));
  for (const TraitSpec& t : traits) {
    put_u30(out, t.name);
    // Attributes take the high four bits and the kind the low four: attributes 4 with kind 1 give
    // 0x41.
    out.push_back(static_cast<std::uint8_t>(t.attributes << 4 | t.kind));
    put_u30(out, t.id);
    put_u30(out, t.index);
    // Only slots (0) and constants (6) have a value field, and its kind byte follows only when the
    // index is not 0. A reader would take a surplus byte for the next trait.
    if (t.kind == 0 || t.kind == 6) {
      put_u30(out, t.value_index);
      if (t.value_index != 0) out.push_back(t.value_kind);
    }
    if (t.attributes & 0x4) {
      put_u30(out, static_cast<std::uint32_t>(t.metadata.size()));
      for (auto m : t.metadata) put_u30(out, m);
    }
  }
}

// The count includes the unwritten entry 0, so three entries are announced as 4; an empty pool is
// announced as 0, not 1.
void put_pool_count(std::vector<std::uint8_t>& out, std::size_t entries) {
  put_u30(out, entries == 0 ? 0 : static_cast<std::uint32_t>(entries + 1));
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. Testing after the push lets 0 still write one byte. All 32 bits are kept, in at most five
// bytes.
void put_u30(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(v ? (b | 0x80) : b);
  } while (v);
}

// Low byte first in two's complement, so -2 becomes FE FF FF. The top byte is dropped: only
// -8388608 to 8388607 survive.
void put_s24(std::vector<std::uint8_t>& out, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  out.push_back(u & 0xFF);
  out.push_back((u >> 8) & 0xFF);
  out.push_back((u >> 16) & 0xFF);
}

CodeWriter& CodeWriter::op(std::uint8_t opcode, std::initializer_list<std::uint32_t> u30s) {
  code_.push_back(opcode);
  for (auto v : u30s) put_u30(code_, v);
  return *this;
}
// The offset goes out as given; there are no labels, so the caller counts the bytes.
CodeWriter& CodeWriter::branch(std::uint8_t opcode, std::int32_t offset) {
  code_.push_back(opcode);
  put_s24(code_, offset);
  return *this;
}
CodeWriter& CodeWriter::lookup_switch(std::int32_t default_offset, std::initializer_list<std::int32_t> cases) {
  code_.push_back(0x1B);
  put_s24(code_, default_offset);
  // The format stores the number of cases less one, three cases as 2, so the list needs at least
  // one.
  put_u30(code_, static_cast<std::uint32_t>(cases.size() - 1));
  for (auto c : cases) put_s24(code_, c);
  return *this;
}
CodeWriter& CodeWriter::u8(std::uint8_t v) {
  code_.push_back(v);
  return *this;
}
CodeWriter& CodeWriter::u30(std::uint32_t v) {
  put_u30(code_, v);
  return *this;
}
CodeWriter& CodeWriter::s24(std::int32_t v) {
  put_s24(code_, v);
  return *this;
}
CodeWriter& CodeWriter::raw(std::initializer_list<std::uint8_t> bytes) {
  code_.insert(code_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The size after the push is the index, so the first constant gets 1. Equal values are not merged.
std::uint32_t AbcBuilder::int_const(std::int32_t v) {
  ints_.push_back(v);
  return static_cast<std::uint32_t>(ints_.size());
}
std::uint32_t AbcBuilder::uint_const(std::uint32_t v) {
  uints_.push_back(v);
  return static_cast<std::uint32_t>(uints_.size());
}
std::uint32_t AbcBuilder::double_const(double v) {
  doubles_.push_back(v);
  return static_cast<std::uint32_t>(doubles_.size());
}
// Repeated text returns the index of its first entry, so names can be passed freely without
// growing the pool.
std::uint32_t AbcBuilder::string(std::string_view s) {
  if (auto it = string_index_.find(s); it != string_index_.end()) return it->second;
  strings_.emplace_back(s);
  auto index = static_cast<std::uint32_t>(strings_.size());
  string_index_.emplace(std::string(s), index);
  return index;
}
std::uint32_t AbcBuilder::ns(std::uint8_t kind, std::string_view name) { return ns_raw(kind, string(name)); }
std::uint32_t AbcBuilder::ns_raw(std::uint8_t kind, std::uint32_t name_index) {
  namespaces_.push_back(kind);
  put_u30(namespaces_, name_index);
  // Entries vary in length, so the count is kept beside the buffer.
  return ++namespace_count_;
}
std::uint32_t AbcBuilder::ns_set(std::vector<std::uint32_t> namespaces) {
  put_u30(ns_sets_, static_cast<std::uint32_t>(namespaces.size()));
  for (auto n : namespaces) put_u30(ns_sets_, n);
  return ++ns_set_count_;
}
std::uint32_t AbcBuilder::qname(std::uint32_t ns_index, std::string_view name) {
  std::uint32_t s = string(name);
  return multiname_raw(0x07, {ns_index, s});
}
std::uint32_t AbcBuilder::public_name(std::string_view name) {
  // Made on first use and then shared; 0 can mean "not yet made" because ns() returns indexes from
  // 1.
  if (public_ns_ == 0) public_ns_ = ns(0x16, "");
  return qname(public_ns_, name);
}
std::uint32_t AbcBuilder::multiname_raw(std::uint8_t kind, std::initializer_list<std::uint32_t> u30s) {
  multinames_.push_back(kind);
  for (auto v : u30s) put_u30(multinames_, v);
  return ++multiname_count_;
}
std::uint32_t AbcBuilder::method(MethodSpec m) {
  put_u30(methods_, static_cast<std::uint32_t>(m.param_types.size()));
  put_u30(methods_, m.return_type);
  for (auto t : m.param_types) put_u30(methods_, t);
  put_u30(methods_, m.name);
  methods_.push_back(m.flags);
  // Defaults and parameter names are written only if their flag is set; filling the vectors alone
  // has no effect. No count precedes the names, so there must be one per parameter type.
  if (m.flags & 0x08) {
    put_u30(methods_, static_cast<std::uint32_t>(m.optional.size()));
    for (auto [index, kind] : m.optional) {
      put_u30(methods_, index);
      methods_.push_back(kind);
    }
  }
  if (m.flags & 0x80)
    for (auto n : m.param_names) put_u30(methods_, n);
  return method_count_++;
}
std::uint32_t AbcBuilder::metadata(std::uint32_t name, std::vector<std::pair<std::uint32_t, std::uint32_t>> items) {
  put_u30(metadata_, name);
  put_u30(metadata_, static_cast<std::uint32_t>(items.size()));
  // All keys come first, then all values: pairs (1, 2) and (3, 4) are written 1 3 2 4.
  for (auto& it : items) put_u30(metadata_, it.first);
  for (auto& it : items) put_u30(metadata_, it.second);
  return metadata_count_++;
}
void AbcBuilder::body(BodySpec b) {
  put_u30(bodies_, b.method);
  put_u30(bodies_, b.max_stack);
  put_u30(bodies_, b.local_count);
  put_u30(bodies_, b.init_scope_depth);
  put_u30(bodies_, b.max_scope_depth);
  put_u30(bodies_, static_cast<std::uint32_t>(b.code.size()));
  append(bodies_, b.code);
  put_u30(bodies_, static_cast<std::uint32_t>(b.exceptions.size()));
  for (auto& e : b.exceptions)
    for (auto v : {e.from, e.to, e.target, e.exc_type, e.var_name}) put_u30(bodies_, v);
  put_traits(bodies_, b.traits);
  ++body_count_;
}
// Both halves are added in one call, which keeps the nth instance and the nth class together under
// the single count that bytes() writes.
std::uint32_t AbcBuilder::add_class(InstanceSpec in, ClassSpec klass) {
  put_u30(instances_, in.name);
  put_u30(instances_, in.super_name);
  instances_.push_back(in.flags);
  if (in.flags & 0x08) put_u30(instances_, in.protected_ns);
  put_u30(instances_, static_cast<std::uint32_t>(in.interfaces.size()));
  for (auto i : in.interfaces) put_u30(instances_, i);
  put_u30(instances_, in.iinit);
  put_traits(instances_, in.traits);
  put_u30(classes_, klass.cinit);
  put_traits(classes_, klass.traits);
  return class_count_++;
}
void AbcBuilder::script(std::uint32_t init, std::vector<TraitSpec> traits) {
  put_u30(scripts_, init);
  put_traits(scripts_, traits);
  ++script_count_;
}
std::uint32_t AbcBuilder::method_with_body(const std::vector<std::uint8_t>& code, std::uint32_t max_stack,
                                           std::uint32_t local_count) {
  std::uint32_t m = method({});
  BodySpec b;
  b.method = m;
  b.max_stack = max_stack;
  b.local_count = local_count;
  b.code = code;
  body(std::move(b));
  return m;
}

std::vector<std::uint8_t> AbcBuilder::bytes() const {
  std::vector<std::uint8_t> out;
  out.push_back(minor_version & 0xFF);
  out.push_back(minor_version >> 8);
  out.push_back(major_version & 0xFF);
  out.push_back(major_version >> 8);
  put_pool_count(out, ints_.size());
  // The cast keeps the bit pattern, so a negative integer takes five bytes: -1 is FF FF FF FF 0F.
  for (auto v : ints_) put_u30(out, static_cast<std::uint32_t>(v));
  put_pool_count(out, uints_.size());
  for (auto v : uints_) put_u30(out, v);
  put_pool_count(out, doubles_.size());
  for (double d : doubles_) {
    auto bits = std::bit_cast<std::uint64_t>(d);
    // Shifting puts the low byte first whatever the host's byte order.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  put_pool_count(out, strings_.size());
  for (auto& s : strings_) {
    put_u30(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  put_pool_count(out, namespace_count_);
  append(out, namespaces_);
  put_pool_count(out, ns_set_count_);
  append(out, ns_sets_);
  put_pool_count(out, multiname_count_);
  append(out, multinames_);
  put_u30(out, method_count_);
  append(out, methods_);
  put_u30(out, metadata_count_);
  append(out, metadata_);
  put_u30(out, class_count_);
  append(out, instances_);
  append(out, classes_);
  put_u30(out, script_count_);
  append(out, scripts_);
  put_u30(out, body_count_);
  append(out, bodies_);
  return out;
}

}  // namespace orv::test
