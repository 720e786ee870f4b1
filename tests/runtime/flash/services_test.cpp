/*
 * Exercises the mouse, cursor, context menu, URL request, System, Capabilities and navigateToURL
 * natives, mostly through the class objects and globals that script uses. Results are compared
 * with the mouse state, the heap's own lists and captured stderr. The fixture installs the
 * builtins and service hooks anew for each test and replaces the link launcher with one that
 * records links in a shared list. Its Probe class supplies values whose conversion throws, which
 * show that an error is passed on and leaves the state as it was.
 */
#include "runtime/flash/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/mouse_state.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/classes.h"
#include "runtime/object/error_kind.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orv::flash {
namespace {

using builtins::testing::call_global;
using builtins::testing::call_static;
using builtins::testing::class_object;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::int_value;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;

constexpr const char* kNullReference = "Error #1009: Cannot access a property or method of a null object reference.";

// Sets the pending exception first, then returns the result that tells the caller about it. The
// tests look for both the error and its text.
NativeResult throw_boom(Value, const Value*, std::uint64_t) {
  object::throw_error(ErrorKind::kError, "boom");
  return object::native_threw();
}

// The recording launcher has no state of its own, so links go into this one list. It outlives a
// test, which is why SetUp empties it.
std::vector<std::string>& launched() {
  static std::vector<std::string> v;
  return v;
}
// Stores a copy of the characters, since a string_view does not own the text and the list is read
// after the call has ended.
std::expected<void, std::string> record_launch(std::string_view link) {
  launched().emplace_back(link);
  return {};
}
// The error text turns up in the message on stderr, after the link and a colon.
std::expected<void, std::string> fail_launch(std::string_view) { return std::unexpected("no handler here"); }

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builtins::testing::reset_and_install();
    install_service_hooks();
    launched().clear();
    link_launcher() = &record_launch;
    // Probe derives from the builtin Object class, so it can only be made after reset_and_install.
    // Both conversion methods throw, so a conversion fails whichever of them it tries first.
    probe_ = object::new_class(object::intern_str("Probe"), "Probe", object::builtin_classes().object);
    builtins::define_method(probe_->instance_traits, "toString", &throw_boom);
    builtins::define_method(probe_->instance_traits, "valueOf", &throw_boom);
  }
  void TearDown() override {
    // A test may end with an exception still pending: NavigateToUrlFollowsItsHookAtEachCall, for
    // one, looks only at the threw flag of its last call.
    if (object::exception_pending()) object::take_exception();
    link_launcher() = &launch_with_link_handler;
    // A sweep left unfinished would otherwise run on into the next test, whose SetUp resets the
    // builtins.
    if (memory::sweep_pending()) memory::finish_sweep(true);
    flash_hooks() = {};
    builtins::testing::detach_builtin_hooks();
  }

  // An object whose toString throws "boom".
  Value throwing_value() const {
    return object::object_value(object::new_object(probe_, probe_->instance_traits.slot_defaults, abi::ObjectKind::kPlain));
  }
  static Value plain_object() {
    object::AsClass* cls = object::builtin_classes().object;
    return object::object_value(object::new_object(cls, cls->instance_traits.slot_defaults, abi::ObjectKind::kPlain));
  }
  // Assigns through the ordinary property path, not by calling the setter native. The outcome is
  // turned into a NativeResult so that the table can treat assignments and method calls alike.
  static NativeResult set_cursor(Value v) {
    const object::Result<void> r = object::set_property(class_object("flash.ui::Mouse"), object::intern_str("cursor"),
                                                        object::NamespaceSelector::of(object::NS_PUBLIC), v, nullptr,
                                                        false);
    return r ? NativeResult{0, abi::kUndefined} : object::native_threw();
  }
  object::AsClass* probe_ = nullptr;
  // Compares addresses only and never reads through the pointer, so it may be asked about an
  // object that has already been freed.
  static bool alive(const object::AsObject* o) {
    const auto& objects = object::heap().objects;
    return std::find(objects.begin(), objects.end(), o) != objects.end();
  }
  // Dead objects can stay on the heap's list until the sweep ends, so it is finished here before
  // alive() is asked. The ASSERT leaves only this helper, not the test that called it.
  static void collect_now() {
    ASSERT_TRUE(memory::collect().has_value());
    memory::finish_sweep(true);
  }
};

// The rows are one history on one mouse state, not separate cases, so their order matters. For
// example, "unregister c" falls back to "auto" only because an earlier row chose c; removing the
// unknown name d just before it changes nothing.
TEST_F(ServicesTest, MouseTable) {
  const MouseState& m = mouse_state();
  const Value first = str("first");
  const Value second = str("second");
  // The last four fields describe the state after the action has run; throws defaults to false, so
  // only the failing rows name it.
  struct Row {
    const char* what;
    std::function<NativeResult()> act;
    const char* cursor;  // the state's name afterwards
    bool hidden;
    std::size_t registered;
    bool throws = false;
  };
  // In both throwing rows the cursor stays "button" and the count does not move, so the conversion
  // has to succeed before anything is stored. Some lambdas capture locals by reference, which is
  // fine because they run inside this test.
  const std::vector<Row> rows = {
      {"at first", [] { return get(class_object("flash.ui::Mouse"), "cursor"); }, "auto", false, 0},
      {"set button", [] { return set_cursor(str("button")); }, "button", false, 0},
      {"set 12", [] { return set_cursor(int_value(12)); }, "12", false, 0},
      {"set button again", [] { return set_cursor(str("button")); }, "button", false, 0},
      {"a throwing toString", [&] { return set_cursor(throwing_value()); }, "button", false, 0, true},
      {"register c", [&] { return call_static("flash.ui::Mouse", "registerCursor", {str("c"), first}); }, "button",
       false, 1},
      {"register c again", [&] { return call_static("flash.ui::Mouse", "registerCursor", {str("c"), second}); },
       "button", false, 1},
      {"register with a throwing name",
       [&] { return call_static("flash.ui::Mouse", "registerCursor", {throwing_value(), str("x")}); }, "button", false,
       1, true},
      {"choose c", [] { return set_cursor(str("c")); }, "c", false, 1},
      {"unregister a name never registered", [] { return call_static("flash.ui::Mouse", "unregisterCursor", {str("d")}); },
       "c", false, 1},
      {"unregister c", [] { return call_static("flash.ui::Mouse", "unregisterCursor", {str("c")}); }, "auto", false,
       0},
      {"hide", [] { return call_static("flash.ui::Mouse", "hide"); }, "auto", true, 0},
      {"show", [] { return call_static("flash.ui::Mouse", "show"); }, "auto", false, 0},
      {"register u without a value", [] { return call_static("flash.ui::Mouse", "registerCursor", {str("u")}); }, "auto",
       false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const NativeResult result = r.act();
    if (r.throws) {
      EXPECT_TRUE(throws_error(result, ErrorKind::kError, "boom"));
    } else {
      EXPECT_EQ(result.threw, 0u);
    }
    EXPECT_EQ(m.cursor_name, r.cursor);
    EXPECT_EQ(m.hidden, r.hidden);
    EXPECT_EQ(m.registered.size(), r.registered);
    // The count is 1 before and after this row, so it cannot show whether the value was replaced;
    // the entry itself is compared instead.
    if (std::string_view(r.what) == "register c again") {
      EXPECT_EQ(m.registered.at("c"), second);
    }
  }
  // A registration without a value holds undefined; the getter gives a new string each time.
  EXPECT_EQ(m.registered.at("u"), abi::kUndefined);
  const NativeResult a = get(class_object("flash.ui::Mouse"), "cursor");
  const NativeResult b = get(class_object("flash.ui::Mouse"), "cursor");
  EXPECT_TRUE(gives_text(a, "auto"));
  // Values are compared by identity here, so two strings with the same text still differ.
  EXPECT_NE(a.value, b.value);
}

TEST_F(ServicesTest, CursorNamesBecomeUtf8) {
  // 0xD800 is a high surrogate with no partner and has no UTF-8 form. The length 3 is passed
  // because the array has no terminating zero.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  ASSERT_FALSE(set_cursor(object::string_value(object::new_string_utf16(std::u16string_view(lone, 3)))).threw);
  // The lone surrogate becomes U+FFFD, bytes EF BF BD. The literal is split before "b" because b
  // is a hex digit and would otherwise be read as part of the last escape.
  EXPECT_EQ(mouse_state().cursor_name, "a\xEF\xBF\xBD" "b");
  ASSERT_FALSE(set_cursor(str("h\xC3\xA9")).threw);
  EXPECT_EQ(mouse_state().cursor_name, "h\xC3\xA9");
}

TEST_F(ServicesTest, RegisteredCursorsAreMarkedThroughTheMouseState) {
  const NativeResult data = construct("flash.ui::MouseCursorData");
  ASSERT_EQ(data.threw, 0u);
  const object::AsObject* cursor = object::as_object(data.value);
  const Value hot_spot = get(data.value, "hotSpot").value;
  ASSERT_EQ(call_static("flash.ui::Mouse", "registerCursor", {str("c"), data.value}).threw, 0u);
  collect_now();
  EXPECT_TRUE(alive(cursor));
  // The Point was never registered itself; it survives because the cursor data refers to it.
  EXPECT_TRUE(alive(object::as_object(hot_spot)));
  // Reading a property shows that the Point still works, beyond merely being on the heap's list.
  EXPECT_TRUE(gives_text(get(hot_spot, "x"), "0"));

  // With the registration gone nothing on the heap side holds the cursor data. The C++ locals
  // still carry its address, but they do not keep it alive.
  ASSERT_EQ(call_static("flash.ui::Mouse", "unregisterCursor", {str("c")}).threw, 0u);
  collect_now();
  EXPECT_FALSE(alive(cursor));
}

TEST_F(ServicesTest, ConstructionTable) {
  const NativeResult data = construct("flash.ui::MouseCursorData");
  ASSERT_EQ(data.threw, 0u);
  const NativeResult hot_spot = get(data.value, "hotSpot");
  ASSERT_TRUE(abi::is_object(hot_spot.value));
  EXPECT_EQ(object::as_object(hot_spot.value)->cls, flash_classes().point);
  EXPECT_TRUE(gives_text(hot_spot, "(x=0, y=0)"));
  EXPECT_EQ(get(data.value, "data").value, abi::kNull);
  EXPECT_TRUE(gives_text(get(data.value, "frameRate"), "0"));
  // Each instance has a Point of its own.
  EXPECT_NE(get(construct("flash.ui::MouseCursorData").value, "hotSpot").value, hot_spot.value);

  struct Row {
    const char* what;
    std::vector<Value> args;
    const char* url;  // nullptr: null
  };
  // Numbers become their text, while null, undefined and a missing argument all end as null and
  // not as the words "null" or "undefined".
  const std::vector<Row> rows = {
      {"no argument", {}, nullptr},
      {"5", {int_value(5)}, "5"},
      {"2.5", {num(2.5)}, "2.5"},
      {"null", {abi::kNull}, nullptr},
      {"undefined", {abi::kUndefined}, nullptr},
      {"a link", {str("http://x")}, "http://x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const NativeResult request = construct("flash.net::URLRequest", r.args);
    ASSERT_EQ(request.threw, 0u);
    const NativeResult url = get(request.value, "url");
    if (r.url == nullptr) {
      EXPECT_EQ(url.value, abi::kNull);
    } else {
      // The kind is checked apart from the text, because gives_text also accepts values that are
      // not strings: a frameRate of 0 matches "0" above.
      ASSERT_TRUE(abi::is_string(url.value));
      EXPECT_TRUE(gives_text(url, r.url));
    }
    EXPECT_TRUE(gives_text(get(request.value, "method"), "GET"));
    EXPECT_EQ(get(request.value, "data").value, abi::kNull);
    EXPECT_EQ(get(request.value, "contentType").value, abi::kNull);
  }
  // The conversion happens while the request is being constructed, so the error comes out of
  // construct and not out of a later read of url.
  EXPECT_TRUE(throws_error(construct("flash.net::URLRequest", {throwing_value()}), ErrorKind::kError, "boom"));

  // The constructors are called directly so that they can be given receivers which are not
  // objects. An integer is answered with the same error as null and undefined.
  for (const abi::NativeFn ctor : {&mouse_cursor_data_constructor, &url_request_constructor}) {
    for (const Value receiver : {abi::kUndefined, abi::kNull, int_value(3)}) {
      EXPECT_TRUE(throws_error(ctor(receiver, nullptr, 0), ErrorKind::kType, kNullReference));
    }
  }
}

TEST_F(ServicesTest, SystemMemoryFigures) {
  const Value system = class_object("flash.system::System");
  const auto expected = [] {
    return 96.0 * static_cast<double>(object::heap().objects.size()) +
           48.0 * static_cast<double>(object::heap().strings.size());
  };
  // The heap is counted before the property is read, so the two agree only if the read adds no
  // counted object or string before the figure is taken.
  const double want = expected();
  const NativeResult total = get(system, "totalMemory");
  ASSERT_EQ(total.threw, 0u);
  ASSERT_TRUE(abi::is_double(total.value));
  EXPECT_EQ(abi::as_double(total.value), want);
  EXPECT_EQ(get(system, "totalMemoryNumber").value, total.value);
  EXPECT_EQ(get(system, "privateMemory").value, total.value);

  // 1000 more objects and 500 more strings: 96000 + 24000 bytes more.
  for (int i = 0; i < 1000; ++i) (void)plain_object();
  for (int i = 0; i < 500; ++i) (void)object::new_string("s");
  // The difference comes out exactly only if no collection runs between the two reads, as these
  // objects and strings are held by nothing.
  EXPECT_EQ(abi::as_double(get(system, "totalMemory").value) - abi::as_double(total.value), 120000.0);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(gives_text(call_static("flash.system::System", "setClipboard", {str("a")}), "undefined"));
  EXPECT_TRUE(gives_text(call_static("flash.system::System", "setClipboard", {str("b")}), "undefined"));
  // Two calls, one line: the message is printed the first time only, and both calls still give
  // undefined.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[runtime] not implemented: System.setClipboard\n");
}

TEST_F(ServicesTest, CapabilitiesTable) {
  enum class Type { kString, kInt, kNumber, kBoolean };
  struct Row {
    const char* name;
    const char* text;
    // Text alone cannot tell an int from a double: "1920" must be an int, whereas "96" must be a
    // double.
    Type type;
  };
  const std::vector<Row> rows = {
      {"os", "Windows 10", Type::kString},
      {"version", "WIN 32,0,0,0", Type::kString},
      {"playerType", "Desktop", Type::kString},
      {"language", "en", Type::kString},
      {"manufacturer", "Adobe Windows", Type::kString},
      {"cpuArchitecture", "x86", Type::kString},
      {"screenResolutionX", "1920", Type::kInt},
      {"screenResolutionY", "1080", Type::kInt},
      {"screenDPI", "96", Type::kNumber},
      {"isDebugger", "false", Type::kBoolean},
      {"supports64BitProcesses", "true", Type::kBoolean},
      {"hasAudio", "true", Type::kBoolean},
  };
  const Value capabilities = class_object("flash.system::Capabilities");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const NativeResult v = get(capabilities, r.name);
    EXPECT_TRUE(gives_text(v, r.text));
    switch (r.type) {
      case Type::kString: EXPECT_TRUE(abi::is_string(v.value)); break;
      case Type::kInt: EXPECT_TRUE(abi::is_int(v.value)); break;
      case Type::kNumber: EXPECT_TRUE(abi::is_double(v.value)); break;
      case Type::kBoolean: EXPECT_TRUE(abi::is_boolean(v.value)); break;
    }
  }
  // Two reads give different string objects with equal contents, so the comparison by identity
  // fails and the one by code units succeeds.
  const Value a = get(capabilities, "os").value;
  const Value b = get(capabilities, "os").value;
  EXPECT_NE(a, b);
  EXPECT_TRUE(object::equal_units(object::as_string(a), object::as_string(b)));
}

TEST_F(ServicesTest, BuiltInItemsIsANewEmptyObjectAtEachRead) {
  const NativeResult menu = construct("flash.ui::ContextMenu");
  ASSERT_EQ(menu.threw, 0u);
  const NativeResult a = get(menu.value, "builtInItems");
  const NativeResult b = get(menu.value, "builtInItems");
  ASSERT_TRUE(abi::is_object(a.value) && abi::is_object(b.value));
  EXPECT_NE(a.value, b.value);
  const object::AsObject* o = object::as_object(a.value);
  EXPECT_EQ(o->cls, object::builtin_classes().object);
  EXPECT_EQ(o->kind, abi::ObjectKind::kPlain);
  // No dynamic property table has been made, so the object holds no dynamic properties.
  EXPECT_EQ(o->dynamic, nullptr);
}

TEST_F(ServicesTest, LinksThroughTheInjectedLauncher) {
  // Spaces, quotes, shell characters and a line break follow an accepted prefix. The launcher must
  // receive the link exactly as written, with nothing escaped or cut off.
  const std::string hostile = "http://a b/\"q\" 'c';$(rm -rf x)\nnext";
  struct Row {
    std::string link;
    bool opened;
  };
  const std::vector<Row> rows = {
      {"http://x", true},    {"https://x", true},     {hostile, true},  {"HTTP://x", false},
      {"file:///x", false},  {"javascript:x", false}, {"http:/x", false}, {"", false},
      {" http://x", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.link);
    launched().clear();
    ::testing::internal::CaptureStderr();
    const NativeResult result = call_global("navigateToURL", {construct("flash.net::URLRequest", {str(r.link)}).value});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A refused link is no error for the script: the call returns undefined either way, and only
    // stderr tells the two apart.
    EXPECT_TRUE(gives_text(result, "undefined"));
    if (r.opened) {
      EXPECT_EQ(launched(), std::vector<std::string>{r.link});
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(launched().empty());
      EXPECT_EQ(err, "[runtime] not opening link " + r.link + ": only web links are allowed\n");
    }
  }

  // Any object with a url property serves; the second argument is ignored.
  launched().clear();
  const Value request = plain_object();
  object::set_dynamic_property(object::as_object(request), object::intern_str("url"), str("https://y"));
  EXPECT_TRUE(gives_text(call_global("navigateToURL", {request, str("_blank")}), "undefined"));
  EXPECT_EQ(launched(), std::vector<std::string>{"https://y"});

  // A missing argument is treated like null and undefined, with the same error for all three.
  for (const std::vector<Value>& args : {std::vector<Value>{}, {abi::kNull}, {abi::kUndefined}}) {
    EXPECT_TRUE(throws_error(call_global("navigateToURL", args), ErrorKind::kType,
                             "Error #2007: Parameter request must be non-null."));
  }
  // A url whose conversion throws passes the error on and opens nothing.
  const Value bad = plain_object();
  object::set_dynamic_property(object::as_object(bad), object::intern_str("url"), throwing_value());
  launched().clear();
  EXPECT_TRUE(throws_error(call_global("navigateToURL", {bad}), ErrorKind::kError, "boom"));
  EXPECT_TRUE(launched().empty());

  // When the launcher fails, its text is printed together with the link, and the script still gets
  // undefined and no exception.
  link_launcher() = &fail_launch;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(gives_text(call_global("navigateToURL", {construct("flash.net::URLRequest", {str("http://z")}).value}),
                         "undefined"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[runtime] could not open http://z: no handler here\n");
}

// With the hook empty the call prints a message and does not look at its argument, so null gives
// undefined. Once the hook is back, the same call throws, which shows that the hook is read at
// each call and not bound once.
TEST_F(ServicesTest, NavigateToUrlFollowsItsHookAtEachCall) {
  flash_hooks().navigate_to_url = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(gives_text(call_global("navigateToURL", {abi::kNull}), "undefined"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[runtime] not implemented: navigateToURL\n");
  install_service_hooks();
  EXPECT_TRUE(call_global("navigateToURL", {abi::kNull}).threw);
}

TEST_F(ServicesTest, MissingLinkHandlerPrintsTheSystemsText) {
  link_launcher() = &launch_with_link_handler;
  // PATH names an empty directory, so the handler program cannot be found and the message ends
  // with the system's text for ENOENT. Locals are destroyed in reverse order, so the PATH guard
  // goes before the directory it names.
  const test::TempDir empty;
  const test::ScopedEnv path("PATH", empty.path().string());
  const std::string link = "https://a b/'c';$(x)";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(gives_text(call_global("navigateToURL", {construct("flash.net::URLRequest", {str(link)}).value}),
                         "undefined"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[runtime] could not open " + link + ": No such file or directory\n");
}

}  // namespace
}  // namespace orv::flash
