/*
 * Builds a test SWF around the code of a compiled fixture. The constructor reads the fixture once,
 * takes over its header values and keeps copies of its attribute, code and symbol tags. The
 * builder calls then collect definitions, links and frames in separate stores, so calls of
 * different kinds may be mixed freely. The file's tag order is fixed only when the bytes are asked
 * for.
 */
#include "support/fixture_swf.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/paths.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::test {

namespace code = swf::tag_code;

FixtureSwf::FixtureSwf(const std::string& fixture) {
  const auto path = fixture_dir() / "as3" / fixture / "Main.swf";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  auto compiled = swf::read_swf(file);
  if (!compiled) throw std::runtime_error(path.string() + ": " + compiled.error().message);
  version = compiled->header.version;
  x_min = compiled->header.frame_size.x_min;
  x_max = compiled->header.frame_size.x_max;
  y_min = compiled->header.frame_size.y_min;
  y_max = compiled->header.frame_size.y_max;
  frame_rate = compiled->header.frame_rate;
  for (const swf::Tag& t : compiled->tags) {
    // The kept tags are copied out, since the file's bytes and the parsed result end with the
    // constructor. Tags of other kinds, the fixture's own frames and End among them, are dropped.
    const auto data = compiled->tag_data(t);
    if (t.code == code::file_attributes)
      fixture_attributes_.emplace_back(t.code, std::vector<std::uint8_t>(data.begin(), data.end()));
    else if (t.code == code::do_abc || t.code == code::do_abc_plain || t.code == code::symbol_class)
      fixture_code_.emplace_back(t.code, std::vector<std::uint8_t>(data.begin(), data.end()));
  }
}

FixtureSwf& FixtureSwf::define(std::uint16_t tag_code, std::span<const std::uint8_t> data) {
  definitions_.emplace_back(tag_code, std::vector<std::uint8_t>(data.begin(), data.end()));
  return *this;
}

FixtureSwf& FixtureSwf::link(std::uint16_t id, std::string_view class_name) {
  links_.emplace_back(id, std::string(class_name));
  return *this;
}

FixtureSwf& FixtureSwf::frame(const std::vector<std::vector<std::uint8_t>>& tags) {
  // Whole tags are joined into one byte run, so they must already carry their headers.
  for (const auto& t : tags) frames_.insert(frames_.end(), t.begin(), t.end());
  const auto show = tag_bytes(code::show_frame, {});
  frames_.insert(frames_.end(), show.begin(), show.end());
  ++frames_written_;
  return *this;
}

// Changes nothing in the builder, so it can be called again after more tags are added.
std::vector<std::uint8_t> FixtureSwf::bytes() const {
  SwfWriter w;
  w.version = version;
  w.x_min = x_min;
  w.x_max = x_max;
  w.y_min = y_min;
  w.y_max = y_max;
  w.frame_rate = frame_rate;
  const int frames = std::max(frames_written_, 1);
  // A frame_count of 0 or more goes into the header even when it differs from the frames written,
  // so a test can declare 5 and write 2.
  w.frame_count = static_cast<std::uint16_t>(frame_count >= 0 ? frame_count : frames);
  for (const auto& [c, data] : fixture_attributes_) w.tag(c, data);
  for (const auto& [c, data] : definitions_) w.tag(c, data);
  for (const auto& [c, data] : fixture_code_) w.tag(c, data);
  if (!links_.empty()) {
    // The views borrow the names held in links_, which outlive this call.
    std::vector<std::pair<std::uint16_t, std::string_view>> links(links_.begin(), links_.end());
    w.tag(code::symbol_class, symbol_class_data(links));
  }
  if (frames_written_ == 0)
    w.raw(tag_bytes(code::show_frame, {}));
  else
    w.raw(frames_);
  w.raw(tag_bytes(code::end, {}));
  return w.bytes(container);
}

}  // namespace orv::test
