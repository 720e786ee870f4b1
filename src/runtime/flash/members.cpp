/*
 * Binds native functions to the members of the flash, AIR and Steam classes from one static table.
 * register_class_members finds the table entry for a class by name and hands its rows to
 * register_member, which picks the installer call for the row's kind. A row with a missing native
 * gets the not-implemented placeholder in that place, and pending_static_accessor does this for
 * static accessors, which it writes into the trait table itself. copy_byte_array_members works
 * apart from the table: it copies the reading and writing members of ByteArray to another class,
 * so ByteArray must be filled before it runs.
 */
#include "runtime/flash/members.h"

#include <deque>
#include <initializer_list>
#include <string>

#include "runtime/audio/media_natives.h"
#include "runtime/builtins/constant_natives.h"
#include "runtime/drawing/apply_filter.h"
#include "runtime/drawing/bitmapdata_natives.h"
#include "runtime/drawing/color_bounds.h"
#include "runtime/drawing/copy_channel.h"
#include "runtime/drawing/copy_pixels.h"
#include "runtime/drawing/draw.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/drawing/font_natives.h"
#include "runtime/drawing/graphics_natives.h"
#include "runtime/drawing/perlin.h"
#include "runtime/drawing/pixel_effects.h"
#include "runtime/drawing/textfield_natives.h"
#include "runtime/files/file_natives.h"
#include "runtime/files/native_application.h"
#include "runtime/flash/bitmap.h"
#include "runtime/flash/container_natives.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/event_natives.h"
#include "runtime/flash/interactive_object.h"
#include "runtime/flash/sprite.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/services.h"
#include "runtime/flash/stage.h"
#include "runtime/flash/static_text.h"
#include "runtime/object/strings.h"
#include "runtime/object/method_ref.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/traits.h"
#include "runtime/steam/natives.h"

namespace orv::flash {

namespace {

using builtins::MemberKind;
using NativeFn = abi::NativeFn;
using object::AsClass;

// Says which installer call a row needs and which of its two natives count. The switch in
// register_member names each value and has no default, so a new kind needs its own case there;
// without one its rows would be passed over and the member would not exist on the class.
enum class K : std::uint8_t { kMethod, kGetter, kAccessor, kStaticMethod, kStaticGetter, kStaticAccessor };

// A null native is one written elsewhere, bound to the placeholder for now.
struct Member {
  // A string literal in each table row, so the pointer stays good for the whole run. It is the
  // bare member name; the class name is added only for the placeholder text of static accessors.
  const char* name;
  K kind;
  // Null is a real state, not an error: register_member then binds the placeholder in its place. A
  // member that should quietly do nothing needs kUndef here instead of null.
  NativeFn get = nullptr;  // the method, or the getter
  // Filled only in the A and SA rows of the table; the other kinds leave it null. In an accessor
  // row a null here means that the setter is still to be written, so a property that ignores
  // writes must name kUndef, and a property without any setter must be a G or SG row.
  NativeFn set = nullptr;
};

// One class and the rows bound directly on it. It has to stay an aggregate: the brace lists in
// kMembers initialise the members field directly, and that is what ties the life of their backing
// arrays to the table.
struct ClassMembers {
  // Compared with the whole of the class's own name, so it is written without a package: "Event",
  // not "flash.events::Event".
  std::string_view cls;
  // An initializer_list does not own its elements. Here the backing arrays live as long as
  // kMembers, which has static storage. A ClassMembers built as a local value and then copied out
  // would leave this pointing at a dead array.
  std::initializer_list<Member> members;
};

// Short names for the kinds, so that a table row stays readable on one line. The S forms go to the
// class's static side, the others to its instances.
constexpr K M = K::kMethod;
constexpr K G = K::kGetter;
constexpr K A = K::kAccessor;
constexpr K SM = K::kStaticMethod;
constexpr K SG = K::kStaticGetter;
constexpr K SA = K::kStaticAccessor;

// Natives with a fixed answer, for members that need no state. They differ from a null entry,
// which leads to the not-implemented placeholder. As a setter, kUndef takes the assignment and
// stores nothing: the z row of DisplayObject pairs kNumZero with kUndef, so z reads 0 even after a
// script has assigned 5 to it.
constexpr NativeFn kFalse = &builtins::native_false;
constexpr NativeFn kTrue = &builtins::native_true;
constexpr NativeFn kUndef = &builtins::native_undefined;
constexpr NativeFn kNull = &builtins::native_null;
constexpr NativeFn kIntZero = &builtins::native_int_zero;
constexpr NativeFn kEmptyString = &builtins::native_empty_string;
constexpr NativeFn kEmptyArray = &builtins::native_empty_array;
constexpr NativeFn kNumZero = &builtins::native_number_zero;
constexpr NativeFn kNumOne = &builtins::native_number_one;

// One entry per class, searched from the top. Several rows share a native on purpose of the
// table's layout, so a change to that native shows under each name: getBounds and getRect run the
// same function, as do draw and drawWithQuality, totalFrames and framesLoaded, or stageWidth and
// fullScreenWidth when read. The ctrlKey, altKey and shiftKey natives serve both MouseEvent and
// KeyboardEvent and so must accept either. The kind and the natives must agree: an A row with one
// native leaves its setter as a placeholder, while a G row has no setter at all.
const ClassMembers kMembers[] = {
    {"Event",
     {{"type", G, &flash::event_get_type},
      {"bubbles", G, &flash::event_get_bubbles},
      {"cancelable", G, &flash::event_get_cancelable},
      {"target", G, &flash::event_get_target},
      {"currentTarget", G, &flash::event_get_current_target},
      {"eventPhase", G, &flash::event_get_event_phase},
      {"stopPropagation", M, &flash::event_stop_propagation},
      {"stopImmediatePropagation", M, &flash::event_stop_immediate_propagation},
      {"preventDefault", M, &flash::event_prevent_default},
      {"isDefaultPrevented", M, &flash::event_is_default_prevented},
      {"clone", M, &flash::event_clone},
      {"toString", M, &flash::event_to_string},
      {"formatToString", M, &flash::event_format_to_string}}},
    {"MouseEvent",
     {{"localX", A, &flash::mouse_event_get_local_x, &flash::mouse_event_set_local_x},
      {"localY", A, &flash::mouse_event_get_local_y, &flash::mouse_event_set_local_y},
      {"relatedObject", A, &flash::mouse_event_get_related_object, &flash::mouse_event_set_related_object},
      {"ctrlKey", A, &flash::event_get_ctrl_key, &flash::event_set_ctrl_key},
      {"altKey", A, &flash::event_get_alt_key, &flash::event_set_alt_key},
      {"shiftKey", A, &flash::event_get_shift_key, &flash::event_set_shift_key},
      {"buttonDown", A, &flash::mouse_event_get_button_down, &flash::mouse_event_set_button_down},
      {"delta", A, &flash::mouse_event_get_delta, &flash::mouse_event_set_delta},
      {"stageX", G, &flash::mouse_event_get_stage_x},
      {"stageY", G, &flash::mouse_event_get_stage_y},
      {"updateAfterEvent", M, kUndef},
      {"toString", M, &flash::mouse_event_to_string}}},
    {"KeyboardEvent",
     {{"charCode", A, &flash::keyboard_event_get_char_code, &flash::keyboard_event_set_char_code},
      {"keyCode", A, &flash::keyboard_event_get_key_code, &flash::keyboard_event_set_key_code},
      {"keyLocation", A, &flash::keyboard_event_get_key_location, &flash::keyboard_event_set_key_location},
      {"ctrlKey", A, &flash::event_get_ctrl_key, &flash::event_set_ctrl_key},
      {"altKey", A, &flash::event_get_alt_key, &flash::event_set_alt_key},
      {"shiftKey", A, &flash::event_get_shift_key, &flash::event_set_shift_key},
      {"updateAfterEvent", M, kUndef}}},
    {"TimerEvent", {{"updateAfterEvent", M, kUndef}}},
    {"EventDispatcher",
     {{"addEventListener", M, &flash::dispatcher_add_event_listener},
      {"removeEventListener", M, &flash::dispatcher_remove_event_listener},
      {"hasEventListener", M, &flash::dispatcher_has_event_listener},
      {"willTrigger", M, &flash::dispatcher_will_trigger},
      {"dispatchEvent", M, &flash::dispatcher_dispatch_event},
      {"toString", M, &flash::dispatcher_to_string}}},
    {"BitmapFilter", {{"clone", M, &drawing::filter_clone}}},
    {"BlurFilter", {{"clone", M, &drawing::filter_clone}}},
    {"GlowFilter", {{"clone", M, &drawing::filter_clone}}},
    {"DropShadowFilter", {{"clone", M, &drawing::filter_clone}}},
    {"BevelFilter", {{"clone", M, &drawing::filter_clone}}},
    {"ColorMatrixFilter", {{"clone", M, &drawing::filter_clone}}},
    {"BitmapData",
     {{"width", G, &drawing::bitmap_data_width},
      {"height", G, &drawing::bitmap_data_height},
      {"transparent", G, &drawing::bitmap_data_transparent},
      {"rect", G, &drawing::bitmap_data_rect},
      {"getPixel", M, &drawing::bitmap_data_get_pixel},
      {"getPixel32", M, &drawing::bitmap_data_get_pixel32},
      {"setPixel", M, &drawing::bitmap_data_set_pixel},
      {"setPixel32", M, &drawing::bitmap_data_set_pixel32},
      {"fillRect", M, &drawing::bitmap_data_fill_rect},
      {"copyPixels", M, &drawing::bitmap_data_copy_pixels},
      {"copyChannel", M, &drawing::bitmap_data_copy_channel},
      {"colorTransform", M, &drawing::bitmap_data_color_transform},
      {"getColorBoundsRect", M, &drawing::bitmap_data_get_color_bounds_rect},
      {"scroll", M, &drawing::bitmap_data_scroll},
      {"floodFill", M, &drawing::bitmap_data_flood_fill},
      {"clone", M, &drawing::bitmap_data_clone},
      {"dispose", M, &drawing::bitmap_data_dispose},
      {"lock", M, &drawing::bitmap_data_lock},
      {"unlock", M, &drawing::bitmap_data_unlock},
      {"getPixels", M, &drawing::bitmap_data_get_pixels},
      {"draw", M, &drawing::bitmap_data_draw},
      {"drawWithQuality", M, &drawing::bitmap_data_draw},
      {"applyFilter", M, &drawing::bitmap_data_apply_filter},
      {"noise", M, &drawing::bitmap_data_noise},
      {"perlinNoise", M, &drawing::bitmap_data_perlin_noise},
      {"threshold", M, &drawing::bitmap_data_threshold},
      {"merge", M, &drawing::bitmap_data_merge},
      {"paletteMap", M, &drawing::bitmap_data_palette_map},
      {"hitTest", M, &drawing::bitmap_data_hit_test},
      {"generateFilterRect", M, &drawing::bitmap_data_generate_filter_rect}}},
    {"Graphics",
     {{"clear", M, &drawing::graphics_clear},
      {"beginFill", M, &drawing::graphics_begin_fill},
      {"beginGradientFill", M, &drawing::graphics_begin_gradient_fill},
      {"beginBitmapFill", M, &drawing::graphics_begin_bitmap_fill},
      {"endFill", M, &drawing::graphics_end_fill},
      {"lineStyle", M, &drawing::graphics_line_style},
      {"lineGradientStyle", M, &drawing::graphics_line_gradient_style},
      {"lineBitmapStyle", M, &drawing::graphics_line_bitmap_style},
      {"moveTo", M, &drawing::graphics_move_to},
      {"lineTo", M, &drawing::graphics_line_to},
      {"curveTo", M, &drawing::graphics_curve_to},
      {"cubicCurveTo", M, &drawing::graphics_cubic_curve_to},
      {"drawRect", M, &drawing::graphics_draw_rect},
      {"drawRoundRect", M, &drawing::graphics_draw_round_rect},
      {"drawCircle", M, &drawing::graphics_draw_circle},
      {"drawEllipse", M, &drawing::graphics_draw_ellipse},
      {"drawTriangles", M, &drawing::graphics_draw_triangles},
      {"drawPath", M, &drawing::graphics_draw_path},
      {"copyFrom", M, &drawing::graphics_copy_from}}},
    {"DisplayObject",
     {{"x", A, &display_object_x_get, &display_object_x_set},
      {"y", A, &display_object_y_get, &display_object_y_set},
      {"scaleX", A, &display_object_scale_x_get, &display_object_scale_x_set},
      {"scaleY", A, &display_object_scale_y_get, &display_object_scale_y_set},
      {"rotation", A, &display_object_rotation_get, &display_object_rotation_set},
      {"width", A, &display_object_width_get, &display_object_width_set},
      {"height", A, &display_object_height_get, &display_object_height_set},
      {"alpha", A, &display_object_alpha_get, &display_object_alpha_set},
      {"visible", A, &display_object_visible_get, &display_object_visible_set},
      {"name", A, &display_object_name_get, &display_object_name_set},
      {"mask", A, &display_object_mask_get, &display_object_mask_set}, {"filters", A, &display_object_filters_get, &display_object_filters_set},
      {"blendMode", A, &display_object_blend_mode_get, &display_object_blend_mode_set},
      {"cacheAsBitmap", A, &display_object_cache_as_bitmap_get, &display_object_cache_as_bitmap_set},
      {"opaqueBackground", A, &display_object_opaque_background_get, &display_object_opaque_background_set},
      {"scrollRect", A, &display_object_scroll_rect_get, &display_object_scroll_rect_set},
      {"transform", A, &display_object_transform_get, &display_object_transform_set},
      {"parent", G, &display_object_parent_get}, {"stage", G, &display_object_stage_get},
      {"root", G, &display_object_root_get}, {"mouseX", G, &display_object_mouse_x_get},
      {"mouseY", G, &display_object_mouse_y_get},
      {"z", A, kNumZero, kUndef}, {"scaleZ", A, kNumOne, kUndef}, {"loaderInfo", G, kNull},
      {"scale9Grid", A, kNull, kUndef},
      {"getBounds", M, &display_object_get_bounds}, {"getRect", M, &display_object_get_bounds},
      {"localToGlobal", M, &display_object_local_to_global}, {"globalToLocal", M, &display_object_global_to_local},
      {"hitTestPoint", M, &display_object_hit_test_point}, {"hitTestObject", M, &display_object_hit_test_object}}},
    {"InteractiveObject",
     {{"mouseEnabled", A, &interactive_mouse_enabled_get, &interactive_mouse_enabled_set},
      {"doubleClickEnabled", A, &interactive_double_click_enabled_get, &interactive_double_click_enabled_set},
      {"tabEnabled", A, &interactive_tab_enabled_get, &interactive_tab_enabled_set},
      {"tabIndex", A, &interactive_tab_index_get, &interactive_tab_index_set},
      {"focusRect", A, &interactive_focus_rect_get, &interactive_focus_rect_set},
      {"contextMenu", A, &interactive_context_menu_get, &interactive_context_menu_set}}},
    {"DisplayObjectContainer",
     {{"numChildren", G, &flash::container_get_num_children},
      {"mouseChildren", A, &flash::container_get_mouse_children, &flash::container_set_mouse_children},
      {"tabChildren", A, &flash::container_get_tab_children, &flash::container_set_tab_children},
      {"addChild", M, &flash::container_add_child},
      {"addChildAt", M, &flash::container_add_child_at},
      {"removeChild", M, &flash::container_remove_child},
      {"removeChildAt", M, &flash::container_remove_child_at},
      {"removeChildren", M, &flash::container_remove_children},
      {"getChildAt", M, &flash::container_get_child_at},
      {"getChildByName", M, &flash::container_get_child_by_name},
      {"getChildIndex", M, &flash::container_get_child_index},
      {"setChildIndex", M, &flash::container_set_child_index},
      {"swapChildren", M, &flash::container_swap_children},
      {"swapChildrenAt", M, &flash::container_swap_children_at},
      {"contains", M, &flash::container_contains},
      {"getObjectsUnderPoint", M, &flash::container_get_objects_under_point},
      {"areInaccessibleObjectsUnderPoint", M, kFalse}}},
    {"Sprite",
     {{"graphics", G, &display_object_graphics_get}, {"buttonMode", A, &sprite_button_mode_get, &sprite_button_mode_set},
      {"useHandCursor", A, &sprite_use_hand_cursor_get, &sprite_use_hand_cursor_set},
      {"hitArea", A, &sprite_hit_area_get, &sprite_hit_area_set}, {"soundTransform", A, &sprite_sound_transform_get, &sprite_sound_transform_set},
      {"dropTarget", G, kNull}, {"startDrag", M, &sprite_start_drag}, {"stopDrag", M, kUndef}}},
    {"MovieClip",
     {{"currentFrame", G, &flash::movie_clip_current_frame}, {"totalFrames", G, &flash::movie_clip_total_frames},
      {"framesLoaded", G, &flash::movie_clip_total_frames}, {"isPlaying", G, &flash::movie_clip_is_playing},
      {"currentLabel", G, &flash::movie_clip_current_label},
      {"currentFrameLabel", G, &flash::movie_clip_current_frame_label},
      {"currentLabels", G, &flash::movie_clip_current_labels},
      {"enabled", A, &flash::movie_clip_enabled, &flash::movie_clip_set_enabled},
      {"trackAsMenu", A, kFalse, kUndef}, {"play", M, &flash::movie_clip_play}, {"stop", M, &flash::movie_clip_stop},
      {"gotoAndStop", M, &flash::movie_clip_goto_and_stop}, {"gotoAndPlay", M, &flash::movie_clip_goto_and_play},
      {"nextFrame", M, &flash::movie_clip_next_frame}, {"prevFrame", M, &flash::movie_clip_prev_frame},
      {"nextScene", M, kUndef}, {"prevScene", M, kUndef},
      {"addFrameScript", M, &flash::movie_clip_add_frame_script}}},
    {"Shape", {{"graphics", G, &display_object_graphics_get}}},
    {"StaticText", {{"text", G, &flash::static_text_get_text}}},
    {"Bitmap",
     {{"bitmapData", A, &bitmap_bitmap_data_get, &bitmap_bitmap_data_set},
      {"smoothing", A, &bitmap_smoothing_get, &bitmap_smoothing_set},
      {"pixelSnapping", A, &bitmap_pixel_snapping_get, &bitmap_pixel_snapping_set}}},
    {"Stage",
     {{"stageWidth", A, &flash::stage_get_stage_width, &flash::stage_set_stage_width},
      {"stageHeight", A, &flash::stage_get_stage_height, &flash::stage_set_stage_height},
      {"scaleMode", A, &flash::stage_get_scale_mode, &flash::stage_set_scale_mode},
      {"align", A, &flash::stage_get_align, &flash::stage_set_align},
      {"quality", A, &flash::stage_get_quality, &flash::stage_set_quality},
      {"displayState", A, &flash::stage_get_display_state, &flash::stage_set_display_state},
      {"frameRate", A, &flash::stage_get_frame_rate, &flash::stage_set_frame_rate},
      {"color", A, &flash::stage_get_color, &flash::stage_set_color},
      {"focus", A, &flash::stage_get_focus, &flash::stage_set_focus},
      {"fullScreenWidth", G, &flash::stage_get_stage_width},
      {"fullScreenHeight", G, &flash::stage_get_stage_height}, {"stageFocusRect", A, kTrue, kUndef}, {"allowsFullScreen", G, kTrue},
      {"allowsFullScreenInteractive", G, kTrue}, {"contentsScaleFactor", G, kNumOne},
      {"invalidate", M, kUndef}}},
    {"TextField",
     {{"text", A, &drawing::text_field_text_get, &drawing::text_field_text_set},
      {"htmlText", A, &drawing::text_field_text_get, &drawing::text_field_html_text_set},
      {"defaultTextFormat", A, &drawing::text_field_default_text_format_get,
       &drawing::text_field_default_text_format_set},
      {"autoSize", A, &drawing::text_field_auto_size_get, &drawing::text_field_auto_size_set},
      {"textColor", A, &drawing::text_field_text_color_get, &drawing::text_field_text_color_set},
      {"type", A, &drawing::text_field_type_get, &drawing::text_field_type_set},
      {"antiAliasType", A, &drawing::text_field_anti_alias_type_get, &drawing::text_field_anti_alias_type_set},
      {"restrict", A, &drawing::text_field_restrict_get, &drawing::text_field_restrict_set},
      {"wordWrap", A, &drawing::text_field_word_wrap_get, &drawing::text_field_word_wrap_set},
      {"multiline", A, &drawing::text_field_multiline_get, &drawing::text_field_multiline_set},
      {"selectable", A, &drawing::text_field_selectable_get, &drawing::text_field_selectable_set},
      {"embedFonts", A, &drawing::text_field_embed_fonts_get, &drawing::text_field_embed_fonts_set},
      {"border", A, &drawing::text_field_border_get, &drawing::text_field_border_set},
      {"background", A, &drawing::text_field_background_get, &drawing::text_field_background_set},
      {"displayAsPassword", A, &drawing::text_field_display_as_password_get,
       &drawing::text_field_display_as_password_set},
      {"condenseWhite", A, &drawing::text_field_condense_white_get, &drawing::text_field_condense_white_set},
      {"mouseWheelEnabled", A, &drawing::text_field_mouse_wheel_enabled_get,
       &drawing::text_field_mouse_wheel_enabled_set},
      {"borderColor", A, &drawing::text_field_border_color_get, &drawing::text_field_border_color_set},
      {"backgroundColor", A, &drawing::text_field_background_color_get, &drawing::text_field_background_color_set},
      {"maxChars", A, &drawing::text_field_max_chars_get, &drawing::text_field_max_chars_set},
      {"sharpness", A, &drawing::text_field_sharpness_get, &drawing::text_field_sharpness_set},
      {"thickness", A, &drawing::text_field_thickness_get, &drawing::text_field_thickness_set},
      {"scrollV", A, &drawing::text_field_scroll_v_get, &drawing::text_field_scroll_v_set},
      {"length", G, &drawing::text_field_length}, {"textWidth", G, &drawing::text_field_text_width},
      {"textHeight", G, &drawing::text_field_text_height}, {"numLines", G, &drawing::text_field_num_lines},
      {"maxScrollV", G, &drawing::text_field_max_scroll_v}, {"bottomScrollV", G, &drawing::text_field_max_scroll_v},
      {"gridFitType", A, &drawing::text_field_grid_fit_type, kUndef},
      {"appendText", M, &drawing::text_field_append_text}, {"replaceText", M, &drawing::text_field_replace_text},
      {"setTextFormat", M, &drawing::text_field_set_text_format},
      {"getTextFormat", M, &drawing::text_field_get_text_format},
      {"getLineText", M, &drawing::text_field_get_line_text},
      {"setSelection", M, kUndef}, {"scrollH", A, kIntZero, kUndef}, {"maxScrollH", G, kIntZero},
      {"selectionBeginIndex", G, kIntZero}, {"selectionEndIndex", G, kIntZero}, {"caretIndex", G, kIntZero},
      {"styleSheet", A, kNull, kUndef}, {"useRichTextClipboard", A, kFalse, kUndef},
      {"alwaysShowSelection", A, kFalse, kUndef}}},
    {"Font", {{"registerFont", SM, kUndef}, {"enumerateFonts", SM, &drawing::font_enumerate_fonts}}},
    {"Sound",
     {{"play", M, &audio::sound_play}, {"load", M, &audio::sound_load}, {"close", M, kUndef},
      {"length", G, &audio::sound_length_get}, {"bytesLoaded", G, &audio::sound_bytes_loaded_get},
      {"bytesTotal", G, &audio::sound_bytes_loaded_get}, {"isBuffering", G, kFalse}}},
    {"SoundChannel",
     {{"position", G, &audio::sound_channel_position_get},
      {"soundTransform", A, &audio::sound_channel_sound_transform_get, &audio::sound_channel_sound_transform_set},
      {"leftPeak", G, kNumZero}, {"rightPeak", G, kNumZero}, {"stop", M, &audio::sound_channel_stop}}},
    {"SoundMixer",
     {{"soundTransform", SA, &audio::sound_mixer_sound_transform_get, &audio::sound_mixer_sound_transform_set},
      {"stopAll", SM, &audio::sound_mixer_stop_all}, {"computeSpectrum", SM, kUndef},
      {"areSoundsInaccessible", SM, kFalse}, {"bufferTime", SA, kIntZero, kUndef}}},
    {"File",
     {{"applicationStorageDirectory", SG, &files::file_application_storage_directory},
      {"applicationDirectory", SG, &files::file_application_directory},
      {"userDirectory", SG, &files::file_user_directory},
      {"documentsDirectory", SG, &files::file_documents_directory},
      {"desktopDirectory", SG, &files::file_desktop_directory}, {"separator", SG, &files::file_separator},
      {"exists", G, &files::file_exists}, {"isDirectory", G, &files::file_is_directory}, {"isHidden", G, kFalse},
      {"size", G, &files::file_size}, {"url", G, &files::file_url}, {"name", G, &files::file_name},
      {"extension", G, &files::file_extension}, {"parent", G, &files::file_parent},
      {"nativePath", A, &files::file_get_native_path, &files::file_set_native_path},
      {"resolvePath", M, &files::file_resolve_path}, {"createDirectory", M, &files::file_create_directory},
      {"deleteFile", M, &files::file_delete_file}, {"deleteDirectory", M, &files::file_delete_directory},
      {"copyTo", M, &files::file_copy_to}, {"moveTo", M, &files::file_move_to},
      {"getDirectoryListing", M, &files::file_get_directory_listing}, {"toString", M, &files::file_to_string}}},
    {"FileStream",
     {{"open", M, &files::file_stream_open}, {"openAsync", M, &files::file_stream_open_async},
      {"close", M, &files::file_stream_close}, {"truncate", M, &files::file_stream_truncate}}},
    {"NativeApplication",
     {{"nativeApplication", SG, &files::native_application_get}, {"supportsMenu", SG, kFalse},
      {"supportsDockIcon", SG, kFalse}, {"supportsSystemTrayIcon", SG, kFalse},
      {"exit", M, &files::native_application_exit}, {"activate", M, kUndef},
      {"applicationID", G, &files::native_application_application_id},
      {"runtimeVersion", G, &files::native_application_runtime_version}, {"runtimePatchLevel", G, kIntZero},
      {"publisherID", G, kEmptyString}, {"openedWindows", G, kEmptyArray}, {"activeWindow", G, kNull},
      {"idleThreshold", A, &files::native_application_idle_threshold, kUndef}, {"autoExit", A, kTrue, kUndef},
      {"systemIdleMode", A, &files::native_application_system_idle_mode, kUndef}}},
    {"FRESteamWorks",
     {{"init", M, &steam::steam_init}, {"runCallbacks", M, &steam::steam_run_callbacks},
      {"dispose", M, &steam::steam_dispose}, {"storeStats", M, &steam::steam_store_stats},
      {"setAchievement", M, &steam::steam_set_achievement}, {"isAchievement", M, &steam::steam_is_achievement},
      {"getUserID", M, &steam::steam_get_user_id}, {"getAppID", M, &steam::steam_get_app_id},
      {"getCurrentGameLanguage", M, &steam::steam_get_current_game_language},
      {"requestStats", M, kFalse}, {"resetAllStats", M, kFalse}, {"clearAchievement", M, kFalse},
      {"isOverlayEnabled", M, kFalse}, {"activateGameOverlay", M, kFalse}, {"setStatInt", M, kFalse},
      {"setStatFloat", M, kFalse}, {"useCrashHandler", M, kFalse}, {"addOverlayWorkaround", M, kUndef},
      {"setRichPresence", M, kUndef}, {"clearRichPresence", M, kUndef}, {"getStatInt", M, kIntZero},
      {"getStatFloat", M, kNumZero}, {"getPersonaName", M, kEmptyString}, {"isReady", G, &steam::steam_store_stats}}},
    {"Keyboard", {{"capsLock", SG, kFalse}, {"numLock", SG, kFalse}, {"isAccessible", SM, kFalse}}},
    {"Mouse",
     {{"hide", SM, &flash::mouse_hide}, {"show", SM, &flash::mouse_show},
      {"registerCursor", SM, &flash::mouse_register_cursor}, {"unregisterCursor", SM, &flash::mouse_unregister_cursor},
      {"cursor", SA, &flash::mouse_get_cursor, &flash::mouse_set_cursor},
      {"supportsCursor", SG, kTrue}, {"supportsNativeCursor", SG, kTrue}}},
    {"ContextMenu",
     {{"hideBuiltInItems", M, kUndef}, {"customItems", G, kEmptyArray},
      {"builtInItems", G, &flash::context_menu_built_in_items}}},
    {"System",
     {{"totalMemory", SG, &flash::system_total_memory}, {"totalMemoryNumber", SG, &flash::system_total_memory},
      {"privateMemory", SG, &flash::system_total_memory}, {"freeMemory", SG, kNumZero},
      {"gc", SM, kUndef}, {"pauseForGCIfCollectionImminent", SM, kUndef},
      {"setClipboard", SM, &flash::system_set_clipboard}, {"exit", SM, &files::native_application_exit},
      {"useCodePage", SA, kFalse, kUndef}}},
    {"Capabilities",
     {{"os", SG, &flash::capabilities_os}, {"version", SG, &flash::capabilities_version},
      {"playerType", SG, &flash::capabilities_player_type}, {"language", SG, &flash::capabilities_language},
      {"screenResolutionX", SG, &flash::capabilities_screen_resolution_x},
      {"screenResolutionY", SG, &flash::capabilities_screen_resolution_y},
      {"screenDPI", SG, &flash::capabilities_screen_dpi}, {"manufacturer", SG, &flash::capabilities_manufacturer},
      {"cpuArchitecture", SG, &flash::capabilities_cpu_architecture},
      {"isDebugger", SG, kFalse}, {"supports64BitProcesses", SG, kTrue}, {"hasAudio", SG, kTrue}}},
};

// A static accessor whose own halves are not written yet: they run the placeholder under the
// name "Class.member", as the instance placeholders do.
void pending_static_accessor(AsClass* cls, const Member& m, bool has_setter) {
  // A deque keeps its existing elements in place when one is added at the end. In a vector, growth
  // would move the strings, and short ones hold their characters inside the object, so pointers
  // handed out earlier would dangle. The list is shared by all calls and only grows.
  static auto* names = new std::deque<std::string>();  // never destroyed: MethodRefs point at them
  // Builds the name the placeholder carries. For a class Mouse and a member cursor the text would
  // be "Mouse.cursor", 12 bytes long. The reference is to the element inside the deque, not to a
  // temporary, so c_str() below stays valid after this function returns.
  const std::string& text = names->emplace_back(object::to_utf8(cls->name) + "." + m.name);
  object::MethodRef placeholder;
  // The kind tells what the untyped code pointer below holds, so the two must be set together.
  placeholder.kind = object::MethodKind::kNative;
  placeholder.code = reinterpret_cast<const void*>(&builtins::native_not_implemented);
  // Points into the string kept above; the MethodRef does not own the text. The string must
  // therefore not be changed or removed once it has been stored.
  placeholder.native_name = text.c_str();
  placeholder.native_name_length = text.size();
  // Both halves start from the pessimistic state and are replaced below where a native exists. The
  // getter half starts as the placeholder for either kind of row.
  object::MethodRef get = placeholder;
  // Stays an empty MethodRef for a getter row, so the trait gets no placeholder setter and the
  // property does not look writable by mistake.
  object::MethodRef set;
  if (has_setter) set = placeholder;
  // Reached with one native present when an accessor is half written. For a row with a getter but
  // no setter, get ends up as the native and set keeps the placeholder, so reads work and writes
  // reach native_not_implemented. With neither native this block is skipped and both halves keep
  // their starting values.
  if (m.get != nullptr || m.set != nullptr) {
    // A fixed half is bound as a native of the member's own name.
    builtins::define_accessor(cls->static_traits, m.name, m.get, m.set);
    // Reads back the trait that define_accessor has just made, to reuse its finished MethodRefs
    // instead of filling in the native's fields by hand. The result is used without a null check,
    // so define_accessor must come first and must register the name where a public lookup finds
    // it.
    const object::Trait* t = object::trait_table_lookup(cls->static_traits, object::intern_str(m.name),
                                                        object::NamespaceSelector::of(object::NS_PUBLIC));
    // Only halves with a native are taken over; the other half of the looked-up trait would
    // overwrite the placeholder with an empty reference. The MethodRefs are copied by value, so t
    // is no longer needed when the table is written again below.
    if (m.get != nullptr) get = t->method;
    if (m.set != nullptr) set = t->setter;
  }
  // Joins the two halves into a single trait. It has to be built after the block above, since it
  // takes the halves as they stand at this point.
  const object::Trait trait = object::Trait::accessor(get, set);
  // The same trait is stored under the public and the AS3 namespace, so a lookup through either
  // finds the same pair. It also takes the place of the half-filled public trait from
  // define_accessor; leaving one namespace out would let the two lookups disagree about the
  // placeholder half.
  for (const object::NamespaceId ns : {object::NS_PUBLIC, object::NS_AS3}) {
    object::trait_table_set(cls->static_traits, object::intern_str(m.name), ns, trait);
  }
}

// Binds one row to cls. For each half the rule is the same: a native if the row has one, else the
// placeholder, so a listed member exists on the class even before it is written and a script that
// uses it reaches the placeholder instead of finding no such name. The static accessor kinds take
// another route to the same end through pending_static_accessor.
void register_member(builtins::Installer& in, AsClass* cls, const Member& m) {
  switch (m.kind) {
    case K::kMethod:
      // For both method kinds the body sits in get; set is not looked at.
      if (m.get != nullptr) {
        in.method(cls, m.name, m.get);
      } else {
        // The MemberKind passed here must match the row's kind, since it is all that tells the
        // installer what sort of member the placeholder stands for.
        in.not_implemented(cls, m.name, MemberKind::kMethod);
      }
      break;
    case K::kStaticMethod:
      if (m.get != nullptr) {
        in.static_method(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kStaticMethod);
      }
      break;
    case K::kGetter:
      // A setter given by mistake in a G row would be dropped without notice, as this case looks
      // at get alone.
      if (m.get != nullptr) {
        in.getter(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kGetter);
      }
      break;
    case K::kAccessor:
      // With both halves missing, one kAccessor placeholder covers the pair, and the break leaves
      // the switch so that the halves are not bound a second time below.
      if (m.get == nullptr && m.set == nullptr) {
        in.not_implemented(cls, m.name, MemberKind::kAccessor);
        break;
      }
      // From here at least one half has a native, and each is bound on its own. A row with only a
      // getter binds that native through in.getter and then a kSetter placeholder, so reading
      // works while writing reports itself as not implemented.
      if (m.get != nullptr) {
        in.getter(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kGetter);
      }
      // Tested apart from the getter, not as its else branch, because a row may have either native
      // without the other.
      if (m.set != nullptr) {
        in.setter(cls, m.name, m.set);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kSetter);
      }
      break;
    // The placeholder list holds instance accessors only; static ones are bound to it directly.
    case K::kStaticGetter:
      // The null passed as the setter marks a property that has only a getter. The false in the
      // other branch says the same to pending_static_accessor, which then adds no placeholder
      // setter.
      if (m.get != nullptr) {
        in.static_accessor(cls, m.name, m.get, nullptr);
      } else {
        pending_static_accessor(cls, m, false);
      }
      break;
    case K::kStaticAccessor:
      // Static pairs are bound whole, so both natives are needed for the direct call. If just one
      // is there, pending_static_accessor keeps it and fills the other half with the placeholder.
      // Testing only get here would hand a null setter to static_accessor and make a half-written
      // property look like one that has no setter.
      if (m.get != nullptr && m.set != nullptr) {
        in.static_accessor(cls, m.name, m.get, m.set);
      } else {
        pending_static_accessor(cls, m, true);
      }
      break;
  }
}

}  // namespace

// Binds the table rows for one class; cls must already exist and have its name set. Only the
// entry's own rows are bound, nothing is looked up for superclasses, so each class that has an
// entry needs its own call. A class without an entry is left as it is and no error is raised,
// which also means that a misspelt class name in the table shows up only as missing members.
void register_class_members(builtins::Installer& in, AsClass* cls) {
  // Converted once before the loop, since the table holds UTF-8 text and the class holds an
  // interned name.
  const std::string name = object::to_utf8(cls->name);
  for (const ClassMembers& c : kMembers) {
    // The match is exact and respects case. Two classes with the same name in different packages
    // would both get this entry's rows if each were passed in.
    if (c.cls != name) continue;
    for (const Member& m : c.members) register_member(in, cls, m);
    // The first match ends the search, so a second entry for the same class further down would
    // have no effect. New members belong in the class's existing entry.
    return;
  }
}

// Gives cls the instance members of ByteArray that read, write or describe the position in a
// stream, without listing them a second time. The copied traits still refer to ByteArray's own
// accessors and methods, which then run with an instance of cls as receiver, so its payload has to
// be one they can work on. cls must not be ByteArray itself, because the loop writes to one table
// while it walks the other.
void copy_byte_array_members(AsClass* cls) {
  // Looked up by its full name, package included, unlike the bare names in kMembers.
  const AsClass* byte_array = object::find_class("flash.utils::ByteArray");
  // Without a ByteArray class this returns quietly and cls simply lacks the members. Members added
  // to ByteArray after this call are not carried over either, as the copy is made once.
  if (byte_array == nullptr) return;
  // Walks instance traits only, so static members of ByteArray stay behind. Each name comes with a
  // list of entries, one for each namespace it is declared in.
  for (const auto& [atom, entries] : byte_array->instance_traits.traits) {
    const std::string name = object::to_utf8(atom);
    // The two prefixes take in whole families, such as readInt and writeBytes, and would also take
    // any later member whose name starts that way. The four exact names are the state those calls
    // depend on or report. Others, such as length, clear or compress, fail all the tests and are
    // left out.
    const bool keep = name.starts_with("read") || name.starts_with("write") || name == "endian" ||
                      name == "position" || name == "bytesAvailable" || name == "objectEncoding";
    if (!keep) continue;
    // Copies the entry for each namespace, not just the public one, so a member declared under two
    // namespaces can be reached through both on cls as well. The name is reused as the atom, with
    // no need to intern the text again.
    for (const auto& [ns, trait] : entries) object::trait_table_set(cls->instance_traits, atom, ns, trait);
  }
}

}  // namespace orv::flash
