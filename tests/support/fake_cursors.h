/*
 * Hands out rising handles for the cursors it is asked to make and files each under probes or
 * created, which free_cursor later consults to decide whether a release is noted. Sets, shapes,
 * shows and hides go through record, which appends one line of text to calls. Tests steer it
 * through public flags and read the lists directly or through the counting helpers.
 */
#pragma once

// A shell cursor back end that records what the window asks of it: the colour cursors made (the
// 1 x 1 probe counted apart), the cursors freed, and in order the sets, shapes, shows and hides.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_shell.h"

namespace orv::test {

class FakeCursors final : public platform::ShellCursors {
 public:
  struct Made {
    std::int32_t width = 0, height = 0, hot_x = 0, hot_y = 0;
    platform::CursorHandle handle = 0;
    std::vector<std::uint32_t> argb;
  };

  platform::CursorHandle create_color_cursor(const std::uint32_t* argb, std::int32_t width, std::int32_t height,
                                             std::int32_t hot_x, std::int32_t hot_y) override {
    ++attempts;
    // The attempt is already counted here, so a refused call shows in attempts but uses up no
    // handle and adds to neither list.
    if (refuse) return 0;
    const platform::CursorHandle h = next_handle++;
    if (width == 1 && height == 1) {
      probes.push_back(h);
    } else {
      Made m{width, height, hot_x, hot_y, h, {}};
      // Without keep_pixels, argb stays empty and only the sizes, hot spot and handle are kept.
      // Widening width first makes the product a size_t.
      if (keep_pixels) m.argb.assign(argb, argb + static_cast<std::size_t>(width) * height);
      created.push_back(std::move(m));
    }
    return h;
  }
  void free_cursor(platform::CursorHandle cursor) override {
    // Only probes are filtered out. A handle freed twice, or never made here, still lands in
    // freed, so a test can notice it.
    for (const platform::CursorHandle p : probes) {
      if (p == cursor) return;
    }
    freed.push_back(cursor);
  }
  void set_cursor(platform::CursorHandle cursor) override { record("set " + std::to_string(cursor)); }
  void set_shape(std::uint8_t shape) override { record("shape " + std::to_string(shape)); }
  void show(bool visible) override { record(visible ? "show" : "hide"); }
  bool pointer_over_window() const override { return pointer_over; }

  std::size_t created_of_size(std::int32_t width, std::int32_t height) const {
    std::size_t n = 0;
    for (const Made& m : created) n += m.width == width && m.height == height ? 1 : 0;
    return n;
  }
  // The handle of the N-th picture cursor made.
  platform::CursorHandle handle_of_created(std::size_t n) const { return n < created.size() ? created[n].handle : 0; }
  // Matches by prefix: "set" counts "set 256", but "sh" would count both "shape 1" and "show".
  std::size_t count(const std::string& call_kind) const {
    std::size_t n = 0;
    for (const std::string& c : calls) n += c.rfind(call_kind, 0) == 0 ? 1 : 0;
    return n;
  }

  std::vector<Made> created;
  std::vector<platform::CursorHandle> freed;  // picture cursors only
  std::vector<std::string> calls;
  std::size_t attempts = 0;
  std::vector<platform::CursorHandle> probes;
  double scale = 1;
  bool refuse = false;
  bool pointer_over = true;
  bool keep_pixels = false;
  bool record_calls = true;

 private:
  void record(std::string call) {
    if (record_calls) calls.push_back(std::move(call));
  }
  // Starts above 0 because 0 means refused or no such cursor. Probes draw from the same sequence,
  // so a picture made after one probe gets 0x101.
  platform::CursorHandle next_handle = 0x100;
};

}  // namespace orv::test
