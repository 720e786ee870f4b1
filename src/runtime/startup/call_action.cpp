/*
 * Carries out one scripted action on the running game: it parses the path, finds the class in the
 * global scope, walks the middle members and then reads, sets or calls the last one. A step that
 * throws has its pending exception turned into text by thrown_text, so the failure travels up as a
 * string and run_call_action prints it, with no exception left for the game to trip over.
 */
#include "runtime/startup/call_action.h"

#include <bit>
#include <expected>
#include <string>

#include "platform/console.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/startup/call_path.h"
#include "runtime/startup/disasm.h"

namespace orv::startup {
namespace {

using abi::Value;
using object::NamespaceSelector;

// The description of the pending exception, which is taken and cleared; a description that
// throws in turn leaves nothing pending either.
std::string thrown_text() {
  const Value thrown = object::take_exception();
  std::string text = object::describe_thrown(thrown);
  object::take_exception();
  return text;
}

// The lookup names the public namespace only, so a private or internal member is not reached
// through a path.
std::expected<Value, std::string> member_value(Value receiver, std::string_view name) {
  const object::Result<Value> v =
      object::get_property(receiver, object::intern_str(name), NamespaceSelector::of(object::NS_PUBLIC), nullptr);
  if (!v) return std::unexpected(thrown_text());
  return *v;
}

// How NUMBERS is used depends on the mode: a call passes them all as arguments, an assignment
// takes the first and ignores the rest, and a query ignores them.
std::expected<void, std::string> act(const CallPath& p, std::span<const double> numbers) {
  if (!p.has_member) return std::unexpected(std::string("call needs Class.member"));

  object::AsString* package = object::intern_str(p.package);
  const object::NamespaceId ns = object::intern_namespace(object::NamespaceKind::kPublic, package);
  const object::Lookup found =
      object::get_global_property(object::intern_str(p.class_name), NamespaceSelector::of(ns));
  // Tested before the general miss, since only a throw leaves an exception that has to be taken.
  if (found.state == object::LookupState::kThrew) return std::unexpected(thrown_text());
  if (found.state != object::LookupState::kFound) return std::unexpected(std::string("no such class"));

  Value receiver = found.value;
  // Each part replaces the receiver. For "Main.items.3.hp" it goes from the class object Main to
  // items and then to element 3, and "hp" is left for the switch. The last part is not in the walk
  // and is used as text even when it is all digits.
  for (const CallSegment& segment : p.walk) {
    if (segment.index) {
      const object::Result<Value> v = object::get_property_by_value(receiver, abi::box_uint(*segment.index),
                                                                    NamespaceSelector::of(object::NS_PUBLIC));
      if (!v) return std::unexpected(thrown_text());
      receiver = *v;
    } else {
      auto v = member_value(receiver, segment.text);
      if (!v) return std::unexpected(v.error());
      receiver = *v;
    }
  }

  switch (p.mode) {
    case CallMode::kAssign: {
      if (numbers.empty()) return std::unexpected(std::string("=PATH needs a value"));
      const Value key = object::string_value(object::intern_str(p.member));
      // Only the first number is converted. The temporary vector lives until the call has
      // returned, so indexing it here is valid.
      const object::Result<void> set = object::set_property_by_value(
          receiver, key, NamespaceSelector::of(object::NS_PUBLIC), values_to_numbers(numbers.first(1))[0], false);
      if (!set) return std::unexpected(thrown_text());
      return {};
    }
    case CallMode::kQuery: {
      auto v = member_value(receiver, p.member);
      if (!v) return std::unexpected(v.error());
      // Conversion can run the object's own valueOf or toString, so it can throw even though the
      // read succeeded.
      const object::Result<double> n = object::to_number(*v);
      if (!n) return std::unexpected(thrown_text());
      platform::write_stderr("[value] " + std::string(p.path) + " = " + double_text(*n) + "\n");
      return {};
    }
    case CallMode::kCall: {
      auto f = member_value(receiver, p.member);
      if (!f) return std::unexpected(f.error());
      const std::vector<Value> args = values_to_numbers(numbers);
      // The walked object is passed as the receiver, so a method reached through
      // "Main.player.heal" runs with player as its "this".
      const abi::NativeResult r = object::call_value(*f, receiver, args.data(), args.size());
      if (r.threw != 0) return std::unexpected(thrown_text());
      return {};
    }
  }
  return {};
}

}  // namespace

std::vector<Value> values_to_numbers(std::span<const double> numbers) {
  std::vector<Value> out;
  out.reserve(numbers.size());
  for (const double d : numbers) {
    const Value bits = std::bit_cast<Value>(d);
    // A Value is a raw bit pattern, so a NaN whose bits fall in the tagged range would otherwise
    // be read back as something other than a number.
    out.push_back(bits >= abi::kIntBase ? abi::kCanonicalNaN : bits);
  }
  return out;
}

// The views in the parsed path point into PATH, which lives through the call. Messages show it
// without its prefix: a failing "?Main.hp" prints "call Main.hp: " and the reason.
void run_call_action(std::string_view path, std::span<const double> numbers) {
  const CallPath p = parse_call_path(path);
  if (auto done = act(p, numbers); !done) {
    platform::write_stderr("call " + std::string(p.path) + ": " + done.error() + "\n");
  }
}

}  // namespace orv::startup
