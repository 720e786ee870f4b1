#pragma once

// Turns a translated module into executable code: the code bytes copied into fresh pages, every
// relocation written as a 64-bit absolute address, the pages made read-execute, and the entry
// point of every method (a native fast path where one replaces the method).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/module_format.h"
#include "abi/value.h"
#include "swf/abc_file.h"

namespace orv::startup {

// What relocations resolve against; each table address is that of record 0.
struct RelocTargets {
  std::span<const void* const> imports;  // by ImportTable slot
  std::uintptr_t site_records = 0;
  std::uint32_t site_count = 0;
  std::uintptr_t find_caches = 0;
  std::uint32_t find_count = 0;
  std::uintptr_t class_table = 0;
  std::uint32_t class_records = 0;  // the module's classes and the three trailing records
};

// The runtime's entry points and its current site tables.
RelocTargets process_reloc_targets();

// Whole pages holding one module's code; released on destruction unless kept.
class CodeImage {
 public:
  CodeImage() = default;
  CodeImage(std::byte* base, std::size_t mapped_size, std::size_t code_size)
      : base_(base), mapped_size_(mapped_size), code_size_(code_size) {}
  CodeImage(CodeImage&& o) noexcept { *this = std::move(o); }
  CodeImage& operator=(CodeImage&& o) noexcept;
  CodeImage(const CodeImage&) = delete;
  CodeImage& operator=(const CodeImage&) = delete;
  ~CodeImage() { release(); }

  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(base_); }
  std::byte* data() const { return base_; }
  std::size_t mapped_size() const { return mapped_size_; }
  std::size_t code_size() const { return code_size_; }
  // Leaves the pages mapped for the rest of the process.
  void keep_forever() { base_ = nullptr; }

 private:
  void release();
  std::byte* base_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::size_t code_size_ = 0;
};

// One game method that native code replaces; a row without a fast path is never installed.
struct FastPathRow {
  std::string_view method_name;  // as the ABC names the method: "package:Class/method"
  abi::TranslatedFn fast_path = nullptr;
  abi::TranslatedFn verify_companion = nullptr;
};
inline constexpr std::size_t kFastPathRowCount = 15;
// Rows from 6 to 12 run unchecked even when verification is on.
inline constexpr std::size_t kFirstUncheckedRow = 6;
inline constexpr std::size_t kLastUncheckedRow = 12;

// The game's replaceable methods in their fixed order.
std::span<const FastPathRow, kFastPathRowCount> fast_path_table();

struct FastPathOptions {
  bool disabled = false;  // SWDM_NO_FAST
  bool verify = false;    // SWDM_FAST_VERIFY
};

struct InstalledFastPath {
  std::size_t row = 0;
  std::uint32_t method = 0;
  std::uintptr_t fallback = 0;  // the translated method it replaced
};

struct MappedCode {
  CodeImage image;
  std::vector<std::uintptr_t> method_addresses;  // by method index; 0 for none
  std::vector<std::uintptr_t> entry_points;      // the same, a fast path where one is installed
  std::vector<InstalledFastPath> fast_paths;     // in row order
};

// The whole mapping against explicit targets and rows; the image is released on failure and when
// the result is dropped.
std::expected<MappedCode, std::string> map_module_code(const abi::NativeModule& module, const swf::AbcFile& abc,
                                                       const RelocTargets& targets,
                                                       std::span<const FastPathRow> rows, FastPathOptions options);

// The boot's step: the process's targets, fast-path table and switches. The image stays mapped for
// the rest of the process; the installed rows' fallbacks, the verify flag and (once per process)
// the method code addresses are recorded. Returns the entry points by method index.
std::expected<std::vector<std::uintptr_t>, std::string> map_native_code(const abi::NativeModule& module,
                                                                         const swf::AbcFile& abc);

// What the first successful mapping of the process left; empty before it.
struct MethodCodeAddresses {
  std::vector<std::uintptr_t> addresses;  // by method index; 0 for none
  std::uintptr_t image_base = 0;
  std::size_t image_size = 0;  // bytes of code
};
const MethodCodeAddresses& method_code_addresses();

// Per FastPathTable row: the translated method an installed row replaced, else 0.
std::span<std::uintptr_t, kFastPathRowCount> fast_path_fallbacks();
// Whether installed fast paths run their checking companions.
bool& fast_verify_flag();

}  // namespace orv::startup
