// The checked-in AS3 fixtures are real compiler output: LZMA-compressed SWFs of version 14.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/paths.h"
#include "swf/abc_file.h"
#include "swf/decoder.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace orv::test {
namespace {

// Gives an empty vector when the file cannot be opened, which the callers' first fatal check then
// reports.
std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks the container bytes directly, without the SWF reader, so a stale or uncompressed fixture
// shows up as such and not as a parser failure.
TEST(As3Fixtures, EveryCaseHasItsCompiledSwf) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_dir() / "as3")) {
    // Directories without a source file are not cases and are skipped.
    if (!std::filesystem::exists(entry.path() / "Main.as")) continue;
    ++cases;
    SCOPED_TRACE(entry.path().string());
    std::vector<std::uint8_t> bytes = read_all(entry.path() / "Main.swf");
    // Must be fatal, because the checks below index up to byte 11 of the header.
    ASSERT_GE(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 'Z');
    EXPECT_EQ(bytes[1], 'W');
    EXPECT_EQ(bytes[2], 'S');
    EXPECT_EQ(bytes[3], 14);
    // Bytes 8..11 hold the compressed length: the LZMA payload after the 17-byte header.
    std::uint32_t packed = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | std::uint32_t{bytes[11]} << 24;
    EXPECT_EQ(packed + 17, bytes.size());
  }
  // Without this an empty fixture directory would pass with no case checked.
  EXPECT_GE(cases, 1);
}

// Takes each fixture through the whole chain: container, tags, ABC block, then all instructions of
// all method bodies.
TEST(As3Fixtures, EveryCaseParsesAndDecodesCompletely) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_dir() / "as3")) {
    if (!std::filesystem::exists(entry.path() / "Main.as")) continue;
    ++cases;
    SCOPED_TRACE(entry.path().string());
    auto file = swf::read_swf(read_all(entry.path() / "Main.swf"));
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->header.compression, swf::Compression::lzma);
    // The declared length counts the uncompressed file with its 8-byte header, and so does data.
    EXPECT_EQ(file->data.size(), file->header.declared_length);

    int blocks = 0;
    bool has_document_class = false;
    for (const swf::Tag& tag : file->tags) {
      if (tag.code == swf::tag_code::symbol_class) {
        auto links = swf::parse_symbol_class(file->tag_data(tag));
        ASSERT_TRUE(links) << links.error();
        // Character 0 in a symbol list names the document class instead of a placed symbol.
        for (const auto& link : *links)
          if (link.character_id == 0 && link.name == "Main") has_document_class = true;
      }
      if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
      ++blocks;
      auto block = swf::parse_do_abc(tag.code, file->tag_data(tag));
      ASSERT_TRUE(block) << block.error();
      auto abc = swf::parse_abc(block->abc);
      ASSERT_TRUE(abc) << abc.error();
      EXPECT_EQ(abc->major_version, 46);
      EXPECT_FALSE(abc->bodies.empty());
      for (const auto& body : abc->bodies) {
        swf::InstructionDecoder decoder(body.code);
        std::size_t count = 0;
        while (!decoder.done()) {
          auto insn = decoder.next();
          // The fatal check also ends the loop: after an error the decoder stays where it is and
          // done() would not become true.
          ASSERT_TRUE(insn) << "method " << body.method << ": " << insn.error().message();
          ++count;
        }
        // The last instruction must end exactly at the end of the code.
        EXPECT_EQ(decoder.position(), body.code.size());
        EXPECT_GT(count, 0u);
      }
    }
    EXPECT_EQ(blocks, 1);
    EXPECT_TRUE(has_document_class);
  }
  EXPECT_GE(cases, 1);
}

}  // namespace
}  // namespace orv::test
