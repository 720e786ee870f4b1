#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::test {

// Appends the ABC encodings of numbers.
void put_u30(std::vector<std::uint8_t>& out, std::uint32_t v);  // also u32 and s32 (as bits)
void put_s24(std::vector<std::uint8_t>& out, std::int32_t v);

// Assembles method code: opcodes with their operands, byte by byte.
class CodeWriter {
 public:
  // An opcode followed by u30 operands.
  CodeWriter& op(std::uint8_t opcode, std::initializer_list<std::uint32_t> u30s = {});
  // A branch opcode with its s24 offset (relative to the end of the instruction).
  CodeWriter& branch(std::uint8_t opcode, std::int32_t offset);
  CodeWriter& lookup_switch(std::int32_t default_offset, std::initializer_list<std::int32_t> cases);
  CodeWriter& u8(std::uint8_t v);
  CodeWriter& u30(std::uint32_t v);
  CodeWriter& s24(std::int32_t v);
  CodeWriter& raw(std::initializer_list<std::uint8_t> bytes);
  std::size_t size() const { return code_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return code_; }

 private:
  std::vector<std::uint8_t> code_;
};

struct TraitSpec {
  std::uint32_t name = 0;  // multiname index
  std::uint8_t kind = 0;   // 0 slot, 1 method, 2 getter, 3 setter, 4 class, 5 function, 6 const
  std::uint8_t attributes = 0;
  std::uint32_t id = 0;
  std::uint32_t index = 0;  // type multiname, class index or method index
  std::uint32_t value_index = 0;
  std::uint8_t value_kind = 0;
  std::vector<std::uint32_t> metadata;  // written when attributes has 0x4
};

// A trait with only its name, kind, id and index set.
inline TraitSpec trait_spec(std::uint32_t name, std::uint8_t kind, std::uint32_t id, std::uint32_t index) {
  TraitSpec t;
  t.name = name;
  t.kind = kind;
  t.id = id;
  t.index = index;
  return t;
}

struct MethodSpec {
  std::vector<std::uint32_t> param_types;
  std::uint32_t return_type = 0;
  std::uint32_t name = 0;
  std::uint8_t flags = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> optional;  // written when flags has 0x08
  std::vector<std::uint32_t> param_names;                        // written when flags has 0x80
};

struct ExceptionSpec {
  std::uint32_t from = 0, to = 0, target = 0, exc_type = 0, var_name = 0;
};

struct BodySpec {
  std::uint32_t method = 0;
  std::uint32_t max_stack = 2, local_count = 1, init_scope_depth = 0, max_scope_depth = 1;
  std::vector<std::uint8_t> code;
  std::vector<ExceptionSpec> exceptions;
  std::vector<TraitSpec> traits;
};

struct InstanceSpec {
  std::uint32_t name = 0, super_name = 0;
  std::uint8_t flags = 0;
  std::uint32_t protected_ns = 0;  // written when flags has 0x08
  std::vector<std::uint32_t> interfaces;
  std::uint32_t iinit = 0;
  std::vector<TraitSpec> traits;
};

struct ClassSpec {
  std::uint32_t cinit = 0;
  std::vector<TraitSpec> traits;
};

// Builds ABC blocks for tests. Indices are not checked, so malformed blocks are easy
// to make; `*_raw` entries are written exactly as given.
class AbcBuilder {
 public:
  std::uint16_t minor_version = 16, major_version = 46;

  std::uint32_t int_const(std::int32_t v);
  std::uint32_t uint_const(std::uint32_t v);
  std::uint32_t double_const(double v);
  std::uint32_t string(std::string_view s);  // deduplicated
  std::uint32_t ns(std::uint8_t kind, std::string_view name);
  std::uint32_t ns_raw(std::uint8_t kind, std::uint32_t name_index);
  std::uint32_t ns_set(std::vector<std::uint32_t> namespaces);
  std::uint32_t qname(std::uint32_t ns_index, std::string_view name);
  // A QName in the public package namespace "" (created once).
  std::uint32_t public_name(std::string_view name);
  // Kind byte and operands, encoded as given.
  std::uint32_t multiname_raw(std::uint8_t kind, std::initializer_list<std::uint32_t> u30s);
  std::uint32_t method(MethodSpec m);
  std::uint32_t metadata(std::uint32_t name, std::vector<std::pair<std::uint32_t, std::uint32_t>> items);
  void body(BodySpec b);
  std::uint32_t add_class(InstanceSpec instance, ClassSpec klass);
  void script(std::uint32_t init, std::vector<TraitSpec> traits = {});

  // Convenience: a method with a body of the given code; returns the method index.
  std::uint32_t method_with_body(const std::vector<std::uint8_t>& code, std::uint32_t max_stack = 8,
                                 std::uint32_t local_count = 4);

  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::int32_t> ints_;
  std::vector<std::uint32_t> uints_;
  std::vector<double> doubles_;
  std::vector<std::string> strings_;
  std::map<std::string, std::uint32_t, std::less<>> string_index_;
  std::vector<std::uint8_t> namespaces_;  // encoded entries
  std::uint32_t namespace_count_ = 0;
  std::vector<std::uint8_t> ns_sets_;
  std::uint32_t ns_set_count_ = 0;
  std::vector<std::uint8_t> multinames_;
  std::uint32_t multiname_count_ = 0;
  std::uint32_t public_ns_ = 0;
  std::vector<std::uint8_t> methods_;
  std::uint32_t method_count_ = 0;
  std::vector<std::uint8_t> metadata_;
  std::uint32_t metadata_count_ = 0;
  std::vector<std::uint8_t> instances_, classes_;
  std::uint32_t class_count_ = 0;
  std::vector<std::uint8_t> scripts_;
  std::uint32_t script_count_ = 0;
  std::vector<std::uint8_t> bodies_;
  std::uint32_t body_count_ = 0;
};

// Opcode bytes used by tests and benchmarks.
namespace op {
inline constexpr std::uint8_t nop = 0x02, throw_ = 0x03, kill = 0x08, label = 0x09, iflt = 0x15, ifnlt = 0x0C,
                              jump = 0x10, iftrue = 0x11, iffalse = 0x12, lookupswitch = 0x1B, popscope = 0x1D,
                              pushnull = 0x20, pushbyte = 0x24, pushshort = 0x25, pushtrue = 0x26, pop = 0x29,
                              dup = 0x2A, pushstring = 0x2C, pushint = 0x2D, pushdouble = 0x2F, pushscope = 0x30,
                              hasnext2 = 0x32, li8 = 0x35, callproperty = 0x46, returnvoid = 0x47,
                              returnvalue = 0x48, constructsuper = 0x49, callpropvoid = 0x4F, newarray = 0x56,
                              getdescendants = 0x59, findpropstrict = 0x5D, getlex = 0x60, setproperty = 0x61,
                              getlocal = 0x62, setlocal = 0x63, getscopeobject = 0x65, getproperty = 0x66,
                              initproperty = 0x68, coerce = 0x80, add = 0xA0, add_i = 0xC5, getlocal0 = 0xD0,
                              getlocal1 = 0xD1, setlocal3 = 0xD7, debug = 0xEF, debugline = 0xF0, debugfile = 0xF1;
}  // namespace op

}  // namespace orv::test
