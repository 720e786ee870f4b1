/*
 * Maps small hand-made modules into executable memory and checks the relocated addresses, fast
 * path entries, error texts, page permissions and profiler output. Most modules consist of stubs
 * that return their own immediate, so calling one reads back what a relocation wrote. Tests of
 * map_module_code bring their own tables, while map_native_code works on the process's tables and
 * records the addresses of the first mapping only. The tests that touch this shared record
 * therefore allow for an earlier mapping and can run in either order.
 */
#include "runtime/startup/code_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/import_table.h"
#include "platform/process.h"
#include "runtime/object/imports.h"
#include "runtime/object/site_cache.h"
#include "runtime/startup/perf_map.h"
#include "support/temp_dir.h"

namespace orv::startup {
namespace {

using abi::CodeReloc;
using abi::RelocKind;
using u64 = std::uint64_t;

// `movabs rax, imm64; ret`: returns the 8 bytes at offset 2, which a relocation fills.
constexpr std::size_t kStubSize = 11;
// Two opcode bytes precede the immediate and the one-byte ret follows it: 2 + 8 + 1 = 11.
constexpr std::uint32_t kStubImmediate = 2;

// The tests only compare the addresses of these two functions. Their results differ so that
// merging identical functions cannot give both the same address.
abi::Value fast_a(u64, abi::Value, u64, const abi::Value*) { return 1; }
abi::Value check_a(u64, abi::Value, u64, const abi::Value*) { return 2; }

u64 address_of(abi::TranslatedFn f) { return reinterpret_cast<u64>(f); }

// A module of stub functions, one per method with code; methods listed as false have none.
struct StubModule {
  abi::NativeModule module;
  explicit StubModule(std::vector<bool> has_code) {
    for (bool code : has_code) {
      if (!code) {
        // The entry keeps later methods at their own index, though no code is added.
        module.method_offsets.push_back(abi::kNoMethodCode);
        continue;
      }
      // Taken before the stub is appended, so it is the stub's start: 0, 11, 22 and so on,
      // counting only methods with code.
      module.method_offsets.push_back(static_cast<std::uint32_t>(module.code.size()));
      const std::uint8_t stub[kStubSize] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xC3};
      module.code.insert(module.code.end(), std::begin(stub), std::end(stub));
    }
  }
  void reloc(std::uint32_t method, RelocKind kind, std::uint32_t index) {
    // For a second stub this is 11 + 2 = 13. The method must have code, since kNoMethodCode is not
    // an offset to add to.
    module.relocations.push_back({module.method_offsets.at(method) + kStubImmediate, kind, index});
  }
};

// An ABC whose methods carry the given names ("" for no name).
struct NamedAbc {
  std::vector<std::string> texts;
  swf::AbcFile abc;
  explicit NamedAbc(std::vector<std::string> method_names) : texts(std::move(method_names)) {
    // Empty names are added too, which keeps the name of method i at string index i + 1. Index 0
    // stands for no name.
    for (const std::string& t : texts) abc.strings.push_back(t);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      swf::AbcMethod m;
      m.name = texts[i].empty() ? 0 : static_cast<std::uint32_t>(i + 1);
      abc.methods.push_back(std::move(m));
    }
  }
};

// Fake tables the relocations point into.
struct Tables {
  std::array<const void*, abi::kImportSlotCount> imports{};
  // Three records of 64 bytes. The find caches and class records below take 32 bytes each, which
  // gives the offsets the tests expect.
  alignas(64) std::array<std::uint8_t, 64 * 3> sites{};
  std::array<std::uint8_t, 32 * 2> finds{};
  std::array<std::uint8_t, 32 * 4> classes{};  // one class and the three trailing records
  Tables() {
    // Made-up addresses, one for each slot, which are only compared and not followed: slot 71
    // gives 0x1000 + 568 = 0x1238.
    for (std::size_t i = 0; i < imports.size(); ++i) imports[i] = reinterpret_cast<const void*>(0x1000 + 8 * i);
  }
  RelocTargets targets() const {
    // The addresses point into this object, so it has to stay in place while a test compares
    // against them.
    return {imports, reinterpret_cast<std::uintptr_t>(sites.data()), 3, reinterpret_cast<std::uintptr_t>(finds.data()),
            2, reinterpret_cast<std::uintptr_t>(classes.data()), 4};
  }
};

// ENTRY must be the address of a mapped stub, because it is really called. The arguments do not
// matter to the stub.
u64 call(std::uintptr_t entry) { return reinterpret_cast<abi::TranslatedFn>(entry)(0, abi::kNull, 0, nullptr); }

TEST(CodeMap, EveryRelocationKindGivesItsAddress) {
  StubModule s({true, true, true, true, true, true, false, true});
  s.reloc(0, RelocKind::kImport, 71);
  s.reloc(1, RelocKind::kMethod, 3);  // translated
  s.reloc(2, RelocKind::kMethod, 4);  // replaced by a fast path
  s.reloc(3, RelocKind::kSite, 2);
  s.reloc(4, RelocKind::kFind, 1);
  s.reloc(5, RelocKind::kClass, 3);  // the last trailing record
  s.reloc(7, RelocKind::kClass, 0);
  // An 8-byte data field at the very end of the code.
  s.module.code.resize(s.module.code.size() + 8);
  // Seven stubs take 77 bytes, so the field starts at 77 and ends exactly with the code, the last
  // place where a relocation fits.
  const auto data_offset = static_cast<std::uint32_t>(s.module.code.size() - 8);
  s.module.relocations.push_back({data_offset, RelocKind::kImport, 0});

  NamedAbc abc({"", "", "", "", "pkg:C/fast", "", "", ""});
  const FastPathRow rows[] = {{"pkg:C/fast", &fast_a, &check_a}};
  Tables t;
  auto mapped = map_module_code(s.module, abc.abc, t.targets(), rows, {});
  ASSERT_TRUE(mapped) << mapped.error();
  const MappedCode& m = *mapped;
  ASSERT_EQ(m.method_addresses.size(), 8u);
  EXPECT_EQ(m.method_addresses[6], 0u);
  EXPECT_EQ(m.method_addresses[1], m.image.base() + kStubSize);

  EXPECT_EQ(call(m.entry_points[0]), 0x1000u + 8 * 71);
  EXPECT_EQ(call(m.entry_points[1]), m.method_addresses[3]);
  // A relocation to a method with a fast path gets the fast path's address, not that of the
  // translated code. Translated callers thus take the fast path as well.
  EXPECT_EQ(call(m.entry_points[2]), address_of(&fast_a));
  // Site 2 lies 2 * 64 = 128 bytes into its table. Likewise class record 3 lies at 3 * 32 = 96 and
  // find cache 1 at 32.
  EXPECT_EQ(call(m.entry_points[3]), reinterpret_cast<u64>(t.sites.data()) + 128);
  EXPECT_EQ(call(m.entry_points[5]), reinterpret_cast<u64>(t.classes.data()) + 96);
  EXPECT_EQ(call(m.entry_points[7]), reinterpret_cast<u64>(t.classes.data()));
  // Called through its translated address, as the entry point of method 4 is now the fast path.
  // The fallback code must be relocated too.
  EXPECT_EQ(call(m.method_addresses[4]), reinterpret_cast<u64>(t.finds.data()) + 32);
  // The fast path replaces the method's entry; its fallback is the translated code.
  EXPECT_EQ(m.entry_points[4], address_of(&fast_a));
  ASSERT_EQ(m.fast_paths.size(), 1u);
  EXPECT_EQ(m.fast_paths[0].method, 4u);
  EXPECT_EQ(m.fast_paths[0].fallback, m.method_addresses[4]);
  u64 data = 0;
  // Copied out because offset 77 is not aligned for an 8-byte read.
  std::memcpy(&data, m.image.data() + data_offset, 8);
  EXPECT_EQ(data, 0x1000u);
}

TEST(CodeMap, EmptyModuleAndNoRelocationsMapUnchanged) {
  NamedAbc abc({});
  Tables t;
  StubModule empty({});
  auto none = map_module_code(empty.module, abc.abc, t.targets(), {}, {});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->entry_points.empty());
  // Even a module without code gets a mapping of some size.
  EXPECT_GT(none->image.mapped_size(), 0u);

  StubModule plain({true});
  // With no relocation the immediate must come through as it is. The lowest byte comes first, so
  // 11 22 ... 08 reads as 0x0877665544332211.
  std::memcpy(plain.module.code.data() + kStubImmediate, "\x11\x22\x33\x44\x55\x66\x77\x08", 8);
  auto mapped = map_module_code(plain.module, NamedAbc({""}).abc, t.targets(), {}, {});
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(call(mapped->entry_points[0]), 0x0877665544332211u);
}

// The permissions /proc/self/maps lists for the mapping holding ADDRESS ("rwxp" form).
std::string page_permissions(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    // Skips a line that does not have this form. The array's fifth byte is for the terminator
    // after the four letters.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    // The end address is exclusive, which is why the caller asks for the last byte and not the one
    // after it.
    if (address >= start && address < end) return perms;
  }
  return "(not mapped)";
}

TEST(CodeMap, MappedCodeIsReadExecuteOnly) {
  NamedAbc abc({""});
  Tables t;
  StubModule plain({true});
  auto mapped = map_module_code(plain.module, abc.abc, t.targets(), {}, {});
  ASSERT_TRUE(mapped) << mapped.error();
  const std::uintptr_t base = mapped->image.base();
  // The first and last bytes are looked up separately, since the kernel may list parts with
  // different permissions as separate mappings.
  for (const std::uintptr_t at : {base, base + mapped->image.mapped_size() - 1}) {
    const std::string perms = page_permissions(at);
    EXPECT_EQ(perms.substr(0, 3), "r-x") << perms;
  }
}

TEST(CodeMap, BadRelocationsAndOffsetsFailWithTheirTexts) {
  struct Case {
    const char* what;
    CodeReloc reloc;  // offset 2 is inside the first stub; the code is 22 bytes long
    std::uint32_t first_offset = 0;
    const char* error;
  };
  // Makes kinds that have no enumerator, as a damaged file could hold them.
  constexpr auto k = [](std::uint8_t kind) { return static_cast<RelocKind>(kind); };
  // The module has 22 bytes of code and three methods, the last without code. An 8-byte field fits
  // up to offset 14, so 15 is the first to fail. 0xFFFFFFF9 + 8 would wrap to 1 in 32 bits and
  // seem to fit, so the check must not add that way. Where index and offset are both wrong, the
  // index decides the text.
  const Case cases[] = {
      {"kind 5", {2, k(5), 0}, 0, "unknown relocation kind 5"},
      {"kind 255", {2, k(255), 0}, 0, "unknown relocation kind 255"},
      {"import slot 72", {2, RelocKind::kImport, 72}, 0, "bad import relocation"},
      {"method N", {2, RelocKind::kMethod, 3}, 0, "bad method relocation"},
      {"method without code", {2, RelocKind::kMethod, 2}, 0, "bad method relocation"},
      {"site S", {2, RelocKind::kSite, 3}, 0, "bad cache relocation"},
      {"find F", {2, RelocKind::kFind, 2}, 0, "bad cache relocation"},
      {"class C + 3", {2, RelocKind::kClass, 4}, 0, "bad class relocation"},
      {"index checked before offset", {22, RelocKind::kSite, 9}, 0, "bad cache relocation"},
      {"offset L - 7", {15, RelocKind::kImport, 0}, 0, "relocation out of range"},
      {"offset L", {22, RelocKind::kImport, 0}, 0, "relocation out of range"},
      {"offset wraps in 32 bits", {0xFFFFFFF9u, RelocKind::kImport, 0}, 0, "relocation out of range"},
      {"offset 0xFFFFFFFF", {0xFFFFFFFFu, RelocKind::kImport, 0}, 0, "relocation out of range"},
      {"method offset past the code", {2, RelocKind::kImport, 0}, 22, "bad method offset"},
      {"method offset far past the code", {2, RelocKind::kImport, 0}, 0xFFFFFFFEu, "bad method offset"},
  };
  NamedAbc abc({"", "", ""});
  Tables t;
  for (const Case& c : cases) {
    StubModule s({true, true, false});
    // 0 means the case leaves the method offsets as built.
    if (c.first_offset != 0) s.module.method_offsets[0] = c.first_offset;
    // A good relocation goes first, so the bad one must be found even when it is not the first
    // entry.
    s.module.relocations = {{13, RelocKind::kImport, 1}, c.reloc};
    auto mapped = map_module_code(s.module, abc.abc, t.targets(), {}, {});
    ASSERT_FALSE(mapped) << c.what;
    EXPECT_EQ(mapped.error(), c.error) << c.what;
  }
  // The last 8 bytes are still in range.
  StubModule s({true, true});
  // The field covers bytes 14 to 21 and so overwrites the second stub's ret. The code is only
  // mapped here and must not be called.
  s.module.relocations = {{14, RelocKind::kImport, 3}};
  EXPECT_TRUE(map_module_code(s.module, abc.abc, t.targets(), {}, {}));
}

TEST(CodeMap, FastPathInstallRules) {
  // Method 0 unique, 1 and 2 share a name, 3 has no code, 4 lies beyond the module's methods,
  // 5 is unnamed.
  NamedAbc abc({"p:A/unique", "p:A/twice", "p:A/twice", "p:A/nocode", "p:A/beyond", ""});
  StubModule s({true, true, true, false});
  Tables t;
  // Only the first row takes effect. The empty name must not match the unnamed method, and the
  // repeated row with null functions must not displace row 0.
  const FastPathRow rows[] = {
      {"p:A/unique", &fast_a, &check_a}, {"p:A/twice", &fast_a, &check_a}, {"p:A/nocode", &fast_a, &check_a},
      {"p:A/beyond", &fast_a, &check_a}, {"", &fast_a, &check_a},         {"p:A/unique", nullptr, nullptr},
  };
  auto mapped = map_module_code(s.module, abc.abc, t.targets(), rows, {});
  ASSERT_TRUE(mapped) << mapped.error();
  ASSERT_EQ(mapped->fast_paths.size(), 1u);
  EXPECT_EQ(mapped->fast_paths[0].row, 0u);
  EXPECT_EQ(mapped->entry_points[0], address_of(&fast_a));
  // Covers method 3 too, where entry point and address are both 0.
  for (std::size_t m = 1; m < 4; ++m) EXPECT_EQ(mapped->entry_points[m], mapped->method_addresses[m]) << m;

  // Uses the same rows that installed a fast path above, so the option alone makes the difference.
  auto disabled = map_module_code(s.module, abc.abc, t.targets(), rows, {.disabled = true});
  ASSERT_TRUE(disabled);
  EXPECT_TRUE(disabled->fast_paths.empty());
  EXPECT_EQ(disabled->entry_points, disabled->method_addresses);
}

TEST(CodeMap, VerificationUsesCompanionsExceptOnRowsSixToTwelve) {
  std::vector<std::string> names;
  std::vector<FastPathRow> rows;
  for (int r = 0; r < 15; ++r) names.push_back("p:C/m" + std::to_string(r));
  for (const std::string& n : names) rows.push_back({n, &fast_a, &check_a});
  NamedAbc abc(names);
  StubModule s(std::vector<bool>(15, true));
  Tables t;
  auto verified = map_module_code(s.module, abc.abc, t.targets(), rows, {.verify = true});
  ASSERT_TRUE(verified);
  ASSERT_EQ(verified->fast_paths.size(), 15u);
  for (std::size_t r = 0; r < 15; ++r) {
    // Every row here has a check function, so it is the row's position in the table that sends
    // rows 6 to 12 straight to the fast path.
    const bool unchecked = r >= 6 && r <= 12;
    EXPECT_EQ(verified->entry_points[r], address_of(unchecked ? &fast_a : &check_a)) << r;
  }
}

TEST(CodeMap, BootMappingUsesTheProcessTablesAndKeepsTheFirstAddresses) {
  // One class gives four class records with the three trailing ones, so index 3 below is the last.
  ASSERT_TRUE(object::allocate_site_tables(2, 2, 1));
  const object::SiteTables& tables = object::site_tables();
  StubModule s({true, true, true, true});
  s.reloc(0, RelocKind::kSite, 1);
  s.reloc(1, RelocKind::kFind, 1);
  s.reloc(2, RelocKind::kClass, 3);
  s.reloc(3, RelocKind::kImport, static_cast<std::uint32_t>(abi::ImportSlot::rt_add));
  // A method named like a table row stays translated: no row has a fast path yet.
  NamedAbc abc({std::string(fast_path_table()[0].method_name), "", "", ""});
  // A copy, because the mapping that follows may fill the process's record.
  const std::vector<std::uintptr_t> earlier = method_code_addresses().addresses;
  auto entries = map_native_code(s.module, abc.abc);
  ASSERT_TRUE(entries) << entries.error();
  const auto& e = *entries;
  EXPECT_EQ(call(e[0]), reinterpret_cast<u64>(&tables.site_records[1]));
  EXPECT_EQ(call(e[1]), reinterpret_cast<u64>(&tables.find_caches[1]));
  EXPECT_EQ(call(e[2]), reinterpret_cast<u64>(&tables.class_table[3]));
  EXPECT_EQ(call(e[3]), reinterpret_cast<u64>(&object::imports::rt_add));
  for (const std::uintptr_t f : fast_path_fallbacks()) EXPECT_EQ(f, 0u);

  // Only the process's first mapping sets the addresses.
  const std::vector<std::uintptr_t> first = method_code_addresses().addresses;
  // If no mapping came before, the record holds this one's addresses, which equal the entry points
  // as no fast path was installed. Otherwise it must be unchanged.
  EXPECT_EQ(first, earlier.empty() ? e : earlier);
  StubModule other({true});
  ASSERT_TRUE(map_native_code(other.module, NamedAbc({""}).abc));
  EXPECT_EQ(method_code_addresses().addresses, first);
}

TEST(CodeMap, FastPathTableNamesItsFifteenMethods) {
  // Row positions matter because verification exempts rows by number: row 8 lies inside the exempt
  // range, rows 0 and 14 outside it.
  const auto rows = fast_path_table();
  EXPECT_EQ(rows[0].method_name, "com.velq.games.swdm.steam.entity:Monster/adjustLegFrames");
  EXPECT_EQ(rows[8].method_name, "com.velq.games.swdm.steam.entity:Monster/Monster");
  EXPECT_EQ(rows[14].method_name, "com.velq.games.swdm.steam.vfx:VfxAsh/doEnterFrame");
}

// --- the profiler map

swf::AbcTrait method_trait(std::uint32_t name, swf::TraitKind kind, std::uint32_t method) {
  swf::AbcTrait t;
  t.name = name;
  t.kind = kind;
  t.index = method;
  return t;
}

TEST(PerfMap, MethodNamesFromClassesAndTraits) {
  swf::AbcFile abc;
  // The byte 0xFF cannot occur in UTF-8. The map shows it as U+FFFD.
  const std::string bad_utf8 = "B\xFF";
  abc.strings = {"Foo", "run", "size", "make", bad_utf8};
  // Multinames count from 1 like strings: the fifth has no name and prints as "<runtime>", and the
  // sixth points to the malformed string.
  for (const std::uint32_t name : {1u, 2u, 3u, 4u, 0u, 5u}) {
    swf::AbcMultiname mn;
    mn.name = name;
    abc.multinames.push_back(mn);
  }
  abc.methods.resize(10);
  swf::AbcInstance foo;
  foo.name = 1;
  foo.iinit = 0;
  foo.traits = {method_trait(2, swf::TraitKind::Method, 2), method_trait(3, swf::TraitKind::Getter, 3),
                method_trait(2, swf::TraitKind::Slot, 8), method_trait(5, swf::TraitKind::Setter, 4)};
  swf::AbcClass foo_class;
  foo_class.cinit = 1;
  // A static trait naming an instance method's index replaces its name.
  foo_class.traits = {method_trait(4, swf::TraitKind::Method, 5), method_trait(4, swf::TraitKind::Method, 3),
                      method_trait(1, swf::TraitKind::Method, 99)};
  swf::AbcInstance unnamed;
  unnamed.name = 5;
  unnamed.iinit = 6;
  swf::AbcInstance bad;
  bad.name = 6;
  bad.iinit = 7;
  swf::AbcInstance unpaired;
  unpaired.name = 1;
  unpaired.iinit = 9;
  // The fourth instance has no class to pair with, so its method 9 stays unnamed.
  abc.instances = {foo, unnamed, bad, unpaired};
  abc.classes = {foo_class, swf::AbcClass{}, swf::AbcClass{}};
  // Method 6 is also the instance initializer of the same class. The static name replaces it,
  // hence "<runtime>$::init".
  abc.classes[1].cinit = 6;
  abc.classes[2].cinit = 8;
  const std::vector<std::string> names = perf_map_names(abc);
  const std::vector<std::string> expected = {
      "Foo::Foo",       "Foo$::init",       "Foo::run",          "Foo$::make",        "Foo::<runtime>",
      "Foo$::make",     "<runtime>$::init", "B\uFFFD::B\uFFFD", "B\uFFFD$::init", "",
  };
  EXPECT_EQ(names, expected);
}

TEST(PerfMap, LinesInAddressOrderWithSizesToTheNext) {
  const std::vector<std::string> names = {"A::A", "A::f", "A::g", "A$::init"};
  // Method 1 has address 0, meaning no code, and gets no line. The others are sorted by address,
  // and methods 0 and 3, which share one, keep their order. Sizes reach to the next line's
  // address: 0x1000 - 0xff0 = 0x10, then 0 for the shared address. The last one reaches up to
  // 0xffffffffffff.
  const std::vector<std::uintptr_t> addresses = {0x7f0000001000, 0, 0x7f0000000ff0, 0x7f0000001000};
  EXPECT_EQ(perf_map_text(names, addresses),
            "7f0000000ff0 10 as3:A::g#2\n"
            "7f0000001000 0 as3:A::A#0\n"
            "7f0000001000 80ffffffefff as3:A$::init#3\n");
  EXPECT_EQ(perf_map_text(names, std::vector<std::uintptr_t>(4, 0)), "");
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PerfMap, WritesTheMapAndCodeWithoutFollowingSymlinks) {
  // The process's mapped code, from an earlier mapping or this one.
  if (method_code_addresses().addresses.empty()) {
    // The process's tables have to exist before map_native_code can point relocations at them.
    ASSERT_TRUE(object::allocate_site_tables(0, 0, 0));
    StubModule s({true});
    ASSERT_TRUE(map_native_code(s.module, NamedAbc({""}).abc));
  }
  const MethodCodeAddresses& code = method_code_addresses();
  swf::AbcFile abc;
  // One nameless method for each recorded address, so that the method indices match the record.
  abc.methods.resize(code.addresses.size());
  const std::string prefix = "/tmp/perf-" + std::to_string(platform::process_id());
  const std::filesystem::path map_path = prefix + ".map";

  std::uintptr_t lowest = UINTPTR_MAX;
  for (const std::uintptr_t a : code.addresses) {
    // Methods without code have address 0 and would otherwise always be the lowest.
    if (a != 0) lowest = std::min(lowest, a);
  }
  char hex[32];
  std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(lowest));
  const std::filesystem::path dump = prefix + ".code-" + hex;

  // Symlinks planted at both paths are left alone, and so are the files they point to.
  test::TempDir dir;
  const std::filesystem::path victim = dir.write("victim", "keep");
  for (const std::filesystem::path& p : {map_path, dump}) {
    // Creating a symlink fails if the path exists, so a file left by an earlier process with the
    // same number is removed first.
    std::filesystem::remove(p);
    std::filesystem::create_symlink(victim, p);
  }
  write_perf_map(abc);
  EXPECT_EQ(read_text(victim), "keep");
  for (const std::filesystem::path& p : {map_path, dump}) {
    EXPECT_TRUE(std::filesystem::is_symlink(p)) << p;
    // Clears the path, so that the second call below can create regular files.
    std::filesystem::remove(p);
  }

  write_perf_map(abc);
  const std::string text = read_text(map_path);
  // Every line is "ADDR SIZE as3:#INDEX" (the methods have no names here).
  ASSERT_FALSE(text.empty());
  const auto lower_hex = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    // Without a line end the line would be as long as the rest, and the prefix removed next would
    // run past the end.
    ASSERT_LT(line.size(), rest.size()) << "no line end";
    rest.remove_prefix(line.size() + 1);
    const std::size_t space = line.find(' '), tag = line.find(" as3:#");
    ASSERT_NE(tag, std::string_view::npos) << line;
    EXPECT_TRUE(lower_hex(line.substr(0, space))) << line;
    EXPECT_TRUE(lower_hex(line.substr(space + 1, tag - space - 1))) << line;
    // The tag " as3:#" is six characters long; only the decimal method index may follow it.
    EXPECT_EQ(line.substr(tag + 6).find_first_not_of("0123456789"), std::string_view::npos) << line;
  }
  const std::string bytes = read_text(dump);
  // The dump starts at the lowest method, not at the image's base, and runs to the image's end.
  EXPECT_EQ(bytes.size(), code.image_base + code.image_size - lowest);
  EXPECT_EQ(std::memcmp(bytes.data(), reinterpret_cast<const void*>(lowest), bytes.size()), 0);
  // Files in /tmp outlive the process, so the test removes both.
  std::filesystem::remove(map_path);
  std::filesystem::remove(dump);
}

}  // namespace
}  // namespace orv::startup
