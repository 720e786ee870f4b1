#pragma once

// A test SWF around a compiled AS3 fixture: the fixture's FileAttributes, code and symbol
// links, with the test's own header, definition tags, further links and main-timeline frames.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/swf_writer.h"

namespace orv::test {

class FixtureSwf {
 public:
  // Opens tests/fixtures/as3/<fixture>/Main.swf; the header starts as the fixture's.
  explicit FixtureSwf(const std::string& fixture);

  SwfContainer container = SwfContainer::fws;
  std::uint8_t version = 0;
  std::int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;  // twips
  std::uint16_t frame_rate = 0;                             // 8.8
  int frame_count = -1;                                     // -1: the number of frames written

  // A definition tag, written before the fixture's code in the order given.
  FixtureSwf& define(std::uint16_t code, std::span<const std::uint8_t> data);
  // A SymbolClass link (id to "a.b.C") after the fixture's own.
  FixtureSwf& link(std::uint16_t id, std::string_view class_name);
  // A main-timeline frame: control tags, each a whole tag (tag_bytes), closed by ShowFrame.
  FixtureSwf& frame(const std::vector<std::vector<std::uint8_t>>& tags = {});

  // The file; without frames the main timeline has one empty frame.
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> fixture_attributes_, fixture_code_;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> definitions_;
  std::vector<std::pair<std::uint16_t, std::string>> links_;
  std::vector<std::uint8_t> frames_;
  int frames_written_ = 0;
};

}  // namespace orv::test
