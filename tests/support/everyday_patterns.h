#pragma once

// The loops of the everyday_speed AS3 fixture written in plain C++, as a C++ programmer would
// write them, with the results the AS3 code must give: the end-to-end test compares the
// fixture's traces with them, the benchmark times both.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace orv::test::everyday {

inline std::int32_t int_arith(std::int32_t n) {
  std::uint32_t acc = 0;
  for (std::int32_t i = 0; i < n; i++) acc = (acc + static_cast<std::uint32_t>(i ^ (i >> 3))) & 0x3fffffffu;
  return static_cast<std::int32_t>(acc);
}

// i * i is exact in 64 bits; below 2^53 its double is too, so the low 32 bits are ToInt32's.
inline std::int32_t int_mul(std::int32_t n) {
  std::uint32_t acc = 0;
  for (std::int32_t i = 0; i < n; i++) {
    const auto p = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{i} * i));
    acc ^= p ^ static_cast<std::uint32_t>(i >> 3);
  }
  return static_cast<std::int32_t>(acc);
}

inline std::int32_t int_product(std::int32_t n) {
  std::uint32_t acc = 0;
  for (std::int32_t i = 0; i < n; i++) {
    const std::uint32_t b = static_cast<std::uint32_t>(i) + 7;
    const std::uint32_t p = static_cast<std::uint32_t>(i) * b;
    acc = (acc + p) & 0x3fffffffu;
  }
  return static_cast<std::int32_t>(acc);
}

struct Shape {
  virtual ~Shape() = default;
  virtual double area() const = 0;
};
struct Square : Shape {
  double side;
  explicit Square(double s) : side(s) {}
  double area() const override { return side * side; }
};
struct Circle : Shape {
  double r;
  explicit Circle(double r) : r(r) {}
  double area() const override { return 3 * r * r; }
};
struct Tri : Shape {
  double b, h;
  Tri(double b, double h) : b(b), h(h) {}
  double area() const override { return 0.5 * b * h; }
};
struct Rect : Shape {
  std::int32_t pad = 0;
  double w, h;
  Rect(double w, double h) : w(w), h(h) {}
  double area() const override { return w * h + pad; }
};
struct Hex : Square {
  explicit Hex(double s) : Square(s) {}
  double area() const override { return 2.5 * Square::area(); }
};

inline std::vector<std::unique_ptr<Shape>> shapes(std::int32_t k) {
  std::vector<std::unique_ptr<Shape>> all;
  all.push_back(std::make_unique<Square>(2));
  all.push_back(std::make_unique<Circle>(1));
  all.push_back(std::make_unique<Tri>(3, 4));
  all.push_back(std::make_unique<Rect>(2, 5));
  all.push_back(std::make_unique<Hex>(1));
  all.resize(static_cast<std::size_t>(k));
  return all;
}

inline double poly_calls(const std::vector<std::unique_ptr<Shape>>& all, std::int32_t n) {
  const auto k = static_cast<std::int32_t>(all.size());
  double s = 0;
  for (std::int32_t i = 0; i < n; i++) s += all[static_cast<std::size_t>(i % k)]->area();
  return s;
}

inline std::vector<std::u16string> keys() {
  std::vector<std::u16string> all;
  for (int j = 0; j < 16; j++) {
    std::u16string key = u"key";
    for (char c : std::to_string(j)) key += static_cast<char16_t>(c);
    all.push_back(key);
  }
  return all;
}

inline double string_keys(const std::vector<std::u16string>& all, std::int32_t n) {
  absl::flat_hash_map<std::u16string, double> o;
  for (std::int32_t i = 0; i < n; i++) {
    const std::u16string& key = all[static_cast<std::size_t>(i & 15)];
    auto it = o.find(key);
    const double old = it == o.end() ? 0.0 : it->second;
    o[key] = old + 1;
  }
  double s = 0;
  for (int j = 0; j < 16; j++) s = s * 3 + o[all[static_cast<std::size_t>(j)]];
  return s;
}

// The appended text, then its length and a checksum in one number, as the fixture returns them.
inline std::u16string string_build_text(std::int32_t n) {
  std::u16string acc;
  for (std::int32_t i = 0; i < n; i++) acc.push_back(static_cast<char16_t>(65 + i % 26));
  return acc;
}

inline double string_build_summary(const std::u16string& acc) {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < acc.size(); i += 7) h = (h * 31 + acc[i]) & 0xffffffu;
  return static_cast<double>(acc.size()) * 16777216.0 + h;
}

}  // namespace orv::test::everyday
