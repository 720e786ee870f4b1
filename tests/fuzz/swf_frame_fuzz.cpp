// A SWF's first frame on the software renderer, over arbitrary bytes: the library loaded, the
// main timeline's first frame placed under the Stage as the boot does for a game without code,
// every morph shape (at ratios 0, 65535 and one from the input) and static text of the library
// placed over it, and the stage drawn on one thread into a small picture. The scripts of the file are never run
// (nothing is translated), and symbol classes name no class.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "runtime/audio/media_natives.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/bitmap_decode.h"
#include "runtime/drawing/install.h"
#include "runtime/files/file_natives.h"
#include "runtime/files/native_application.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/input_delivery.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player.h"
#include "runtime/flash/services.h"
#include "runtime/flash/timeline.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/frame.h"
#include "runtime/render/morph.h"
#include "runtime/render/probes.h"
#include "runtime/render/still_cache.h"
#include "runtime/startup/flash_hooks.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/runtime_reset.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace {

using namespace orv;

// The picture is small, so that a frame costs little whatever the stage size says.
constexpr std::int32_t kWidth = 64, kHeight = 48;
// Inputs past this are not loaded: the fuzzer's time goes to many small files.
constexpr std::size_t kMaxInput = 1 << 16;
// Library characters placed besides the frame.
constexpr std::size_t kMaxExtra = 64;

}  // namespace

// The runtime keeps some things for the whole process (converted shapes by character id,
// interned names), so an input often ends with more blocks than it began with, and a leak
// check after each such input would take most of the time: the check is off here, and the
// unit tests' sanitizer build looks for leaks instead.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  static char no_leak_check[] = "-detect_leaks=0";
  // Flags given on the command line come later and win.
  args.insert(args.begin() + (args.empty() ? 0 : 1), no_leak_check);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  // The library refers into the parsed file, which therefore outlives it.
  std::unique_ptr<swf::SwfFile> file;
  // The builtins and hooks are installed once, as in the program; each input gets a fresh
  // Player and library, dropped again before it returns, its objects collected.
  static const bool installed = [] {
    startup::reset_runtime();
    builtins::install_builtins();
    startup::install_flash_hooks();
    return true;
  }();
  (void)installed;

  auto parsed = swf::read_swf(std::span(data, size));
  if (!parsed) return 0;
  file = std::make_unique<swf::SwfFile>(std::move(*parsed));
  if (!flash::load_asset_library(*file)) {
    flash::reset_asset_library();
    return 0;
  }
  const flash::AssetLibrary& library = flash::asset_library();
  // A library bitmap past the pixel limit stops the program with its reason when it is first
  // drawn, as it should; such a file is not drawn here.
  for (const swf::Tag& tag : file->tags) {
    const auto bytes = file->tag_data(tag);
    if (bytes.size() < 2) continue;
    const flash::LibraryBitmap* bitmap = library.bitmap(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
    if (bitmap != nullptr && std::uint64_t{bitmap->width} * bitmap->height > drawing::kMaxLibraryPixels) {
      flash::reset_asset_library();
      return 0;
    }
  }
  flash::Player& player = flash::start_player({.stage_width = library.stage_width,
                                               .stage_height = library.stage_height,
                                               .frame_rate = library.frame_rate,
                                               .background_color = static_cast<std::int32_t>(library.background_color)});

  object::AsObject* root = flash::new_display_object(flash::flash_classes().movie_clip);
  flash::DisplayNode& node = flash::display_node_of(root);
  node.character_id = 0;
  if (node.timeline) {
    node.timeline->definition = library.timeline(0);
    if (node.timeline->definition != nullptr)
      node.timeline->total_frames = std::max<std::uint16_t>(node.timeline->definition->frame_count(), 1);
  }
  player.root = root;
  flash::display_node_of(player.stage).children.push_back(root);
  node.parent = player.stage;
  if (node.timeline && node.timeline->definition != nullptr) (void)flash::place_timeline_frame(root, 1, false);
  if (object::exception_pending()) (void)object::take_exception();

  // Every morph shape at ratios from the input and every static text, placed over the frame
  // whatever the timeline does with them.
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  std::mt19937 rng(seed);
  std::size_t extra = 0;
  for (const swf::Tag& tag : file->tags) {
    const bool morph = tag.code == swf::tag_code::define_morph_shape || tag.code == swf::tag_code::define_morph_shape2;
    const bool text = tag.code == swf::tag_code::define_text || tag.code == swf::tag_code::define_text2;
    const auto bytes = file->tag_data(tag);
    if ((!morph && !text) || bytes.size() < 2 || extra >= kMaxExtra) continue;
    const std::uint16_t id = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    for (int k = 0; k < (morph ? 3 : 1); ++k, ++extra) {
      object::AsObject* o = flash::new_display_object(flash::flash_classes().sprite);
      flash::DisplayNode& n = flash::display_node_of(o);
      n.kind = morph ? flash::kKindMorphShape : flash::kKindStaticText;
      n.character_id = id;
      n.ratio = k == 0 ? 0 : k == 1 ? 65535 : static_cast<std::uint16_t>(rng());
      n.matrix.tx = static_cast<double>(rng() % 400) - 100;
      n.matrix.ty = static_cast<double>(rng() % 300) - 100;
      n.parent = player.stage;
      flash::display_node_of(player.stage).children.push_back(o);
    }
  }
  flash::note_display_change();

  (void)render::render_stage_to_size(kWidth, kHeight, 1);

  flash::reset_player();
  render::reset_still_cache();
  render::clear_morph_cache();
  flash::reset_asset_library();
  (void)memory::collect();
  memory::finish_sweep(true);
  return 0;
}
