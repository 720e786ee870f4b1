/*
 * Turns a failure into an Error object and parks it in shared state until a handler takes it. Both
 * raise overloads and throw_null_parameter go through throw_error, which builds the object with
 * new_error and stores it with raise_value. A failed Result from raise carries no error value, so
 * the catching side gets it from take_exception. Errors take their class from a table in the same
 * state, whose entries are null until filled through error_classes.
 */
#include "runtime/object/exceptions.h"

#include "platform/console.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/names.h"
#include "runtime/object/object.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/strings.h"
#include "runtime/startup/switches.h"

namespace orv::object {
namespace {

struct ExceptionState {
  PendingException pending;
  std::array<AsClass*, kErrorKindCount> classes{};
  // A view, not a copy: the characters passed to set_current_native must outlive their use in the
  // trace line.
  std::string_view native_name;
};

ExceptionState& state() {
  static ExceptionState* s = new ExceptionState();  // never destroyed
  return *s;
}

// While the kind's class slot is still null, the name comes from the constant table, so an error
// has a name either way.
AsString* class_name_atom(ErrorKind kind, const AsClass* cls) {
  if (cls != nullptr && cls->name != nullptr) return cls->name;
  return intern_str(kErrorClassNames[static_cast<std::size_t>(kind) % kErrorKindCount]);
}

}  // namespace

PendingException& pending_exception() { return state().pending; }

// Overwrites whatever is pending; an untaken earlier exception is lost.
void raise_value(Value v) {
  PendingException& p = state().pending;
  p.flag = 1;
  p.value = v;
}

Value take_exception() {
  PendingException& p = state().pending;
  if ((p.flag & 1) == 0) return abi::kUndefined;
  p.flag = 0;
  const Value v = p.value;
  // Resetting the value keeps the slot from referring to an exception that is already handled.
  p.value = abi::kUndefined;
  return v;
}

std::array<AsClass*, kErrorKindCount>& error_classes() { return state().classes; }

void set_current_native(std::string_view name) { state().native_name = name; }
std::string_view current_native() { return state().native_name; }

// Parsing stops at the first non-digit, so "Error #1009: text" gives 1009 and "Error #x" gives 0.
std::int32_t error_id_of(std::string_view message) {
  constexpr std::string_view kPrefix = "Error #";
  if (message.size() < kPrefix.size() || !message.starts_with(kPrefix)) return 0;
  std::int64_t id = 0;
  std::size_t digits = 0;
  for (std::size_t i = kPrefix.size(); i < message.size(); ++i) {
    const char c = message[i];
    if (c < '0' || c > '9') break;
    id = id * 10 + (c - '0');
    // Checked after each digit, so id never exceeds INT32_MAX before the next multiplication and
    // cannot overflow 64 bits; "Error #2147483648" gives 0.
    if (id > INT32_MAX) return 0;
    ++digits;
  }
  return digits == 0 ? 0 : static_cast<std::int32_t>(id);
}

Value new_error(ErrorKind kind, std::string_view message) {
  ORV_ASSERT_SCRIPT_THREAD();
  AsClass* cls = state().classes[static_cast<std::size_t>(kind) % kErrorKindCount];
  AsObject* o = new_object(cls, {}, ObjectKind::kError);
  const CommonNames& n = names();
  set_dynamic_property(o, n.message, string_value(new_string(message)));
  set_dynamic_property(o, n.error_id, abi::box_int(error_id_of(message)));
  set_dynamic_property(o, n.name, string_value(class_name_atom(kind, cls)));
  return object_value(o);
}

Value throw_error(ErrorKind kind, std::string_view message) {
  if (startup::switches::present(startup::Switch::TraceErrors)) {
    std::string line = "[throw] ";
    line += error_kind_name(kind);
    line += ": ";
    line += message;
    line += " (in native ";
    line += state().native_name;
    line += ")\n";
    platform::write_stderr(line);
  }
  const Value e = new_error(kind, message);
  raise_value(e);
  return e;
}

Value throw_null_parameter(std::string_view parameter) {
  return throw_error(ErrorKind::kType, format_error(ErrorText::kNullParameter, {parameter}));
}

std::unexpected<Thrown> raise(ErrorKind kind, std::string_view message) {
  throw_error(kind, message);
  return std::unexpected(Thrown{});
}

// The kind comes from the text's own table entry, so message and error class cannot disagree.
std::unexpected<Thrown> raise(ErrorText id, std::initializer_list<std::string_view> values) {
  throw_error(error_text(id).kind, format_error(id, values));
  return std::unexpected(Thrown{});
}

std::string describe_thrown(Value v) {
  if (abi::is_object(v) && as_object(v)->kind == ObjectKind::kError) {
    const AsObject* o = as_object(v);
    std::string text;
    // If the message fails to convert, the text stays empty and the report still shows the class
    // name and colon.
    if (const Result<AsString*> s = to_string(get_dynamic_property(v, "message"))) text = to_utf8(*s);
    std::string out = o->cls != nullptr ? o->cls->qualified_name : std::string("Error");
    out += ": ";
    out += text;
    return out;
  }
  const Result<AsString*> s = to_string(v);
  if (!s) return "<exception>";
  return to_utf8(*s);
}

// Both arguments are converted before the receiver is touched, so a failed conversion leaves it
// unchanged. The id comes only from the second argument, unlike in new_error: a lone "Error #1009"
// message gets id 0.
NativeResult error_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  AsString* message = empty_string();
  if (argc >= 1 && !abi::is_undefined(argv[0])) {
    const Result<AsString*> s = to_string(argv[0]);
    // The failed conversion has already left its exception pending, so only the threw flag is
    // returned.
    if (!s) return native_threw();
    message = *s;
  }
  std::int32_t id = 0;
  if (argc >= 2) {
    if (abi::is_int(argv[1])) {
      id = abi::as_int(argv[1]);
    } else {
      const Result<std::int32_t> i = to_int32(argv[1]);
      if (!i) return native_threw();
      id = *i;
    }
  }
  if (abi::is_object(receiver)) {
    AsObject* o = as_object(receiver);
    const CommonNames& n = names();
    set_dynamic_property(o, n.message, string_value(message));
    set_dynamic_property(o, n.error_id, abi::box_int(id));
    AsString* name = o->cls != nullptr && o->cls->name != nullptr ? o->cls->name : intern_str("Error");
    set_dynamic_property(o, n.name, string_value(name));
  }
  return native_value(abi::kUndefined);
}

}  // namespace orv::object
