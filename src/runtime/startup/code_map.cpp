/*
 * Copies a module's code into writable pages, patches every relocation in the copy, and only then
 * switches the pages to executable. map_module_code does this work from explicit arguments and
 * touches no process state. map_native_code feeds it the process's own targets, rows and switches,
 * and records the outcome only after it succeeds. The accessors at the end read that record, which
 * all of them share. The object site tables must be in place before map_native_code runs, because
 * their addresses and counts are taken at that moment.
 */
#include "runtime/startup/code_map.h"

#include <array>
#include <cstring>
#include <utility>

#include "abi/import_table.h"
#include "platform/memory.h"
#include "runtime/object/imports.h"
#include "runtime/object/site_cache.h"
#include "runtime/startup/reloc_check.h"
#include "runtime/startup/switches.h"

namespace orv::startup {

namespace {

using abi::RelocKind;

// Rounds up to a multiple of `to`: with 4096, 1 gives 4096, 4096 stays 4096 and 4097 gives 8192.
std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// One instance serves the whole process. The addresses are filled once, guarded by addresses_set,
// while a later mapping may overwrite fallbacks and verify.
struct ProcessCodeState {
  MethodCodeAddresses addresses;
  bool addresses_set = false;
  std::array<std::uintptr_t, kFastPathRowCount> fallbacks{};
  bool verify = false;
};

ProcessCodeState& code_state() {
  static auto* s = new ProcessCodeState();  // never destroyed: code may run until _exit
  return *s;
}

// Both ends belong to the range: rows 6 and 12 are unchecked, rows 5 and 13 are not.
bool unchecked_row(std::size_t row) { return row >= kFirstUncheckedRow && row <= kLastUncheckedRow; }

// Methods whose ABC name is exactly the row's; index 0 (no name) never matches.
std::vector<std::uint32_t> methods_named(const swf::AbcFile& abc, std::string_view name) {
  std::vector<std::uint32_t> found;
  for (std::size_t m = 0; m < abc.methods.size(); ++m) {
    const std::string_view* s = abc.string_at(abc.methods[m].name);
    if (s != nullptr && *s == name) found.push_back(static_cast<std::uint32_t>(m));
  }
  return found;
}

// The address a checked relocation receives.
std::uintptr_t reloc_target(const abi::CodeReloc& r, const RelocTargets& t, const MappedCode& mapped,
                            std::span<const std::uintptr_t> fast_table) {
  // The indexing here has no bounds checks of its own, so check_relocation must have accepted the
  // relocation first.
  switch (r.kind) {
    case RelocKind::kImport: return reinterpret_cast<std::uintptr_t>(t.imports[r.index]);
    case RelocKind::kMethod:
      // Translated code that refers to a replaced method gets the fast path too, so the
      // replacement holds for calls from inside the module as well as through the entry points.
      if (r.index < fast_table.size() && fast_table[r.index] != 0) return fast_table[r.index];
      return mapped.method_addresses[r.index];
    // Record i lies i strides past record 0, so index 3 resolves to the table address plus three
    // strides. The next two cases work the same way.
    case RelocKind::kSite: return t.site_records + abi::kSiteRecordStride * std::uintptr_t{r.index};
    case RelocKind::kFind: return t.find_caches + abi::kFindCacheStride * std::uintptr_t{r.index};
    case RelocKind::kClass: return t.class_table + abi::kClassTableStride * std::uintptr_t{r.index};
  }
  return 0;
}

}  // namespace

// Frees the pages already held before taking over the other image's. The source is left with a
// null base, so its destructor unmaps nothing. The move constructor relies on this too, starting
// from null members.
CodeImage& CodeImage::operator=(CodeImage&& o) noexcept {
  if (this != &o) {
    release();
    base_ = std::exchange(o.base_, nullptr);
    mapped_size_ = std::exchange(o.mapped_size_, 0);
    code_size_ = std::exchange(o.code_size_, 0);
  }
  return *this;
}

// A null base means there is nothing to unmap, which is how moved-from and kept images keep their
// pages from being released.
void CodeImage::release() {
  if (base_ != nullptr) (void)platform::release(base_, mapped_size_);
  base_ = nullptr;
}

// These addresses end up in the code as plain numbers, so the tables must not move or be freed
// while mapped code can still run. The counts become the limits that relocations are checked
// against.
RelocTargets process_reloc_targets() {
  const object::SiteTables& t = object::site_tables();
  RelocTargets r;
  r.imports = object::imports::import_table();
  r.site_records = reinterpret_cast<std::uintptr_t>(t.site_records.get());
  r.site_count = t.site_count;
  r.find_caches = reinterpret_cast<std::uintptr_t>(t.find_caches.data());
  r.find_count = static_cast<std::uint32_t>(t.find_caches.size());
  r.class_table = reinterpret_cast<std::uintptr_t>(t.class_table.data());
  r.class_records = static_cast<std::uint32_t>(t.class_table.size());
  return r;
}

// A row's position is its identity: it indexes the fallbacks and decides whether the row falls in
// the unchecked range. Reordering rows changes both.
std::span<const FastPathRow, kFastPathRowCount> fast_path_table() {
  // The native replacements are not written yet: every row names its method and installs nothing.
  static constexpr std::array<FastPathRow, kFastPathRowCount> kRows{{
      {"com.velq.games.swdm.steam.entity:Monster/adjustLegFrames"},
      {"com.velq.games.swdm.steam.entity:Monster/adjustArmFrames"},
      {"com.velq.games.swdm.steam.entity:Monster/moveLeg"},
      {"com.velq.games.swdm.steam.entity:Monster/selectLegToMove"},
      {"com.velq.common.data:ENumber/g"},
      {"com.velq.common.data:ENumber/s"},
      {"com.velq.games.swdm.steam.entity:Monster/doEnterFrame"},
      {"com.velq.games.swdm.steam.ingame:IngameRenderer/renderMonsters"},
      {"com.velq.games.swdm.steam.entity:Monster/Monster"},
      {"com.velq.games.swdm.steam.ingame:IngameCreator/spawnMonster"},
      {"com.velq.games.swdm.steam.ingame:IngameRenderer2/renderHealthBars"},
      {"com.velq.games.swdm.steam.entity:Tower/tryToFindCreatureTarget"},
      {"com.velq.games.swdm.steam.ingame:IngameRenderer2/renderManaBar"},
      {"com.velq.games.swdm.steam.vfx:VfxSmoke/doEnterFrame"},
      {"com.velq.games.swdm.steam.vfx:VfxAsh/doEnterFrame"},
  }};
  return kRows;
}

std::expected<MappedCode, std::string> map_module_code(const abi::NativeModule& module, const swf::AbcFile& abc,
                                                       const RelocTargets& targets,
                                                       std::span<const FastPathRow> rows, FastPathOptions options) {
  const std::size_t length = module.code.size();
  const std::size_t method_count = module.method_offsets.size();
  // A module with no code still gets one page, so the mapping request is never for zero bytes.
  const std::size_t mapped_size = round_up(std::max<std::size_t>(length, 1), platform::page_size());
  auto pages = platform::map_pages(mapped_size, platform::Access::read_write);
  if (!pages) return std::unexpected("code allocation: " + pages.error().message());

  MappedCode mapped;
  mapped.image = CodeImage(*pages, mapped_size, length);
  const std::uintptr_t base = mapped.image.base();

  mapped.method_addresses.resize(method_count, 0);
  for (std::size_t m = 0; m < method_count; ++m) {
    const std::uint32_t offset = module.method_offsets[m];
    if (offset == abi::kNoMethodCode) continue;
    // A damaged module must not hand out entry points outside its code.
    if (offset >= length) return std::unexpected("bad method offset");
    mapped.method_addresses[m] = base + offset;
  }

  // Indexed by ABC method, with 0 meaning not replaced. It must be complete before the relocation
  // loop, which reads it for method targets.
  std::vector<std::uintptr_t> fast_table(abc.methods.size(), 0);
  if (!options.disabled) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const FastPathRow& row = rows[r];
      if (row.fast_path == nullptr) continue;
      const std::vector<std::uint32_t> found = methods_named(abc, row.method_name);
      // A name that is missing, or shared by several methods, does not identify one method, so the
      // row is skipped and the translated code stays in use.
      if (found.size() != 1) continue;
      const std::uint32_t m = found.front();
      // A replacement needs a translated method behind it, since that address is recorded as the
      // fallback.
      if (m >= method_count || mapped.method_addresses[m] == 0) continue;
      const bool checked = options.verify && !unchecked_row(r) && row.verify_companion != nullptr;
      const abi::TranslatedFn fn = checked ? row.verify_companion : row.fast_path;
      fast_table[m] = reinterpret_cast<std::uintptr_t>(fn);
      mapped.fast_paths.push_back({r, m, mapped.method_addresses[m]});
    }
  }

  // The guard avoids handing memcpy the data pointer of an empty vector, which may be null.
  if (length != 0) std::memcpy(mapped.image.data(), module.code.data(), length);

  const RelocBounds bounds{.code_length = length,
                           .method_offsets = module.method_offsets,
                           .imports = targets.imports.size(),
                           .sites = targets.site_count,
                           .finds = targets.find_count,
                           .class_records = targets.class_records};
  // The first bad relocation abandons the whole module; returning destroys `mapped`, which unmaps
  // the half-patched pages.
  for (const abi::CodeReloc& r : module.relocations) {
    if (auto ok = check_relocation(r, bounds); !ok) return std::unexpected(std::move(ok.error()));
    const std::uint64_t word = reloc_target(r, targets, mapped, fast_table);
    // memcpy writes the eight bytes without requiring the offset to be aligned.
    std::memcpy(mapped.image.data() + r.offset, &word, sizeof word);
  }

  // The pages stop being writable here, so all copying and patching has to come earlier.
  if (auto p = platform::protect(mapped.image.data(), mapped_size, platform::Access::read_execute); !p) {
    return std::unexpected("code protection: " + p.error().message());
  }

  // Starts from the translated addresses and overlays the fast paths, leaving method_addresses
  // untouched so the original translations can still be found.
  mapped.entry_points = mapped.method_addresses;
  for (std::size_t m = 0; m < method_count && m < fast_table.size(); ++m) {
    if (fast_table[m] != 0) mapped.entry_points[m] = fast_table[m];
  }
  return mapped;
}

std::expected<std::vector<std::uintptr_t>, std::string> map_native_code(const abi::NativeModule& module,
                                                                        const swf::AbcFile& abc) {
  const FastPathOptions options{.disabled = switches::present(Switch::NoFast),
                                .verify = switches::present(Switch::FastVerify)};
  auto mapped = map_module_code(module, abc, process_reloc_targets(), fast_path_table(), options);
  if (!mapped) return std::unexpected(std::move(mapped.error()));

  ProcessCodeState& s = code_state();
  for (const InstalledFastPath& f : mapped->fast_paths) {
    // Stored under the table row, not the method index, so a reader needs only the row number to
    // reach the translated method.
    s.fallbacks[f.row] = f.fallback;
    s.verify = options.verify;
  }
  // Later mappings leave these addresses alone, so they keep describing the first image.
  if (!s.addresses_set) {
    s.addresses = {mapped->method_addresses, mapped->image.base(), mapped->image.code_size()};
    s.addresses_set = true;
  }
  // Has to follow the recording above, because it clears the base that image.base() returns.
  mapped->image.keep_forever();
  return std::move(mapped->entry_points);
}

const MethodCodeAddresses& method_code_addresses() { return code_state().addresses; }

std::span<std::uintptr_t, kFastPathRowCount> fast_path_fallbacks() { return code_state().fallbacks; }

bool& fast_verify_flag() { return code_state().verify; }

}  // namespace orv::startup
