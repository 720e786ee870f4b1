/*
 * Sorts the elements of Arrays and Vectors for script code. The entry points read their arguments,
 * then copy the elements into records that carry the original position, so ordering works on a
 * snapshot while comparators and conversions may run script. One partitioning routine drives the
 * different comparators, which report equal pairs through a shared all_distinct flag. A conversion
 * or call that throws ends the sort early, and the receiver is written only after the ordering has
 * succeeded.
 */
#include "runtime/builtins/sort.h"

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "runtime/builtins/array.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/props.h"

namespace orv::builtins {

using object::AsObject;
using object::AsString;
using object::ErrorText;
using object::ObjectKind;
using object::Thrown;

namespace {

// A comparator's result when a conversion or a call threw.
constexpr int kFailed = 2;

// The quicksort every kernel follows step for step. cmp(record, pivot) gives -1, 0, 1 or
// kFailed. The shorter part is sorted by a nested call and the longer one by the loop, which
// keeps the order of comparisons of sorting both nested and bounds the depth by log2 n.
template <typename Rec, typename Cmp>
bool quicksort(Rec* r, std::size_t n, Cmp& cmp) {
  // Each round partitions [0, n) around one pivot. Either part has at most n - 1 records, so the
  // loop ends even when a script comparator contradicts itself. A false return leaves the records
  // half ordered.
  for (;;) {
    if (n < 2) return true;
    if (n == 2) {
      const int c = cmp(r[0], r[1]);
      if (c == kFailed) return false;
      if (c > 0) std::swap(r[0], r[1]);
      return true;
    }
    if (n == 3) {
      int c = cmp(r[0], r[1]);
      if (c == kFailed) return false;
      if (c > 0) std::swap(r[0], r[1]);
      c = cmp(r[1], r[2]);
      if (c == kFailed) return false;
      if (c > 0) {
        std::swap(r[1], r[2]);
        c = cmp(r[0], r[1]);
        if (c == kFailed) return false;
        if (c > 0) std::swap(r[0], r[1]);
      }
      return true;
    }
    // The middle record becomes the pivot and waits in slot 0. Sorting 3, 1, 2, 2 first gives 2,
    // 1, 3, 2; i stops at 2 on the 3, m stops at 1 on the 1, and the pivot swaps into slot 1. That
    // leaves 1, 2, 3, 2 with a left part of one and a right part of two.
    std::swap(r[0], r[n / 2]);
    std::size_t i = 0;
    std::size_t j = n;
    std::size_t m = 0;
    for (;;) {
      // The bounds on i here and on m below keep both scans inside the array whatever the
      // comparator answers. Records equal to the pivot stop neither scan.
      for (++i; i < n; ++i) {
        const int c = cmp(r[i], r[0]);
        if (c == kFailed) return false;
        if (c > 0) break;
      }
      for (m = j - 1; m > 0; --m) {
        const int c = cmp(r[m], r[0]);
        if (c == kFailed) return false;
        if (c < 0) break;
      }
      // Once the scans have crossed, a record strictly between m and i has compared neither above
      // nor below the pivot, so it is in place and belongs to neither part.
      if (m < i) break;
      std::swap(r[i], r[m]);
      j = m;
    }
    std::swap(r[0], r[m]);
    const std::size_t left = m;
    const std::size_t right = n - i;
    if (left < right) {
      if (!quicksort(r, left, cmp)) return false;
      r += i;
      n = right;
    } else {
      if (!quicksort(r + i, right, cmp)) return false;
      n = left;
    }
  }
}

int sign_of(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// NaN equals NaN and sorts after every number.
int compare_numbers(double a, double b) {
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return sign_of(a, b);
}

// The text of a value for one comparison; numbers are written into the buffer rather than
// into a new string.
struct SortText {
  char16_t buffer[object::kNumberTextMax];
  // Points either into buffer or at the units of a converted string, so a SortText must stay where
  // it is while units is read: a copy would still look into the first object's buffer.
  std::u16string_view units;
};

// Returns false when the conversion threw. Numbers are formatted as ASCII and widened to UTF-16
// units, so they compare as text: 10 sorts before 9 because "1" is below "9".
bool sort_text(Value v, SortText& t) {
  if (abi::is_double(v) || abi::is_int(v)) {
    char ascii[object::kNumberTextMax];
    const std::size_t n = abi::is_int(v) ? object::format_int(abi::as_int(v), ascii)
                                         : object::format_number(abi::as_double(v), ascii);
    for (std::size_t i = 0; i < n; ++i) t.buffer[i] = static_cast<unsigned char>(ascii[i]);
    t.units = {t.buffer, n};
    return true;
  }
  const Result<AsString*> s = object::to_string(v);
  if (!s) return false;
  t.units = (*s)->units();
  return true;
}

// Undefined elements last, the mode's comparison (negated when descending) otherwise; every
// equal result clears all_distinct.
template <typename Mode>
struct ElementOrder {
  Mode mode;
  bool descending;
  bool* all_distinct;

  // Undefined elements are ranked before the mode is asked, so they stay last in descending order
  // too and never reach a script comparator. Clearing the flag on a 0 is right because quicksort
  // never compares a record with itself.
  int operator()(const SortRecord& a, const SortRecord& b) {
    int c;
    const bool ua = abi::is_undefined(a.element);
    const bool ub = abi::is_undefined(b.element);
    if (ua || ub) {
      c = ua ? (ub ? 0 : 1) : -1;
    } else {
      c = mode(a.element, b.element);
      // This test has to come before the negation, because quicksort recognises kFailed only as 2
      // and would take -2 for an ordinary smaller result.
      if (c == kFailed) return kFailed;
      if (descending) c = -c;
    }
    if (c == 0) *all_distinct = false;
    return c;
  }
};

// Converts both elements anew for each comparison, a before b, so an element's conversion may run
// many times in one sort.
struct StringMode {
  bool fold;
  int operator()(Value a, Value b) const {
    SortText ta;
    SortText tb;
    if (!sort_text(a, ta) || !sort_text(b, tb)) return kFailed;
    return compare_units(ta.units, tb.units, fold);
  }
};

struct NumberMode {
  int operator()(Value a, Value b) const {
    const Result<double> x = abi::is_number(a) ? Result<double>(abi::number_of(a)) : object::to_number(a);
    if (!x) return kFailed;
    const Result<double> y = abi::is_number(b) ? Result<double>(abi::number_of(b)) : object::to_number(b);
    if (!y) return kFailed;
    return compare_numbers(*x, *y);
  }
};

// Only the sign of the function's result counts: 0.25 gives 1, which a cast to int would have
// turned into 0, and NaN fails both tests and counts as equal.
struct FunctionMode {
  Value fn;
  int operator()(Value a, Value b) const {
    const Value args[2] = {a, b};
    const NativeResult r = object::call_value(fn, abi::kNull, args, 2);
    if ((r.threw & 1) != 0) return kFailed;
    const Result<double> d = object::to_number(r.value);
    if (!d) return kFailed;
    return *d > 0 ? 1 : (*d < 0 ? -1 : 0);
  }
};

template <typename Mode>
bool run_element_sort(std::vector<SortRecord>& records, Mode mode, bool descending, bool& all_distinct) {
  ElementOrder<Mode> order{mode, descending, &all_distinct};
  return quicksort(records.data(), records.size(), order);
}

std::vector<SortRecord> collect_sort_keys(const std::vector<Value>& values) {
  std::vector<SortRecord> records(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) records[i] = {static_cast<std::uint32_t>(i), values[i]};
  return records;
}

bool is_callable(Value v) {
  if (!abi::is_object(v)) return false;
  const ObjectKind k = object::as_object(v)->kind;
  return k == ObjectKind::kFunction || k == ObjectKind::kClassObject;
}

struct NumberRecord {
  double value;
  std::uint32_t index;
};

// NUMERIC over elements that are all numbers: their values are decoded once, which runs no code,
// and the kernel makes the same comparisons in the same order.
bool sort_plain_numbers(std::vector<SortRecord>& records, bool descending, bool& all_distinct) {
  // Relies on records being in snapshot order, since the sorted numbers fetch their records back
  // through index as a position. False means a non-number was met; records and all_distinct are
  // untouched by then, so the caller can start over with NumberMode.
  std::vector<NumberRecord> numbers(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!abi::is_number(records[i].element)) return false;
    numbers[i] = {abi::number_of(records[i].element), records[i].index};
  }
  auto cmp = [descending, &all_distinct](const NumberRecord& a, const NumberRecord& b) {
    const int c = compare_numbers(a.value, b.value);
    if (c == 0) all_distinct = false;
    return descending ? -c : c;
  };
  quicksort(numbers.data(), numbers.size(), cmp);
  std::vector<SortRecord> sorted(records.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) sorted[i] = records[numbers[i].index];
  records = std::move(sorted);
  return true;
}

// The compare function or the options' mode over the records.
bool sort_elements(std::vector<SortRecord>& records, Value compare, std::uint32_t options, bool& all_distinct) {
  // A compare function outranks the numeric and case options, while descending still applies to
  // its answers.
  const bool descending = (options & kDescending) != 0;
  if (!abi::is_undefined(compare)) return run_element_sort(records, FunctionMode{compare}, descending, all_distinct);
  if ((options & kNumeric) != 0) {
    if (sort_plain_numbers(records, descending, all_distinct)) return true;
    return run_element_sort(records, NumberMode{}, descending, all_distinct);
  }
  return run_element_sort(records, StringMode{(options & kCaseInsensitive) != 0}, descending, all_distinct);
}

// A failed uniqueness demand is checked first and returns 0 without writing to the receiver. With
// kReturnIndexedArray the receiver is not written either, and the positions are returned: 30, 10,
// 20 sorted numerically gives 1, 2, 0.
NativeResult finish_sort(Value receiver, const std::vector<SortRecord>& records, std::uint32_t options,
                         bool all_distinct) {
  if ((options & kUniqueSort) != 0 && !all_distinct) return object::native_value(abi::kIntZero);
  std::vector<Value> out(records.size());
  if ((options & kReturnIndexedArray) != 0) {
    for (std::size_t i = 0; i < records.size(); ++i) out[i] = abi::box_int(static_cast<std::int32_t>(records[i].index));
    return object::native_value(object::object_value(new_array(out.data(), out.size())));
  }
  for (std::size_t i = 0; i < records.size(); ++i) out[i] = records[i].element;
  // The element storage is looked up after the comparators have run, so the write goes to the
  // storage the receiver has now.
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  assign_elements(**e, out);
  return object::native_value(receiver);
}

// --- sortOn

struct FieldKey {
  double number;
  std::u16string_view text;
};

struct FieldOrder {
  const std::vector<FieldKey>* keys;
  const std::vector<std::uint32_t>* options;  // one per field
  bool* all_distinct;

  // Walks the fields until one decides. The keys form one row per snapshot position, so a row is
  // found through the record's index and not its current place: with two fields, index 3 starts at
  // key 6. Text was folded when the keys were built, hence the false.
  int operator()(const SortRecord& a, const SortRecord& b) const {
    int c = 0;
    const bool ua = abi::is_undefined(a.element);
    const bool ub = abi::is_undefined(b.element);
    if (ua || ub) {
      c = ua ? (ub ? 0 : 1) : -1;
    } else {
      const std::size_t fields = options->size();
      const FieldKey* ka = keys->data() + a.index * fields;
      const FieldKey* kb = keys->data() + b.index * fields;
      for (std::size_t f = 0; f < fields && c == 0; ++f) {
        const std::uint32_t o = (*options)[f];
        c = (o & kNumeric) != 0 ? compare_numbers(ka[f].number, kb[f].number)
                                : compare_units(ka[f].text, kb[f].text, false);
        if ((o & kDescending) != 0) c = -c;
      }
    }
    if (c == 0) *all_distinct = false;
    return c;
  }
};

// A null element gets undefined as its field and is still ordered by that key, whereas FieldOrder
// puts an undefined element last without reading its keys.
Result<Value> field_value(Value element, AsString* name) {
  if (abi::is_nullish(element)) return abi::kUndefined;
  return object::get_property(element, name, object::NamespaceSelector::of(object::NS_PUBLIC), nullptr);
}

// Gives one name per array item, or a single name for another value. The items are copied first,
// as a conversion may run script that changes the array.
Result<std::vector<AsString*>> sort_field_names(Value v) {
  std::vector<AsString*> names;
  if (abi::is_object(v) && object::as_object(v)->kind == ObjectKind::kArray) {
    const std::vector<Value> items = *array_values_copy(v);
    for (const Value item : items) {
      const Result<AsString*> s = object::to_string(item);
      if (!s) return std::unexpected(Thrown{});
      names.push_back(object::intern_string(*s));
    }
    return names;
  }
  const Result<AsString*> s = object::to_string(v);
  if (!s) return std::unexpected(Thrown{});
  names.push_back(object::intern_string(*s));
  return names;
}

// Puts the option word for the whole sort in front, then one word per field. For three fields, the
// list 16, 2 becomes 16, 2, 2 by repeating its last value, and the result is 16, 16, 2, 2; a
// longer list is cut.
Result<std::vector<std::uint32_t>> sort_option_values(Value v, std::size_t fields) {
  std::vector<std::uint32_t> options;
  if (abi::is_undefined(v)) {
    options.push_back(0);
  } else if (abi::is_object(v) && object::as_object(v)->kind == ObjectKind::kArray) {
    const std::vector<Value> items = *array_values_copy(v);
    for (const Value item : items) {
      const Result<std::uint32_t> o = to_uint32(item);
      if (!o) return std::unexpected(Thrown{});
      options.push_back(*o);
    }
    if (options.empty()) options.push_back(0);
  } else if (abi::is_object(v)) {
    const Result<double> d = object::to_number(v);
    if (!d) return std::unexpected(Thrown{});
    options.push_back(object::double_to_uint32(*d));
  } else {
    const Result<std::uint32_t> o = to_uint32(v);
    if (!o) return std::unexpected(Thrown{});
    options.push_back(*o);
  }
  // Both ends are read before the resize, which can drop the last value or, with no fields, leave
  // nothing to read.
  const std::uint32_t last = options.back();
  const std::uint32_t first = options.front();
  options.resize(fields, last);
  if (fields == 0) options.clear();
  options.insert(options.begin(), first);  // [0] is the first option value, then one per field
  return options;
}

// Reduces each element to an integer key for one numeric field. Property reads and conversions
// happen once per element, before any comparison, so the sort itself runs no script. Descending
// order is built into the key.
NativeResult sort_on_key_path(Value receiver, std::vector<SortRecord>& records, AsString* name, std::uint32_t options) {
  const bool descending = (options & kDescending) != 0;
  std::vector<KeyRecord> keys(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Value element = records[i].element;
    double v = 0;
    if (!abi::is_undefined(element)) {
      const Result<Value> f = field_value(element, name);
      if (!f) return object::native_threw();
      const Result<double> d = object::to_number(*f);
      if (!d) return object::native_threw();
      v = *d;
    }
    keys[i] = {numeric_sort_key(abi::is_undefined(element), v, descending), records[i].index};
  }
  bool all_distinct = true;
  sort_by_keys(keys.data(), keys.size(), all_distinct);
  std::vector<SortRecord> sorted(records.size());
  for (std::size_t i = 0; i < keys.size(); ++i) sorted[i] = records[keys[i].index];
  return finish_sort(receiver, sorted, options, all_distinct);
}

// Builds the table of keys before sorting, so property reads and conversions run once for each
// element and field. A throw during the build returns with the receiver unwritten.
NativeResult sort_on_fields(Value receiver, std::vector<SortRecord>& records, const std::vector<AsString*>& names,
                            const std::vector<std::uint32_t>& field_options, std::uint32_t options) {
  const std::size_t fields = names.size();
  if (fields != 0 && records.size() > kMaxElements / fields) {
    (void)object::raise(ErrorText::kOutOfMemory);
    return object::native_threw();
  }
  std::vector<FieldKey> keys(records.size() * fields);
  std::vector<std::u16string> lowered;
  std::size_t folded_fields = 0;
  // Counts exactly the fields that store a folded copy below: case-insensitive ones that are not
  // numeric, as numeric wins when both bits are set. The reserve is therefore never outgrown, and
  // k.text stays valid.
  for (const std::uint32_t o : field_options) folded_fields += (o & (kNumeric | kCaseInsensitive)) == kCaseInsensitive;
  lowered.reserve(records.size() * folded_fields);  // views into it must not move
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t f = 0; f < fields; ++f) {
      const Result<Value> v = field_value(records[i].element, names[f]);
      if (!v) return object::native_threw();
      FieldKey& k = keys[i * fields + f];
      const std::uint32_t o = field_options[f];
      if ((o & kNumeric) != 0) {
        const Result<double> d = object::to_number(*v);
        if (!d) return object::native_threw();
        k.number = *d;
        continue;
      }
      const Result<AsString*> s = object::to_string(*v);
      if (!s) return object::native_threw();
      k.text = (*s)->units();
      if ((o & kCaseInsensitive) != 0) {
        std::u16string& t = lowered.emplace_back(k.text);
        for (char16_t& c : t) c = fold_unit(c);
        k.text = t;
      }
    }
  }
  bool all_distinct = true;
  FieldOrder order{&keys, &field_options, &all_distinct};
  if (!quicksort(records.data(), records.size(), order)) return object::native_threw();
  return finish_sort(receiver, records, options, all_distinct);
}

// Runs of code points whose lower-case form is the unit plus a delta: every unit of the run
// (step 1) or every other one from the first (step 2).
struct FoldRun {
  char16_t first;
  char16_t last;
  std::uint8_t step;
  std::int32_t delta;
};

// Entries must stay in ascending order and must not overlap, because fold_unit stops at the first
// run that begins above its unit.
constexpr FoldRun kFoldRuns[] = {
    {0x0041, 0x005A, 1, 32},    {0x00C0, 0x00D6, 1, 32},   {0x00D8, 0x00DE, 1, 32},   {0x0100, 0x012E, 2, 1},
    {0x0132, 0x0136, 2, 1},     {0x0139, 0x0147, 2, 1},    {0x014A, 0x0176, 2, 1},    {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},     {0x0181, 0x0181, 1, 210},  {0x0182, 0x0184, 2, 1},    {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1},     {0x0189, 0x018A, 1, 205},  {0x018B, 0x018B, 1, 1},    {0x018E, 0x018E, 1, 79},
    {0x018F, 0x018F, 1, 202},   {0x0190, 0x0190, 1, 203},  {0x0191, 0x0191, 1, 1},    {0x0193, 0x0193, 1, 205},
    {0x0194, 0x0194, 1, 207},   {0x0196, 0x0196, 1, 211},  {0x0197, 0x0197, 1, 209},  {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211},   {0x019D, 0x019D, 1, 213},  {0x019F, 0x019F, 1, 214},  {0x01A0, 0x01A4, 2, 1},
    {0x01A7, 0x01A7, 1, 1},     {0x01A9, 0x01A9, 1, 218},  {0x01AC, 0x01AC, 1, 1},    {0x01AE, 0x01AE, 1, 218},
    {0x01AF, 0x01AF, 1, 1},     {0x01B1, 0x01B2, 1, 217},  {0x01B3, 0x01B5, 2, 1},    {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},     {0x01BC, 0x01BC, 1, 1},    {0x01C4, 0x01C4, 1, 2},    {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 1, 2},     {0x01C8, 0x01C8, 1, 1},    {0x01CA, 0x01CA, 1, 2},    {0x01CB, 0x01DB, 2, 1},
    {0x01DE, 0x01EE, 2, 1},     {0x01F1, 0x01F1, 1, 2},    {0x01F2, 0x01F4, 2, 1},    {0x01F6, 0x01F6, 1, -97},
    {0x01F7, 0x01F7, 1, -56},   {0x01F8, 0x021E, 2, 1},    {0x0220, 0x0220, 1, -130}, {0x0222, 0x0232, 2, 1},
    {0x0386, 0x0386, 1, 38},    {0x0388, 0x038A, 1, 37},   {0x038C, 0x038C, 1, 64},   {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},    {0x03A3, 0x03AB, 1, 32},   {0x03D8, 0x03EE, 2, 1},    {0x0400, 0x040F, 1, 80},
    {0x0410, 0x042F, 1, 32},    {0x0460, 0x0480, 2, 1},    {0x048A, 0x04BE, 2, 1},    {0x04C0, 0x04C0, 1, 15},
    {0x04C1, 0x04CD, 2, 1},     {0x04D0, 0x052E, 2, 1},    {0x0531, 0x0556, 1, 48},   {0x10A0, 0x10C5, 1, 7264},
    {0x1E00, 0x1E94, 2, 1},     {0x1E9E, 0x1E9E, 1, -7615}, {0x1EA0, 0x1EFE, 2, 1},   {0x1F08, 0x1F0F, 1, -8},
    {0x1F18, 0x1F1D, 1, -8},    {0x1F28, 0x1F2F, 1, -8},   {0x1F38, 0x1F3F, 1, -8},   {0x1F48, 0x1F4D, 1, -8},
    {0x1F59, 0x1F5F, 2, -8},    {0x1F68, 0x1F6F, 1, -8},   {0x1FB8, 0x1FB9, 1, -8},   {0x1FBA, 0x1FBB, 1, -74},
    {0x1FC8, 0x1FCB, 1, -86},   {0x1FD8, 0x1FD9, 1, -8},   {0x1FDA, 0x1FDB, 1, -100}, {0x1FE8, 0x1FE9, 1, -8},
    {0x1FEA, 0x1FEB, 1, -112},  {0x1FEC, 0x1FEC, 1, -7},   {0x1FF8, 0x1FF9, 1, -128}, {0x1FFA, 0x1FFB, 1, -126},
    {0x2126, 0x2126, 1, -7517}, {0x212A, 0x212A, 1, -8383}, {0x212B, 0x212B, 1, -8262}, {0x2132, 0x2132, 1, 28},
    {0x2160, 0x216F, 1, 16},    {0x2183, 0x2183, 1, 1},    {0x24B6, 0x24CF, 1, 26},   {0x2C00, 0x2C2E, 1, 48},
    {0x2C60, 0x2C60, 1, 1},     {0x2C67, 0x2C6B, 2, 1},    {0x2C80, 0x2CE2, 2, 1},    {0xA640, 0xA66C, 2, 1},
    {0xA680, 0xA69A, 2, 1},     {0xA722, 0xA72E, 2, 1},    {0xA732, 0xA76E, 2, 1},    {0xA779, 0xA77B, 2, 1},
    {0xA77E, 0xA786, 2, 1},     {0xA78B, 0xA78B, 1, 1},    {0xA790, 0xA792, 2, 1},    {0xA7A0, 0xA7A8, 2, 1},
    {0xFF21, 0xFF3A, 1, 32},
};

}  // namespace

// A unit inside a run of step 2 must also lie on the step: U+0100 gives U+0101, while U+0101 is
// one off the start, misses that run and comes back unchanged when the next run begins above it.
char16_t fold_unit(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  for (const FoldRun& run : kFoldRuns) {
    if (c < run.first) break;
    if (c <= run.last && (c - run.first) % run.step == 0) return static_cast<char16_t>(c + run.delta);
  }
  return c;
}

// Lengths matter only if the common part is equal. Comparing units and not code points puts a
// character stored as a surrogate pair before one at U+E000 or higher.
int compare_units(std::u16string_view a, std::u16string_view b, bool fold) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = fold ? fold_unit(a[i]) : a[i];
    const char16_t y = fold ? fold_unit(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Maps a double to an integer with the same order. Positive values get the top bit set and
// negative ones are inverted, so larger negative magnitudes come out smaller: in hex, -2 gives
// 3FFFFFFFFFFFFFFF, -1 gives 400FFFFFFFFFFFFF and 1 gives BFF0000000000000.
std::uint64_t numeric_sort_key(bool undefined_element, double v, bool descending) {
  constexpr std::uint64_t kSign = 0x8000000000000000ull;
  constexpr std::uint64_t kNaNKey = ~std::uint64_t{0} - 1;
  if (undefined_element) return ~std::uint64_t{0};
  std::uint64_t key = kNaNKey;
  if (!std::isnan(v)) {
    // Adding 0.0 turns -0 into +0, so both zeros share one key, just as compare_numbers treats
    // them as equal.
    const std::uint64_t b = std::bit_cast<std::uint64_t>(v + 0.0);
    key = (b & kSign) != 0 ? ~b : (b | kSign);
  }
  // Subtracting from the NaN key reverses the order without wrapping, since no key here is above
  // it. Undefined has already returned the largest value and is not reversed.
  return descending ? kNaNKey - key : key;
}

void sort_by_keys(KeyRecord* records, std::size_t count, bool& all_distinct) {
  auto cmp = [&all_distinct](const KeyRecord& a, const KeyRecord& b) {
    if (a.key == b.key) {
      all_distinct = false;
      return 0;
    }
    return a.key < b.key ? -1 : 1;
  };
  quicksort(records, count, cmp);
}

// Repeats quicksort's partition steps but follows only the left part, because nothing right of the
// pivot can reach slot 0. Pivot choice, scans and the small-size limit must match quicksort, or a
// tie could bring a different record to the front. Keys 5, 3, 9, 1 become 1, 3, 5, 9 in one round,
// and the first three go on.
void sort_targets(KeyRecord* records, std::size_t count) {
  const auto cmp = [](const KeyRecord& a, const KeyRecord& b) { return a.key == b.key ? 0 : (a.key < b.key ? -1 : 1); };
  KeyRecord* r = records;
  std::size_t n = count;
  while (n >= 4) {
    std::swap(r[0], r[n / 2]);
    std::size_t i = 0;
    std::size_t j = n;
    std::size_t m = 0;
    for (;;) {
      for (++i; i < n && cmp(r[i], r[0]) <= 0; ++i) {
      }
      for (m = j - 1; m > 0 && cmp(r[m], r[0]) >= 0; --m) {
      }
      if (m < i) break;
      std::swap(r[i], r[m]);
      j = m;
    }
    std::swap(r[0], r[m]);
    if (m == 0) return;
    n = m;
  }
  auto full = cmp;
  quicksort(r, n, full);
}

// Takes a compare function followed by options, or options alone as a number; another kind of
// first argument leaves the defaults. Options are converted before the elements are copied, so
// changes a conversion makes to the array are in the snapshot.
NativeResult array_sort(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value first = arg(argv, argc, 0);
  Value compare = abi::kUndefined;
  std::uint32_t options = 0;
  if (is_callable(first)) {
    compare = first;
    const Result<std::uint32_t> o = to_uint32(arg(argv, argc, 1));
    if (!o) return object::native_threw();
    options = *o;
  } else if (abi::is_number(first)) {
    options = *to_uint32(first);
  }
  const Result<std::vector<Value>> values = array_values_copy(receiver);
  if (!values) return object::native_threw();
  std::vector<SortRecord> records = collect_sort_keys(*values);
  bool all_distinct = true;
  if (!sort_elements(records, compare, options, all_distinct)) return object::native_threw();
  return finish_sort(receiver, records, options, all_distinct);
}

// Names are converted first, then options, and the elements are copied last. The front option word
// governs the whole sort, including the unique and indexed-result bits; the others steer their own
// field only.
NativeResult array_sort_on(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<std::vector<AsString*>> names = sort_field_names(arg(argv, argc, 0));
  if (!names) return object::native_threw();
  Result<std::vector<std::uint32_t>> option_list = sort_option_values(arg(argv, argc, 1), names->size());
  if (!option_list) return object::native_threw();
  const std::uint32_t options = option_list->front();
  const std::vector<std::uint32_t> field_options(option_list->begin() + 1, option_list->end());
  const Result<std::vector<Value>> values = array_values_copy(receiver);
  if (!values) return object::native_threw();
  std::vector<SortRecord> records = collect_sort_keys(*values);
  if (names->size() == 1 && (options & kNumeric) != 0) return sort_on_key_path(receiver, records, names->front(), options);
  return sort_on_fields(receiver, records, *names, field_options, options);
}

// Unlike array_sort, it converts any first argument that is not callable to options, returns the
// receiver and not 0 when a uniqueness demand fails, and does not look at the indexed-result bit.
NativeResult vector_sort(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!abi::is_object(receiver) || object::as_object(receiver)->kind != ObjectKind::kVector) {
    (void)object::raise(ErrorText::kNotAVector);
    return object::native_threw();
  }
  const Value first = arg(argv, argc, 0);
  Value compare = abi::kUndefined;
  std::uint32_t options = 0;
  if (is_callable(first)) {
    compare = first;
  } else {
    const Result<std::uint32_t> o = to_uint32(first);
    if (!o) return object::native_threw();
    options = *o;
  }
  ElementsPayload& e = object::as_object(receiver)->payload.vector.elements;
  // The values are copied out before sorting, so a comparator that changes the vector does not
  // disturb the records.
  const std::vector<Value> values(e.data, e.data + e.length);
  std::vector<SortRecord> records = collect_sort_keys(values);
  bool all_distinct = true;
  if (!sort_elements(records, compare, options, all_distinct)) return object::native_threw();
  if ((options & kUniqueSort) != 0 && !all_distinct) return object::native_value(receiver);
  std::vector<Value> out(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) out[i] = records[i].element;
  assign_elements(object::as_object(receiver)->payload.vector.elements, out);
  return object::native_value(receiver);
}

}  // namespace orv::builtins
