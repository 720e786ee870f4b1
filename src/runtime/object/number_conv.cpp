#include "runtime/object/number_conv.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal grammar: digits [. digits] (one digit at least) [(e|E) [+|-] digits].
// On a match, order gets the decimal order of the leading non-zero digit plus the exponent, which
// decides overflow against underflow when the nearest double is out of range.
bool match_decimal(std::string_view s, bool& all_zero, long long& order) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  long long lead = 0;
  bool seen_nonzero = false;
  const std::size_t int_begin = 0;
  while (i < n && is_digit(s[i])) ++i;
  const std::size_t int_end = i;
  for (std::size_t k = int_begin; k < int_end; ++k) {
    if (s[k] != '0') {
      seen_nonzero = true;
      lead = static_cast<long long>(int_end - k) - 1;
      break;
    }
  }
  std::size_t frac_count = 0;
  if (i < n && s[i] == '.') {
    ++i;
    const std::size_t frac_begin = i;
    while (i < n && is_digit(s[i])) ++i;
    frac_count = i - frac_begin;
    for (std::size_t k = frac_begin; !seen_nonzero && k < i; ++k) {
      if (s[k] != '0') {
        seen_nonzero = true;
        lead = -static_cast<long long>(k - frac_begin) - 1;
      }
    }
  }
  if (int_end == 0 && frac_count == 0) return false;
  long long exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= n || !is_digit(s[i])) return false;
    for (; i < n && is_digit(s[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (i != n) return false;
  all_zero = !seen_nonzero;
  order = lead + exponent;
  return true;
}

double parse_ascii(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return kNaN;
  }
  double value;
  if (s == "Infinity") {
    value = kInf;
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    value = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
      const int d = hex_digit(s[i]);
      if (d < 0) return kNaN;
      value = value * 16 + d;
    }
  } else {
    bool all_zero = false;
    long long order = 0;
    if (!match_decimal(s, all_zero, order)) return kNaN;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      value = order > 0 ? kInf : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
      return kNaN;  // the grammar above is stricter; kept as a guard
    }
    if (all_zero) value = 0.0;
  }
  return negative ? -value : value;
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
  std::size_t b = 0, e = ascii.size();
  while (b < e && is_white(static_cast<unsigned char>(ascii[b]))) ++b;
  while (e > b && is_white(static_cast<unsigned char>(ascii[e - 1]))) --e;
  if (b == e) return 0.0;
  for (std::size_t i = b; i < e; ++i) {
    if (static_cast<unsigned char>(ascii[i]) >= 0x80) return kNaN;
  }
  return parse_ascii(ascii.substr(b, e - b));
}

double string_to_number(std::u16string_view units) {
  std::size_t b = 0, e = units.size();
  while (b < e && is_white(units[b])) ++b;
  while (e > b && is_white(units[e - 1])) --e;
  if (b == e) return 0.0;
  // Every text the grammar accepts is ASCII, so any other unit (surrogates included) gives NaN.
  constexpr std::size_t kInline = 128;
  char inline_buf[kInline];
  std::string heap_buf;
  const std::size_t n = e - b;
  char* dst = inline_buf;
  if (n > kInline) {
    heap_buf.resize(n);
    dst = heap_buf.data();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[b + i];
    if (u >= 0x80) return kNaN;
    dst[i] = static_cast<char>(u);
  }
  return parse_ascii(std::string_view(dst, n));
}

std::size_t format_number(double x, char* out) {
  if (std::isnan(x)) return put(out, "NaN");
  if (x == 0) return put(out, "0");
  if (std::isinf(x)) return put(out, x > 0 ? "Infinity" : "-Infinity");
  std::size_t len = 0;
  if (x < 0) out[len++] = '-';
  const double a = std::fabs(x);
  if (a < 9007199254740992.0 && a == std::trunc(a)) {
    return len + format_u64(static_cast<std::uint64_t>(a), out + len);
  }
  // Shortest round-trip digits d1.d2...dk and exponent e, from the scientific form.
  char sci[kNumberTextMax];
  const auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific);
  const char* p = sci;
  char digits[20];
  int k = 0;
  digits[k++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[k++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exp = *p == '-';
  ++p;
  int e = 0;
  for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  if (negative_exp) e = -e;
  const int n = e + 1;

  if (k <= n && n <= 21) {
    std::memcpy(out + len, digits, k);
    len += k;
    std::memset(out + len, '0', n - k);
    return len + (n - k);
  }
  if (0 <= e && e <= 20) {  // and n < k
    std::memcpy(out + len, digits, n);
    len += n;
    out[len++] = '.';
    std::memcpy(out + len, digits + n, k - n);
    return len + (k - n);
  }
  if (-6 <= e && e <= -1) {
    out[len++] = '0';
    out[len++] = '.';
    std::memset(out + len, '0', -e - 1);
    len += -e - 1;
    std::memcpy(out + len, digits, k);
    return len + k;
  }
  out[len++] = digits[0];
  if (k > 1) {
    out[len++] = '.';
    std::memcpy(out + len, digits + 1, k - 1);
    len += k - 1;
  }
  out[len++] = 'e';
  out[len++] = e >= 0 ? '+' : '-';
  return len + format_u64(static_cast<std::uint64_t>(e >= 0 ? e : -e), out + len);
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
