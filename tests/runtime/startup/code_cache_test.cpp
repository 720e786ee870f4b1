/*
 * Checks where translated modules are cached, how their files are named, which cached file a
 * lookup accepts and what a store leaves behind. The tests write module files, good or spoiled,
 * into temporary folders and pass an ordered folder list to the lookup or the store. Lookup and
 * store share that list and file name, so a stored module must be found again with the same
 * arguments. A file has to decode, carry the expected hash and fit the ABC it is said to
 * translate.
 */
#include "runtime/startup/code_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "runtime/startup/module_file.h"
#include "support/abc_builder.h"
#include "support/temp_dir.h"

namespace orv::startup {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kName = "module-00112233445566778899aabb.bin";

// An ABC of one method with one byte of code, which module_for translates.
Bytes one_method_abc() {
  test::AbcBuilder b;
  b.method_with_body({0x47});
  return b.bytes();
}
const Bytes kAbc = one_method_abc();

// A module that fits kAbc: one method, like the ABC, and 16 bytes of code, which leave room for
// the 8-byte relocation at offset 0. Only the hash varies.
abi::NativeModule module_for(std::uint64_t abc_hash) {
  abi::NativeModule m;
  m.abc_hash = abc_hash;
  m.method_offsets = {0};
  m.code.assign(16, 0xCC);
  m.relocations = {{0, abi::RelocKind::kImport, 1}};
  return m;
}

void write(const fs::path& p, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // test reads it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A set, because directory iteration has no fixed order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(CacheFolders, BesideTheProgramThenTheUsersFolder) {
  struct Case {
    CacheFolderSources sources;
    std::vector<fs::path> folders;
  };
  // The program's folder comes first if there is one, then at most one user folder. The later
  // sources serve only when the earlier ones are absent; a relative third path is passed over, and
  // an empty fourth one gives no folder.
  const Case cases[] = {
      {{"/opt/game", "/l", "/x", "/h"}, {"/opt/game/swdm-cache", "/l/Orvantis"}},
      {{std::nullopt, "/l", "/x", "/h"}, {"/l/Orvantis"}},
      {{"/opt/game", std::nullopt, "/x", "/h"}, {"/opt/game/swdm-cache", "/x/Orvantis"}},
      {{"/opt/game", std::nullopt, "relative", "/h"}, {"/opt/game/swdm-cache", "/h/.cache/Orvantis"}},
      {{"/opt/game", std::nullopt, std::nullopt, "/h"}, {"/opt/game/swdm-cache", "/h/.cache/Orvantis"}},
      {{"/opt/game", std::nullopt, std::nullopt, ""}, {"/opt/game/swdm-cache"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cache_folders(c.sources), c.folders);
}

TEST(ModuleFileName, FirstTwelveKeyBytesInHex) {
  Sha256 key{};
  // 17 is 0x11, so the bytes run 00, 11, 22 up to bb at index 11. The cast cuts the products above
  // 255, which lie beyond the twelve bytes used.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(module_file_name(key), "module-00112233445566778899aabb.bin");
}

TEST(CacheLookup, FirstGoodFileWinsAndBadOnesAreDeleted) {
  test::TempDir a, b;
  const fs::path folders[] = {a.path(), b.path()};
  const Bytes good = module_to_bytes(module_for(7));

  // Nothing anywhere.
  EXPECT_FALSE(cache_lookup(folders, kName, kAbc, 7).has_value());

  // Only the second folder has it: used, and the first stays without one.
  write(b.path() / kName, good);
  auto hit = cache_lookup(folders, kName, kAbc, 7);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, module_for(7));
  EXPECT_FALSE(fs::exists(a.path() / kName));

  // Damaged, of another version or for another ABC in the first folder: deleted, the second used.
  Bytes magic_only(good.begin(), good.begin() + 8);
  Bytes version2 = good;
  // Byte 8 is the first one after the eight that magic_only keeps.
  version2[8] = 2;
  Bytes bad_reloc = good;
  // The only relocation ends the file, with its index in the last four bytes, low byte first. This
  // turns index 1 into 72, one past the last slot.
  bad_reloc[bad_reloc.size() - 4] = 72;  // import slot 72
  // The last entry is a well-formed file whose hash is 8 instead of 7. Each round puts a bad file
  // back into the first folder, since the lookup before has deleted it.
  for (const Bytes& bad : {magic_only, version2, bad_reloc, module_to_bytes(module_for(8))}) {
    write(a.path() / kName, bad);
    EXPECT_TRUE(cache_lookup(folders, kName, kAbc, 7).has_value());
    EXPECT_FALSE(fs::exists(a.path() / kName));
    EXPECT_TRUE(fs::exists(b.path() / kName));
  }

  // A good file in the first folder hides a bad one in the second.
  write(a.path() / kName, good);
  write(b.path() / kName, magic_only);
  EXPECT_TRUE(cache_lookup(folders, kName, kAbc, 7).has_value());
  // The damaged file is still there, so the lookup stopped at its first hit and did not open the
  // second folder's file.
  EXPECT_TRUE(fs::exists(b.path() / kName));
}

TEST(CacheLookup, FilesThatCannotBeTheAbcsTranslationAreDeleted) {
  test::TempDir a;
  const fs::path folders[] = {a.path()};
  // Each case changes a copy of an acceptable module, so that the change alone explains the
  // refusal.
  const auto with = [](auto change) {
    abi::NativeModule m = module_for(7);
    change(m);
    return m;
  };
  struct Case {
    const char* what;
    abi::NativeModule module;
    Bytes abc = kAbc;
  };
  // The bound is the ABC's code size, one byte here, not the 16 bytes of native code. One site is
  // accepted below; two sites, or one site and one find cache together, are too many.
  const Case cases[] = {
      {"no methods", with([](abi::NativeModule& m) { m.method_offsets.clear(), m.relocations.clear(); })},
      {"a method more", with([](abi::NativeModule& m) { m.method_offsets.push_back(abi::kNoMethodCode); })},
      {"a class the ABC lacks", with([](abi::NativeModule& m) { m.class_layout_hashes = {{1, 2}}; })},
      {"more sites than code bytes", with([](abi::NativeModule& m) { m.site_count = 2; })},
      {"sites and finds together", with([](abi::NativeModule& m) { m.site_count = m.find_cache_count = 1; })},
      // 44 bytes naming 2^24 sites and find caches, for an ABC without code.
      {"empty module, huge counts", [] {
         abi::NativeModule m;
         m.abc_hash = 7;
         m.site_count = m.find_cache_count = abi::kMaxModuleSites;
         return m;
       }(), test::AbcBuilder().bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = module_to_bytes(c.module);
    // The file decodes by itself, so the refusal below must come from comparing it with the ABC.
    ASSERT_TRUE(module_from_bytes(bytes).has_value());
    write(a.path() / kName, bytes);
    EXPECT_FALSE(cache_lookup(folders, kName, c.abc, 7).has_value());
    EXPECT_FALSE(fs::exists(a.path() / kName));
  }

  // The edge of the code bound is accepted.
  const abi::NativeModule one_site = with([](abi::NativeModule& m) { m.site_count = 1; });
  write(a.path() / kName, module_to_bytes(one_site));
  EXPECT_EQ(cache_lookup(folders, kName, kAbc, 7), one_site);

  // An ABC that does not parse cannot judge the file, which stays.
  EXPECT_FALSE(cache_lookup(folders, kName, Bytes{1, 2, 3}, 7).has_value());
  EXPECT_TRUE(fs::exists(a.path() / kName));
}

TEST(CacheStore, ReplacesOtherModulesAndLeavesOtherFiles) {
  test::TempDir a, b;
  const fs::path folders[] = {a.path() / "deep" / "er", b.path()};
  fs::create_directories(folders[0]);
  write(folders[0] / "module-ffffffffffffffffffffffff.bin", {1});
  write(folders[0] / (std::string(kName) + ".tmp"), {2});
  write(folders[0] / (std::string(kName)), {3});
  write(folders[0] / "settings.txt", {4});

  const Bytes bytes = module_to_bytes(module_for(7));
  ASSERT_TRUE(cache_store(folders, kName, bytes));
  // The module of the other name and the leftover ".tmp" file are gone, and the old file under
  // this name was replaced.
  EXPECT_EQ(names_in(folders[0]), (std::set<std::string>{std::string(kName), "settings.txt"}));
  std::ifstream in(folders[0] / kName, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), bytes);
  // The first folder worked, so the store did not go on to the second.
  EXPECT_TRUE(fs::is_empty(b.path()));
}

TEST(CacheStore, MissingFoldersAreMadeAndAnUnusableOneIsPassedOver) {
  test::TempDir a, b;
  const Bytes bytes = module_to_bytes(module_for(7));
  // A regular file where the first folder should be: even root cannot make a folder there.
  write(a.path() / "swdm-cache", {0});
  const fs::path folders[] = {a.path() / "swdm-cache", b.path() / "new" / "Orvantis"};
  ASSERT_TRUE(cache_store(folders, kName, bytes));
  EXPECT_TRUE(fs::is_regular_file(b.path() / "new" / "Orvantis" / kName));
  // The lookup gets the same list and must also pass over the entry that is a regular file.
  EXPECT_EQ(cache_lookup(folders, kName, kAbc, 7), module_for(7));

  // The second entry lies below a regular file and so cannot be made either. With no usable
  // folder, or an empty list, the store returns false.
  const fs::path unusable[] = {a.path() / "swdm-cache", a.path() / "swdm-cache" / "below"};
  EXPECT_FALSE(cache_store(unusable, kName, bytes));
  EXPECT_FALSE(cache_store({}, kName, bytes));
}

}  // namespace
}  // namespace orv::startup
