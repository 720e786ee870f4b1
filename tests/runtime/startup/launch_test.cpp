/*
 * Runs launch from SWF bytes to a prepared game, with a stub in place of the real translator.
 * small_abc and swf_bytes build the input; Harness::run writes it to a temporary folder and calls
 * launch with a host whose callbacks collect the output and count translations. The tests cover
 * reading the file, finding the single ActionScript block and the document class, and then using
 * the code cache or translating and storing. The counter and the cache folder live as long as the
 * Harness, so later runs in one test see what earlier runs left.
 */
#include "runtime/startup/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "abi/fnv1a.h"
#include "runtime/startup/code_cache.h"
#include "runtime/startup/module_file.h"
#include "support/abc_builder.h"
#include "support/stub_translator.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"
#include "swf/tag.h"

namespace orv::startup {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::SwfContainer;
using test::SwfWriter;

// The block has three methods in all, which is where the "translated 3 methods" text further down
// comes from. The document class that the tests expect comes from the SymbolClass tag, not from
// the class name here.
Bytes small_abc() {
  test::AbcBuilder b;
  const std::uint32_t script = b.method_with_body({test::op::getlocal0, test::op::pushscope, test::op::returnvoid});
  const std::uint32_t cinit = b.method_with_body({test::op::returnvoid});
  const std::uint32_t iinit = b.method_with_body({test::op::returnvoid});
  test::InstanceSpec instance;
  instance.name = b.public_name("Main");
  instance.iinit = iinit;
  test::ClassSpec klass;
  klass.cinit = cinit;
  b.add_class(instance, klass);
  b.script(script);
  return b.bytes();
}

struct SwfSpec {
  int abc_tags = 1;
  // One inner list per SymbolClass tag, holding its pairs of id and name. The name linked to id 0
  // is the document class.
  std::vector<std::vector<std::pair<std::uint16_t, std::string_view>>> symbol_classes = {{{0, "game.Main"}}};
};

Bytes swf_bytes(const SwfSpec& decl, SwfContainer container = SwfContainer::fws) {
  SwfWriter w;
  const Bytes abc = small_abc();
  for (int i = 0; i < decl.abc_tags; ++i) {
    // Odd tags use the plain form, so a SWF with two blocks has one of each kind and shows that
    // both are counted.
    if (i % 2) {
      w.tag(swf::tag_code::do_abc_plain, abc, true);
    } else {
      w.tag(swf::tag_code::do_abc, test::do_abc_data(1, "frame1", abc));
    }
  }
  for (const auto& links : decl.symbol_classes) w.tag(swf::tag_code::symbol_class, test::symbol_class_data(links));
  w.tag(swf::tag_code::show_frame, {});
  w.tag(swf::tag_code::end, {});
  return w.bytes(container);
}

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A launch host over temporary folders that records what launch writes and how often it translates.
struct Harness {
  test::TempDir exe_dir, cache, work;
  std::string out, err;
  int translations = 0;
  Translator translator = test::stub_translate;

  // The callbacks hold this, so the Harness must outlive the host and stay where it is. The
  // program file gets the same text at each call, so it does not change between launches.
  LaunchHost host(std::vector<fs::path> folders) {
    LaunchHost h;
    h.translate = [this](std::span<const std::uint8_t> abc, std::uint64_t threads, abi::TranslateProgress& p) {
      ++translations;
      return translator(abc, threads, p);
    };
    h.exe_dir = exe_dir.path();
    h.exe_path = exe_dir.write("orvantis", "the program");
    h.cache_folders = [folders] { return folders; };
    h.write_out = [this](std::string_view t) { out += t; };
    h.write_err = [this](std::string_view t) { err += t; };
    return h;
  }
  LaunchHost host() { return host({cache.path()}); }

  // Replaces any swf_path in options and clears the texts of the last run, but leaves translations
  // and the cache folder alone; the counts in the tests are therefore running totals.
  std::expected<PreparedGame, std::string> run(const Bytes& swf, StartOptions options = {}) {
    options.swf_path = work.write("game.swf", as_text(swf));
    out.clear();
    err.clear();
    return launch(options, host());
  }
};

// The three forms are uncompressed, zlib and LZMA. A new Harness for each gives it an empty cache,
// so no result can come from an earlier form.
TEST(Launch, EveryContainerGivesTheSameBlockAndDocumentClass) {
  for (SwfContainer c : {SwfContainer::fws, SwfContainer::cws, SwfContainer::zws}) {
    Harness h;
    auto game = h.run(swf_bytes({}, c));
    ASSERT_TRUE(game.has_value()) << game.error();
    EXPECT_EQ(game->abc, small_abc());
    EXPECT_EQ(game->document_class, "game.Main");
    EXPECT_EQ(game->swf_path, h.work.path() / "game.swf");
    EXPECT_EQ(game->module.abc_hash, abi::fnv1a_64(std::span<const std::uint8_t>(small_abc())));
    // DoABC, SymbolClass, ShowFrame and End: the closing tag is counted too.
    EXPECT_EQ(game->swf.tags.size(), 4u);
  }
}

// Id 0 appears in both tags and the later one wins; "Later" comes last but has id 7. The byte 0xFF
// is invalid in UTF-8 and becomes U+FFFD, which is EF BF BD.
TEST(Launch, LastDocumentClassWinsAndIsReadAsUtf8) {
  Harness h;
  auto game = h.run(swf_bytes({.symbol_classes = {{{0, "First"}, {3, "Other"}}, {{0, "a.B\xff"}, {7, "Later"}}}}));
  ASSERT_TRUE(game.has_value()) << game.error();
  EXPECT_EQ(game->document_class, "a.B\xEF\xBF\xBD");
}

TEST(Launch, FailuresAreOneLineOfText) {
  Harness h;
  Bytes version0 = swf_bytes({});
  version0[3] = 0;
  Bytes short_length = swf_bytes({});
  // Bytes 4 to 7 hold the file length, lowest byte first; 7 is less than the 8 bytes that the
  // header itself takes.
  short_length[4] = 7, short_length[5] = short_length[6] = short_length[7] = 0;
  struct Case {
    const char* what;
    Bytes swf;
    std::string error;
  };
  // The case with two blocks and no class expects the block error, which fixes the order of the
  // two checks.
  const Case cases[] = {
      {"three bytes", Bytes{'F', 'W', 'S'}, "not a readable SWF: Invalid SWF"},
      {"version 0", version0, "not a readable SWF: Invalid SWF version"},
      {"length under 8", short_length, "not a readable SWF: Malformed SWF length"},
      {"no block", swf_bytes({.abc_tags = 0}), "expected one ActionScript block, found 0"},
      {"two blocks, no class", swf_bytes({.abc_tags = 2, .symbol_classes = {}}),
       "expected one ActionScript block, found 2"},
      {"no symbol class", swf_bytes({.symbol_classes = {}}), "the SWF has no document class"},
      {"no id 0", swf_bytes({.symbol_classes = {{{1, "Main"}}}}), "the SWF has no document class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto game = h.run(c.swf);
    ASSERT_FALSE(game.has_value());
    EXPECT_EQ(game.error(), c.error);
  }
  EXPECT_EQ(h.translations, 0);

  // Tags that run past the end of the file.
  Bytes cut = swf_bytes({});
  // End and ShowFrame take two bytes each in the short tag form, so cutting six also takes the end
  // off the SymbolClass tag before them.
  cut.resize(cut.size() - 6);
  auto game = h.run(cut);
  ASSERT_FALSE(game.has_value());
  EXPECT_TRUE(game.error().starts_with("SWF parse error: ")) << game.error();
}

TEST(Launch, PathsThatCannotBeReadAndTheDefaultName) {
  Harness h;
  StartOptions options;
  options.swf_path = h.work.path() / "missing.swf";
  auto game = launch(options, h.host());
  EXPECT_EQ(game.error(), (h.work.path() / "missing.swf").string() + ": No such file or directory");

  options.swf_path = h.work.path();
  game = launch(options, h.host());
  EXPECT_EQ(game.error(), h.work.path().string() + ": Is a directory");

  // No path: the default name beside the program (the test's own folder has none).
  options.swf_path.reset();
  game = launch(options, h.host());
  EXPECT_EQ(game.error(),
            "sw-dm-steam.swf not found: put this program in the game's folder, or pass the path to the SWF");
  h.exe_dir.write("sw-dm-steam.swf", as_text(swf_bytes({})));
  game = launch(options, h.host());
  ASSERT_TRUE(game.has_value()) << game.error();
  EXPECT_EQ(game->swf_path, h.exe_dir.path() / "sw-dm-steam.swf");
}

TEST(Launch, TranslatesOnceThenReadsTheCache) {
  Harness h;
  const Bytes swf = swf_bytes({});
  auto first = h.run(swf);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(h.translations, 1);
  EXPECT_EQ(h.out, "");
  // The leading line break closes the progress line and is written even when no progress was
  // drawn.
  EXPECT_TRUE(h.err.starts_with("\ntranslated 3 methods in ")) << h.err;
  EXPECT_TRUE(h.err.ends_with("s (0 KiB native code)\n")) << h.err;
  const std::vector<fs::path> files(fs::directory_iterator(h.cache.path()), fs::directory_iterator());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("module-"));
  EXPECT_EQ(read_bytes(files[0]), module_to_bytes(first->module));

  // A hit: no translation, no output, and --module-out writes nothing.
  StartOptions options;
  options.module_out = h.work.path() / "out.bin";
  auto second = h.run(swf, options);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(h.translations, 1);
  EXPECT_EQ(h.err, "");
  EXPECT_EQ(second->module, first->module);
  EXPECT_FALSE(fs::exists(h.work.path() / "out.bin"));

  // --recompile translates again and rewrites the file.
  fs::resize_file(files[0], 30);
  options.recompile = true;
  ASSERT_TRUE(h.run(swf, options).has_value());
  EXPECT_EQ(h.translations, 2);
  EXPECT_EQ(read_bytes(files[0]), module_to_bytes(first->module));
  EXPECT_EQ(read_bytes(h.work.path() / "out.bin"), module_to_bytes(first->module));

  // Another SWF is another key, and its store removes the old file.
  ASSERT_TRUE(h.run(swf_bytes({}, SwfContainer::cws)).has_value());
  EXPECT_EQ(h.translations, 3);
  EXPECT_FALSE(fs::exists(files[0]));
}

// The first run fills the cache, so the count of 2 shows that compile_only translates in spite of
// a stored module. The module digest printed is that of the written file, which equals the cache
// file byte for byte.
TEST(Launch, CompileOnlyPrintsBothHashesAndAlwaysTranslates) {
  Harness h;
  const Bytes swf = swf_bytes({});
  ASSERT_TRUE(h.run(swf).has_value());
  StartOptions options;
  options.compile_only = true;
  options.module_out = h.work.path() / "out.bin";
  ASSERT_TRUE(h.run(swf, options).has_value());
  EXPECT_EQ(h.translations, 2);
  const Bytes module = read_bytes(h.work.path() / "out.bin");
  const std::vector<fs::path> files(fs::directory_iterator(h.cache.path()), fs::directory_iterator());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_bytes(files[0]), module);
  EXPECT_EQ(h.out, "swf    sha256 " + hex_string(hash_swf_bytes(swf)) + "\nmodule sha256 " +
                       hex_string(hash_swf_bytes(module)) + "\n");
}

TEST(Launch, TranslatorErrorsAndWriteFailures) {
  Harness h;
  h.translator = [](std::span<const std::uint8_t>, std::uint64_t, abi::TranslateProgress&)
      -> std::expected<abi::NativeModule, std::string> { return std::unexpected(std::string("method 4: bad")); };
  auto game = h.run(swf_bytes({}));
  EXPECT_EQ(game.error(), "method 4: bad");
  EXPECT_EQ(h.err, "\n");
  EXPECT_TRUE(fs::is_empty(h.cache.path()));

  h.translator = test::stub_translate;
  StartOptions options;
  options.module_out = h.work.path() / "no" / "such" / "out.bin";
  // A module_out that cannot be written fails the launch, and the cache folder is still empty
  // afterwards.
  game = h.run(swf_bytes({}), options);
  EXPECT_EQ(game.error(), options.module_out->string() + ": No such file or directory");
  EXPECT_TRUE(fs::is_empty(h.cache.path()));

  // No folder takes the cache file: a note, and the launch goes on.
  h.cache.write("blocked", "");
  StartOptions plain;
  plain.swf_path = h.work.write("game.swf", as_text(swf_bytes({})));
  h.err.clear();
  ASSERT_TRUE(launch(plain, h.host({h.cache.path() / "blocked"})).has_value());
  EXPECT_TRUE(h.err.ends_with(
      "KiB native code)\nnote: could not write the code cache; the game will be translated again next launch\n"));
}

TEST(Launch, ProgressLinesOverwriteEachOther) {
  Harness h;
  // The counts are set after the stub has run, which overwrites whatever it reported. The sleep
  // holds the translator at 2 of 3 so that the line can be drawn while it runs; the test expects
  // it twice in a row, so an unchanged count is drawn again.
  h.translator = [](std::span<const std::uint8_t> abc, std::uint64_t threads, abi::TranslateProgress& p) {
    auto m = test::stub_translate(abc, threads, p);
    p.total = 3;
    p.done = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(180));
    return m;
  };
  ASSERT_TRUE(h.run(swf_bytes({})).has_value());
  EXPECT_TRUE(h.err.starts_with("\rtranslating game code: ")) << h.err;
  EXPECT_NE(h.err.find("\rtranslating game code: 2/3 methods\rtranslating game code: 2/3 methods\ntranslated 3 "
                       "methods in "),
            std::string::npos)
      << h.err;
}

// The key is the digest of fixed parts in order: 32 bytes of SWF digest, the four bytes 3 0 0 0,
// the five characters 0.1.0 and 32 bytes of program digest, 73 in all. Without a program digest
// the last part is left out, not filled with zeros, which leaves 41.
TEST(CacheKey, DigestOfTheSwfVersionAndProgram) {
  Sha256 swf{}, exe{};
  swf.fill(0xAA);
  exe.fill(0x55);
  Bytes input(32, 0xAA);
  input.insert(input.end(), {3, 0, 0, 0, '0', '.', '1', '.', '0'});
  EXPECT_EQ(cache_key(swf, std::nullopt), hash_swf_bytes(input));
  input.insert(input.end(), 32, 0x55);
  ASSERT_EQ(input.size(), 73u);
  EXPECT_EQ(cache_key(swf, exe), hash_swf_bytes(input));
}

// These are well-known results for short inputs, so they catch a wrong algorithm and not just a
// change. The value for empty text is FNV-1a's starting value.
TEST(Digests, KnownVectors) {
  const std::string_view abc = "abc";
  EXPECT_EQ(hex_string(hash_swf_bytes({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  test::TempDir dir;
  EXPECT_EQ(hash_file(dir.write("f", "abc")), hash_swf_bytes({reinterpret_cast<const std::uint8_t*>(abc.data()), 3}));
  EXPECT_FALSE(hash_file(dir.path() / "missing").has_value());

  EXPECT_EQ(abi::fnv1a_64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(abi::fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(abi::fnv1a_64("foobar"), 0x85944171f73967e8ull);
}

}  // namespace
}  // namespace orv::startup
