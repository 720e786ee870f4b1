#pragma once

// A compiled AS3 fixture taken apart, so that a test can rebuild it around tags of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/game_output.h"
#include "support/swf_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::test {

struct CompiledFixture {
  swf::SwfFile swf;

  // A writer with the fixture's version and frame rate, holding its FileAttributes tag.
  SwfWriter writer() const {
    SwfWriter w;
    w.version = swf.header.version;
    w.frame_rate = swf.header.frame_rate;
    copy_tags(w, {swf::tag_code::file_attributes});
    return w;
  }
  // Appends the fixture's tags of the given codes, in file order.
  void copy_tags(SwfWriter& w, std::initializer_list<std::uint16_t> codes) const {
    for (const swf::Tag& t : swf.tags) {
      for (std::uint16_t code : codes) {
        if (t.code == code) w.tag(t.code, swf.tag_data(t));
      }
    }
  }
  // The fixture's code: its DoABC and SymbolClass tags.
  void copy_code(SwfWriter& w) const {
    copy_tags(w, {swf::tag_code::do_abc, swf::tag_code::do_abc_plain, swf::tag_code::symbol_class});
  }
};

// The compiled fixture NAME; a failed test and nothing when it does not read.
inline std::optional<CompiledFixture> compiled_fixture(const std::string& name) {
  std::ifstream in(fixture_swf(name), std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  auto compiled = swf::read_swf(file);
  EXPECT_TRUE(compiled) << name << ": " << compiled.error().message;
  if (!compiled) return std::nullopt;
  return CompiledFixture{std::move(*compiled)};
}

// The code of fixture NAME on a stage of WIDTH x HEIGHT units in one colour (0xRRGGBB), one
// frame long; empty when the fixture does not read.
inline std::string one_colour_stage(const std::string& name, std::int32_t width, std::int32_t height,
                                    std::uint32_t colour) {
  const auto fixture = compiled_fixture(name);
  if (!fixture) return {};
  SwfWriter w = fixture->writer();
  w.x_max = width * 20;
  w.y_max = height * 20;
  const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                               static_cast<std::uint8_t>(colour)};
  w.tag(swf::tag_code::set_background_color, rgb);
  fixture->copy_code(w);
  w.raw(tag_bytes(swf::tag_code::show_frame, {})).raw(tag_bytes(swf::tag_code::end, {}));
  const auto bytes = w.bytes(SwfContainer::fws);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace orv::test
