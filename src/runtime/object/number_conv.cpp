#include "runtime/object/number_conv.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>

namespace orv::object {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool is_white(char16_t u) {
  switch (u) {
    case 9: case 10: case 11: case 12: case 13: case 32:
    case 0xA0: case 0x2028: case 0x2029: case 0xFEFF: return true;
    default: return false;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

template <typename Char>
bool is_digit_unit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

// Nearest double of a decimal text by the standard library, for the cases the exact path leaves.
template <typename Char>
double nearest_double(const Char* p, std::size_t n, long long order) {
  constexpr std::size_t kInline = 128;
  char inline_buf[kInline];
  std::string heap_buf;
  const char* text;
  if constexpr (std::is_same_v<Char, char>) {
    text = p;
  } else {
    char* dst = inline_buf;
    if (n > kInline) {
      heap_buf.resize(n);
      dst = heap_buf.data();
    }
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(p[i]);
    text = dst;
  }
  double value = 0;
  const auto r = std::from_chars(text, text + n, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return order > 0 ? kInf : 0.0;
  return value;
}

// The decimal grammar, in full: digits [. digits] (one digit at least) [(e|E) [+|-] digits].
// When at most 15 significant digits remain after the leading zeros and the power of ten is an
// exact double, one multiplication or division gives the nearest double; otherwise the library
// does.
template <typename Char>
double parse_decimal(const Char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && is_digit_unit(p[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_begin = i, frac_end = i;
  if (i < n && p[i] == Char('.')) {
    frac_begin = ++i;
    while (i < n && is_digit_unit(p[i])) ++i;
    frac_end = i;
  }
  if (int_end == 0 && frac_end == frac_begin) return kNaN;
  long long exponent = 0;
  if (i < n && (p[i] == Char('e') || p[i] == Char('E'))) {
    ++i;
    bool negative = false;
    if (i < n && (p[i] == Char('+') || p[i] == Char('-'))) negative = p[i++] == Char('-');
    if (i >= n || !is_digit_unit(p[i])) return kNaN;
    for (; i < n && is_digit_unit(p[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (p[i] - Char('0'));
    }
    if (negative) exponent = -exponent;
  }
  if (i != n) return kNaN;

  // The first significant digit and its decimal order.
  std::size_t first = 0;
  while (first < int_end && p[first] == Char('0')) ++first;
  long long lead;
  std::size_t sig_count;
  if (first < int_end) {
    lead = static_cast<long long>(int_end - first) - 1;
    sig_count = (int_end - first) + (frac_end - frac_begin);
  } else {
    first = frac_begin;
    while (first < frac_end && p[first] == Char('0')) ++first;
    if (first == frac_end) return 0.0;
    lead = -static_cast<long long>(first - frac_begin) - 1;
    sig_count = frac_end - first;
  }
  const long long exp10 = exponent - static_cast<long long>(frac_end - frac_begin);
  if (sig_count <= 15 && exp10 >= -22 && exp10 <= 22) {
    std::uint64_t mantissa = 0;
    for (std::size_t k = first; k < frac_end; ++k) {
      if (k != int_end) mantissa = mantissa * 10 + static_cast<unsigned>(p[k] - Char('0'));
    }
    const double m = static_cast<double>(mantissa);
    return exp10 < 0 ? m / kExactPowers[-exp10] : m * kExactPowers[exp10];
  }
  return nearest_double(p, n, lead + exponent);
}

template <typename Char>
double parse_trimmed(const Char* p, std::size_t n) {
  bool negative = false;
  if (p[0] == Char('+') || p[0] == Char('-')) {
    negative = p[0] == Char('-');
    ++p;
    if (--n == 0) return kNaN;
  }
  double value;
  constexpr std::string_view kInfinity = "Infinity";
  if (n == kInfinity.size() && std::equal(p, p + n, kInfinity.begin(),
                                          [](Char a, char b) { return a == Char(b); })) {
    value = kInf;
  } else if (n > 2 && p[0] == Char('0') && (p[1] == Char('x') || p[1] == Char('X'))) {
    value = 0;
    for (std::size_t i = 2; i < n; ++i) {
      const int d = p[i] < 0x80 ? hex_digit(static_cast<char>(p[i])) : -1;
      if (d < 0) return kNaN;
      value = value * 16 + d;
    }
  } else {
    value = parse_decimal(p, n);
  }
  return negative ? -value : value;
}

template <typename Char>
double parse_number(const Char* p, std::size_t n) {
  std::size_t b = 0, e = n;
  while (b < e && is_white(static_cast<char16_t>(p[b]))) ++b;
  while (e > b && is_white(static_cast<char16_t>(p[e - 1]))) --e;
  if (b == e) return 0.0;
  // The accepted texts are ASCII: any other unit left inside (surrogates included) gives NaN
  // through the grammar.
  return parse_trimmed(p + b, e - b);
}

std::size_t put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v, two at a time from the pair table.
std::size_t format_u64(std::uint64_t v, char* out) {
  char buf[20];
  char* p = buf + sizeof buf;
  while (v >= 100) {
    const auto pair = static_cast<unsigned>(v % 100);
    v /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * v, 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  const auto n = static_cast<std::size_t>(buf + sizeof buf - p);
  std::memcpy(out, p, n);
  return n;
}

}  // namespace

double string_to_number(std::string_view ascii) {
  // Bytes of 0x80 and above would read as U+0080 and more; none is white space except 0xA0.
  for (char c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) return kNaN;
  }
  return parse_number(ascii.data(), ascii.size());
}

double string_to_number(std::u16string_view units) { return parse_number(units.data(), units.size()); }

std::size_t format_number(double x, char* out) {
  if (std::isnan(x)) return put(out, "NaN");
  if (x == 0) return put(out, "0");
  if (std::isinf(x)) return put(out, x > 0 ? "Infinity" : "-Infinity");
  std::size_t len = 0;
  if (x < 0) out[len++] = '-';
  const double a = std::fabs(x);
  if (a < 9007199254740992.0) {
    const auto whole = static_cast<std::uint64_t>(a);
    if (static_cast<double>(whole) == a) return len + format_u64(whole, out + len);
  }
  // Shortest round-trip digits d1.d2...dk and exponent e, from the scientific form written in
  // place ("d.ddde+XX", at least two exponent digits).
  char* const sci = out + len;
  const char* const end = std::to_chars(sci, out + kNumberTextMax, a, std::chars_format::scientific).ptr;
  const char* epos = end - 1;
  while (*epos != 'e') --epos;
  int e = 0;
  for (const char* q = epos + 2; q < end; ++q) e = e * 10 + (*q - '0');
  if (epos[1] == '-') e = -e;
  if (e >= 21 || e <= -7) {
    // Already in place but for the exponent's leading zeros.
    len = static_cast<std::size_t>(epos - out) + 2;
    return len + format_u64(static_cast<std::uint64_t>(e >= 0 ? e : -e), out + len);
  }
  // Rearrange "d1.d2...dk" (or "d1" alone) in place.
  const int k = epos == sci + 1 ? 1 : static_cast<int>(epos - sci) - 1;
  const int n = e + 1;
  if (k > 1) std::memmove(sci + 1, sci + 2, k - 1);  // the digits, without the point
  if (k <= n) {  // n <= 21 here
    std::memset(sci + k, '0', n - k);
    return len + n;
  }
  if (e >= 0) {  // n < k
    std::memmove(sci + n + 1, sci + n, k - n);
    sci[n] = '.';
    return len + k + 1;
  }
  // -6 <= e <= -1: "0.", -e - 1 zeros, the digits.
  const int zeros = -e - 1;
  std::memmove(sci + 2 + zeros, sci, k);
  sci[0] = '0';
  sci[1] = '.';
  std::memset(sci + 2, '0', zeros);
  return len + 2 + zeros + k;
}

std::size_t format_int(std::int32_t i, char* out) {
  if (i >= 0) return format_u64(static_cast<std::uint64_t>(i), out);
  out[0] = '-';
  return 1 + format_u64(static_cast<std::uint64_t>(-static_cast<std::int64_t>(i)), out + 1);
}

std::string number_to_string(double x) {
  char buf[kNumberTextMax];
  return std::string(buf, format_number(x, buf));
}

std::string plain_number_text(double x, std::string_view infinity_text) {
  if (std::isnan(x)) return "NaN";
  std::string out;
  if (std::signbit(x)) out.push_back('-');
  if (std::isinf(x)) return out.append(infinity_text);
  // The digits d1.d2...dk and exponent e of the scientific form, then written out in full.
  char sci[kNumberTextMax];
  const char* const end = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific).ptr;
  const char* epos = end - 1;
  while (*epos != 'e') --epos;
  int e = 0;
  for (const char* q = epos + 2; q < end; ++q) e = e * 10 + (*q - '0');
  if (epos[1] == '-') e = -e;
  std::string digits(1, sci[0]);
  if (epos > sci + 1) digits.append(sci + 2, static_cast<std::size_t>(epos - (sci + 2)));
  const int point = e + 1;  // digits before the decimal point
  const int k = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= k) {
    out += digits;
    out.append(static_cast<std::size_t>(point - k), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string int_to_decimal(std::int32_t i) {
  char buf[kIntTextMax];
  return std::string(buf, format_int(i, buf));
}

std::int32_t double_to_int32(double d) {
  if (!std::isfinite(d)) return 0;
  if (d > -2147483649.0 && d < 2147483648.0) return static_cast<std::int32_t>(d);
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(m));
}

}  // namespace orv::object
