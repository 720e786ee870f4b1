// URLRequest and navigateToURL: only web links are opened, each handed whole to the desktop's
// link handler as one argument, so nothing in a link can act as a command.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/process.h"
#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/mouse_state.h"
#include "runtime/flash/services.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

using object::native_threw;
using object::native_value;

// Assigns through the public namespace. The result has to be checked, since an assignment can fail
// with an error pending.
object::Result<void> set_public(Value receiver, const char* name, Value v) {
  return object::set_property(receiver, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), v,
                              nullptr, false);
}

// Exact and case-sensitive, as the scheme is written in links the game makes.
bool is_web_link(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

}  // namespace

// A missing, null or undefined address is stored as null instead of being converted to text;
// anything else goes through to_string, which can throw. The url is written before the method, so
// a failure there leaves the method unset.
NativeResult url_request_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!abi::is_object(receiver)) return throw_null_reference();
  Value url = abi::kNull;
  if (argc > 0 && !abi::is_nullish(argv[0])) {
    const object::Result<object::AsString*> s = object::to_string(argv[0]);
    if (!s) return native_threw();
    url = object::string_value(*s);
  }
  if (!set_public(receiver, "url", url)) return native_threw();
  if (!set_public(receiver, "method", object::string_value(object::new_string("GET")))) return native_threw();
  return native_value(abi::kUndefined);
}

// Reads the url property at the time of the call, so a change made after construction counts, and
// the argument's class is not checked. Arguments after the first are ignored.
NativeResult navigate_to_url(Value, const Value* argv, std::uint64_t argc) {
  if (argc == 0 || abi::is_nullish(argv[0])) return throw_null_argument("request");
  const object::Result<Value> url =
      object::get_property(argv[0], object::intern_str("url"), object::NamespaceSelector::of(object::NS_PUBLIC), nullptr);
  if (!url) return native_threw();
  const object::Result<std::string> text = utf8_text_of(*url);
  if (!text) return native_threw();
  // A refused link and a failed launch both end as a line on stderr: the game gets undefined and
  // no error either way. An upper-case scheme is refused too, because the test is case-sensitive.
  if (!is_web_link(*text)) {
    platform::write_stderr("[runtime] not opening link " + *text + ": only web links are allowed\n");
  } else if (const std::expected<void, std::string> opened = link_launcher()(*text); !opened) {
    platform::write_stderr("[runtime] could not open " + *text + ": " + opened.error() + "\n");
  }
  return native_value(abi::kUndefined);
}

// Drops the number that a successful start returns and passes on only success or the error text,
// which is the shape LinkLauncher expects.
std::expected<void, std::string> launch_with_link_handler(std::string_view link) {
  const std::expected<std::uint32_t, std::string> started = platform::start_link_handler(link);
  if (!started) return std::unexpected(started.error());
  return {};
}

// Returned by reference so that the launcher can be replaced by assignment; navigate_to_url looks
// it up on every call, so a replacement takes effect at once.
LinkLauncher& link_launcher() {
  static LinkLauncher launcher = &launch_with_link_handler;
  return launcher;
}

// Writes just these four entries of the shared hook table and leaves the rest as they are, so
// calling it again stores the same pointers.
void install_service_hooks() {
  FlashHooks& h = flash_hooks();
  h.mouse_cursor_data_constructor = &mouse_cursor_data_constructor;
  h.url_request_constructor = &url_request_constructor;
  h.navigate_to_url = &navigate_to_url;
  h.mouse_gc_roots = &mouse_gc_roots;
}

}  // namespace orv::flash
