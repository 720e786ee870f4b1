/*
 * Feeds a hasher the words that describe what one display object draws by itself: background
 * first, then a word for its kind with that kind's data, then its Graphics drawing. Data owned by
 * other subsystems is read through the display content probes, and an unset probe counts as no
 * content. Bitmaps share one routine whether they come from a bitmap node or from a drawing's
 * cached fills. The order of the writes is part of the fingerprint, and marker words stand where a
 * part is absent.
 */
#include "runtime/flash/content_fingerprint.h"

#include <cmath>
#include <cstdint>

#include "runtime/flash/display_content.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/script_thread.h"

namespace orv::flash {

namespace {

// These words share one stream with real data, so each needs its own value: two equal markers
// would let different states hash alike.
constexpr std::uint64_t kNoBackground = 8;
constexpr std::uint64_t kShapeOrText = 9;
constexpr std::uint64_t kMorph = 10;
constexpr std::uint64_t kBitmap = 11;
constexpr std::uint64_t kTextField = 12;
constexpr std::uint64_t kContainer = 13;
constexpr std::uint64_t kNoGraphics = 14;
constexpr std::uint64_t kNoPlane = 15;
constexpr std::uint64_t kNoContentBounds = 16;
constexpr std::uint64_t kNotBitmapData = 17;
constexpr std::uint64_t kNoCharacter = ~std::uint64_t{0};

// A Number as a colour: cut toward zero and sign-extended inside the signed 32-bit range,
// reduced modulo 2^32 outside it (NaN and infinities give 0).
std::uint64_t number_colour(double d) {
  // Needed before the conversions below, because casting a NaN or an infinity to an integer is
  // undefined in C++.
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(t));
  // fmod keeps the sign of its input, so a negative remainder is lifted by 2^32. For example
  // 4294967297.0 gives 1, and -4294967297.0 gives -1 and then 4294967295.
  const double m = std::fmod(t, 4294967296.0);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m));
}

std::uint64_t background_word(Value v) {
  if (abi::is_nullish(v)) return kNoBackground;
  std::uint64_t colour = 0;
  if (abi::is_int(v)) {
    colour = static_cast<std::uint32_t>(abi::as_int(v));
  } else if (abi::is_double(v)) {
    colour = number_colour(abi::as_double(v));
  } else if (const object::Result<double> n = object::to_number(v)) {
    colour = number_colour(*n);
  } else {
    // A throwing valueOf counts as colour 0; its exception must not reach a later native.
    object::take_exception();
  }
  // The high bit keeps colours apart from the small marker words: colour 8 becomes 2^40 + 8, not
  // kNoBackground.
  return (std::uint64_t{1} << 40) + colour;
}

// Width takes the high half and height the low half, so 2 by 3 and 3 by 2 give different words.
std::uint64_t size_word(std::uint32_t width, std::uint32_t height) {
  return (static_cast<std::uint64_t>(width) << 32) | height;
}

void hash_text_field(const DisplayNode& node, FingerprintHasher& h) {
  const auto probe = display_content_probes().text_field_print;
  const std::optional<TextFieldPrint> p = probe != nullptr ? probe(node) : std::nullopt;
  // Nothing more is written; the kTextField word from the caller is then all that stands for the
  // field.
  if (!p) return;
  h.write(p->change_stamp);
  h.write_double(p->x);
  h.write_double(p->y);
  h.write_double(p->width);
  h.write_double(p->height);
  // Multiplying by 4 leaves the two low bits free for the flags. Border colour 1, background
  // colour 2 and both flags set give 4294967296 + 8 + 3.
  h.write((static_cast<std::uint64_t>(p->border_color) << 32) + static_cast<std::uint64_t>(p->background_color) * 4 +
          (p->border ? 2u : 0u) + (p->background ? 1u : 0u));
  h.write_signed(p->scroll_v);
  h.write(p->line_count);
}

void hash_graphics(Value graphics, FingerprintHasher& h) {
  h.write(graphics);
  const auto probe = display_content_probes().graphics_print;
  const std::optional<GraphicsPrint> p = probe != nullptr ? probe(graphics) : std::nullopt;
  if (!p) return;
  h.write(p->version);
  h.write(p->command_count);
  // The fill bitmaps are known only from a cached shape, so without one the drawing is told apart
  // by its identity, version and command count.
  if (!p->cached_version) return;
  h.write(*p->cached_version);
  for (const Value bitmap : p->cached_bitmaps) hash_bitmap_value(bitmap, h);
}

}  // namespace

void hash_bitmap_value(Value v, FingerprintHasher& h) {
  ORV_ASSERT_SCRIPT_THREAD();
  // Runs before the probe so that the version and pixel buffer read below include pixel work still
  // queued.
  if (const auto flush = frame_hooks().flush_pixel_ops) flush();
  h.write(v);
  const auto probe = display_content_probes().bitmap_print;
  const std::optional<BitmapPrint> p = probe != nullptr ? probe(v) : std::nullopt;
  // The identity is already written, so two different values without a print still hash apart.
  if (!p) {
    h.write(kNotBitmapData);
    return;
  }
  h.write_address(p->store);
  h.write(p->version);
  h.write(size_word(p->width, p->height));
  h.write_flag(p->transparent);
  h.write_address(p->pixels);
  h.write(p->pixel_length);
  if (p->high_resolution) {
    h.write_address(p->high_resolution->address);
    h.write(size_word(p->high_resolution->width, p->high_resolution->height));
  } else {
    h.write(kNoPlane);
  }
  if (p->content_bounds) {
    for (const std::int32_t b : *p->content_bounds) h.write_signed(b);
  } else {
    h.write(kNoContentBounds);
  }
}

void hash_display_content(const AsObject* display_object, FingerprintHasher& h) {
  ORV_ASSERT_SCRIPT_THREAD();
  const DisplayNode& node = display_node_of(display_object);
  // The nullish test comes first: a null background equal to a null prepared value would otherwise
  // be hashed as a colour instead of kNoBackground.
  if (!abi::is_nullish(node.opaque_background) && node.prepared_background == node.opaque_background) {
    // The renderers' preparation of this pass has converted it already: its colour is taken, so
    // a valueOf runs once per pass.
    h.write((std::uint64_t{1} << 40) + node.prepared_background_color);
  } else {
    h.write(background_word(node.opaque_background));
  }
  // An absent id becomes all ones, which keeps it distinct from a real id of 0.
  const std::uint64_t character = node.character_id ? *node.character_id : kNoCharacter;
  switch (node.kind) {
    case kKindShape:
    case kKindStaticText:
      h.write(kShapeOrText);
      h.write(character);
      break;
    case kKindMorphShape:
      h.write(kMorph);
      h.write(character);
      // One morph character looks different at each ratio, so the character id alone would miss a
      // change.
      h.write(node.ratio);
      break;
    case kKindBitmap:
      h.write(kBitmap);
      h.write_flag(node.bitmap.smoothing);
      hash_bitmap_value(node.bitmap.bitmap_data, h);
      break;
    case kKindTextField:
      h.write(kTextField);
      hash_text_field(node, h);
      break;
    // Any other kind adds only this word and its drawing. Children are not visited here, so a
    // caller that wants the whole subtree must walk it.
    default:
      h.write(kContainer);
      break;
  }
  if (abi::is_null(node.graphics)) {
    h.write(kNoGraphics);
  } else {
    hash_graphics(node.graphics, h);
  }
}

}  // namespace orv::flash
