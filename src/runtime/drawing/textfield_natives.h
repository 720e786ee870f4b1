/*
 * Declares the getters, setters and methods behind one script class as free functions of a single
 * signature, which lets them be stored and called alike. A getter and its setter are two separate
 * functions, and a property may have just one of them here: html text has a setter, the line count
 * a getter. The receiver comes first, then the arguments with their count, and the result carries
 * either a value or a throw.
 */
#pragma once

// The natives of flash.text.TextField: each member converts its arguments first, then finds its
// receiver's field with expect_text_field.

#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

using TextNative = abi::NativeResult(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

// TextNative is a function type, not a pointer type, so each name in these lists declares a
// function; a definition still has to spell the parameters out.
TextNative text_field_text_get, text_field_text_set, text_field_html_text_set, text_field_length;
TextNative text_field_embed_fonts_get, text_field_embed_fonts_set, text_field_word_wrap_get,
    text_field_word_wrap_set, text_field_multiline_get, text_field_multiline_set;
TextNative text_field_border_get, text_field_border_set, text_field_background_get, text_field_background_set,
    text_field_display_as_password_get, text_field_display_as_password_set, text_field_condense_white_get,
    text_field_condense_white_set, text_field_selectable_get, text_field_selectable_set,
    text_field_mouse_wheel_enabled_get, text_field_mouse_wheel_enabled_set;
TextNative text_field_text_width, text_field_text_height, text_field_num_lines, text_field_max_scroll_v;
TextNative text_field_scroll_v_get, text_field_scroll_v_set;
TextNative text_field_default_text_format_get, text_field_default_text_format_set;
TextNative text_field_auto_size_get, text_field_auto_size_set;
TextNative text_field_text_color_get, text_field_text_color_set;
TextNative text_field_type_get, text_field_type_set;
TextNative text_field_anti_alias_type_get, text_field_anti_alias_type_set;
TextNative text_field_restrict_get, text_field_restrict_set;
TextNative text_field_border_color_get, text_field_border_color_set, text_field_background_color_get,
    text_field_background_color_set;
TextNative text_field_max_chars_get, text_field_max_chars_set;
TextNative text_field_sharpness_get, text_field_sharpness_set, text_field_thickness_get, text_field_thickness_set;
TextNative text_field_grid_fit_type;
TextNative text_field_append_text, text_field_replace_text, text_field_set_text_format, text_field_get_text_format,
    text_field_get_line_text;

}  // namespace orv::drawing
