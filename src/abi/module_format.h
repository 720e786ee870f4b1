#pragma once

// The translated module as stored and loaded: the file header, the relocation kinds and the
// per-site record arrays that relocated code addresses (with their strides and word numbers).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/value.h"

namespace orv::abi {

// Module file header; all numbers little-endian, no padding anywhere in the file.
inline constexpr std::string_view kModuleMagic = "SWDMMOD1";
inline constexpr std::uint32_t kModuleFormatVersion = 3;
inline constexpr std::size_t kModuleVersionOffset = 8;
inline constexpr std::size_t kModuleAbcHashOffset = 12;
inline constexpr std::size_t kModuleMethodCountOffset = 20;
inline constexpr std::size_t kModuleMethodOffsetsOffset = 24;
inline constexpr std::size_t kRelocFileSize = 9;  // offset u32, kind u8, index u32
inline constexpr std::uint32_t kNoMethodCode = 0xFFFFFFFF;

// A module naming more site records, find caches or classes than these is damaged.
inline constexpr std::uint32_t kMaxModuleSites = 1u << 24;
inline constexpr std::uint32_t kMaxModuleClasses = 1u << 20;
inline constexpr std::size_t kMethodCodeAlign = 16;
inline constexpr std::uint8_t kCodeFillByte = 0xCC;

// What a relocated 8-byte field receives; also the namespace number of the external names that
// translated code uses for each kind of target.
enum class RelocKind : std::uint8_t {
  kImport = 0,  // index: ImportTable slot
  kMethod = 1,  // index: method index
  kSite = 2,    // index: SiteRecord number
  kFind = 3,    // index: FindCache number
  kClass = 4,   // index: ClassTable record number
};
inline constexpr std::uint8_t kRelocKindCount = 5;

struct CodeReloc {
  std::uint32_t offset;
  RelocKind kind;
  std::uint32_t index;
  friend bool operator==(const CodeReloc&, const CodeReloc&) = default;
};

// The translated code of a whole ABC block, as the translator returns it and the module file holds it.
struct NativeModule {
  std::uint64_t abc_hash = 0;                  // FNV-1a 64 of the ABC bytes
  std::vector<std::uint32_t> method_offsets;   // per method: entry offset in code, or kNoMethodCode
  std::uint32_t site_count = 0;                // SiteRecords the code refers to
  std::uint32_t find_cache_count = 0;          // FindCaches the code refers to
  std::vector<std::pair<std::uint64_t, std::uint64_t>> class_layout_hashes;  // per class: instance, static
  std::vector<std::uint8_t> code;
  std::vector<CodeReloc> relocations;
  friend bool operator==(const NativeModule&, const NativeModule&) = default;
};

// SiteRecord: eight words, 64-byte aligned; translated code reads it and never writes it.
inline constexpr std::size_t kSiteRecordStride = 64;
enum SiteRecordWord : std::size_t {
  kSlotReadKey = 0,
  kSlotWriteKey = 1,
  kCallKey = 2,
  kSlotOffset = 3,
  kGuardBase = 4,
  kGuardLimit = 5,
  kCallTarget = 6,
  kCallEnv = 7,
};
inline constexpr std::uint64_t kEmptySiteKey = 1;  // neither a class address nor an object Value
// A call site leaves the slot words unused: its kSlotOffset word holds the address of its table
// of further receivers (kCallTableEntries entries of key, target, env; unused keys are
// kEmptySiteKey), or 0 while it has met one receiver key.
inline constexpr std::size_t kCallTableWord = kSlotOffset;
inline constexpr std::size_t kCallTableEntries = 4;
inline constexpr std::size_t kCallTableEntryStride = 24;
inline constexpr std::array<std::uint64_t, 8> kEmptySiteRecord{1, 1, 1, 0, 0, 0, 0, 0};

// FindCache: 32 bytes; translated code reads `result` only.
inline constexpr std::size_t kFindCacheStride = 32;
inline constexpr std::size_t kFindResultOffset = 0;
inline constexpr std::size_t kFindStateOffset = 8;
inline constexpr std::size_t kFindScopeIndexOffset = 12;
inline constexpr std::size_t kFindScopeClassOffset = 16;
inline constexpr std::size_t kFindValueOffset = 24;

// ClassTable record: 32 bytes. After the n classes of the ABC come three records whose class
// object word holds the Math class object, the Number class object and the global object.
inline constexpr std::size_t kClassTableStride = 32;
enum ClassTableWord : std::size_t {
  kClassRecord = 0,
  kClassObject = 1,
  kLexCell = 2,
  kScopeEnv = 3,
};
inline constexpr std::uint32_t kMathRecordAfterClasses = 0;
inline constexpr std::uint32_t kNumberRecordAfterClasses = 1;
inline constexpr std::uint32_t kGlobalRecordAfterClasses = 2;
inline constexpr std::uint32_t kExtraClassRecords = 3;
inline constexpr std::array<std::uint64_t, 4> kFreshClassRecord{1, kExceptionMarker, kExceptionMarker, 0};

// Store guard of a slot: a Value v may be stored inline when (v - base) < limit, unsigned.
struct StoreGuard {
  std::uint64_t base;
  std::uint64_t limit;
};
constexpr StoreGuard store_guard(CoercionKind kind) {
  switch (kind) {
    case CoercionKind::kInt: return {0xFFF9000000000000ull, 0x0001000000000000ull};
    case CoercionKind::kUint: return {0xFFF9000000000000ull, 0x0000000080000000ull};
    case CoercionKind::kNumber: return {0, 0xFFF9000000000000ull};
    case CoercionKind::kBoolean: return {0xFFFA000000000000ull, 0x0001000000000000ull};
    case CoercionKind::kString: return {0xFFFC000000000000ull, 0x0002000000000000ull};
    case CoercionKind::kClass: return {0xFFFC000000000000ull, 0x0003000000000000ull};
    default: return {0, 0xFFFFFFFFFFFFFFFFull};
  }
}
constexpr bool passes_store_guard(StoreGuard g, Value v) { return v - g.base < g.limit; }

static_assert(passes_store_guard(store_guard(CoercionKind::kUint), box_int(0x7FFFFFFF)));
static_assert(!passes_store_guard(store_guard(CoercionKind::kUint), box_int(-1)));
static_assert(passes_store_guard(store_guard(CoercionKind::kString), kNull));
static_assert(!passes_store_guard(store_guard(CoercionKind::kString), kUndefined));

}  // namespace orv::abi
