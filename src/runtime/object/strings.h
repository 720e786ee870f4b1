#pragma once

// ActionScript strings: UTF-16 code units in an AsString record. Atoms are interned strings,
// unique for their content and never freed, so names compare by address.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "abi/value.h"

namespace orv::object {

using abi::Value;

struct AsString {
  char16_t* data;        // exactly `length` units, owned; null when the length is 0
  std::uint64_t length;  // in code units
  std::uint8_t mark;
  std::uint8_t interned;  // 1 for an atom
  // 1: `data` is the start of a buffer shared with other strings (string_building.h), which the
  // record holds a reference to instead of owning `data`.
  std::uint8_t shared_buffer = 0;
  // Atoms: whether the text is an element index name (props.h), worked out on first need.
  std::uint8_t index_name = kIndexNameUnknown;
  // 1: made by concatenation and handed to nobody else yet (string_building.h).
  std::uint8_t fresh = 0;
  union Link {
    // A collectable string: its atom once it has been interned, so a key used again is not
    // hashed again. Atoms are never freed, so it stays valid.
    AsString* atom;
    // An atom: the stamp of the last trait table found not to hold the name (traits.h), 0 for
    // none, so a run-time key on a dynamic object skips the trait search.
    std::uint64_t absent_from;
  };
  Link link{nullptr};

  static constexpr std::uint8_t kIndexNameUnknown = 0;
  static constexpr std::uint8_t kIsIndexName = 1;
  static constexpr std::uint8_t kNotIndexName = 2;

  std::u16string_view units() const { return {data, static_cast<std::size_t>(length)}; }
};

inline Value string_value(const AsString* s) { return abi::box_pointer(abi::kTagString, s); }
inline AsString* as_string(Value v) { return abi::as_pointer<AsString>(v); }

// Makes a string record over a buffer allocated with new char16_t[] (ownership passes to the
// record; null with length 0), registers it and counts 2 * length + 48 bytes.
AsString* alloc_string(char16_t* owned, std::uint64_t length, bool interned);
// A collectable string over the start of a shared buffer it already holds a reference to;
// counts the record and `new_buffer_bytes`.
AsString* alloc_shared_string(char16_t* units, std::uint64_t length, std::uint64_t new_buffer_bytes);
// A new collectable string; empty text gives the shared empty string.
AsString* new_string(std::string_view utf8);
AsString* new_string_utf16(std::u16string_view units);
// Frees a record and its buffer (the Collector's sweep; never an atom).
void free_string(AsString* s);

// The atom of the content, made on first use. Callers keep ownership of what they pass.
AsString* intern_utf16(std::u16string_view units);
AsString* intern_str(std::string_view utf8);
// An atom itself, or the atom of a collectable string's content (the argument stays collectable
// and remembers its atom).
AsString* intern_string_slow(AsString* s);
inline AsString* intern_string(AsString* s) {
  if (s->interned != 0) return s;
  return s->link.atom != nullptr ? s->link.atom : intern_string_slow(s);
}
// The atom for the content if one exists; never makes one.
AsString* find_atom(std::u16string_view units);
AsString* find_atom_utf8(std::string_view utf8);
std::size_t atom_count();

// The atom of length 0.
AsString* empty_string();
// The atom of the one-unit text `unit`, kept in a table by unit after its first use.
AsString* unit_string(char16_t unit);

// UTF-8 text of a string; unpaired surrogates become U+FFFD.
std::string to_utf8(const AsString* s);
bool equal_units(const AsString* a, const AsString* b);

}  // namespace orv::object
