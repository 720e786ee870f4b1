/*
 * A test makes a ClassAbc, calls define for each class and then build, which writes the ABC as
 * bytes, parses it back and computes the translation context and class layouts into a Built. The
 * names, slots and members passed to define come from the helper methods and refer to the constant
 * pool of that same builder, so they cannot be carried over to another ClassAbc. The index define
 * returns is also the class's position in Built::layouts.
 */
#pragma once

// Builds small ABCs of classes for the layout and name resolution tests: every class is defined
// by a script trait under its name, so superclass and type names resolve to it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/classes.h"
#include "codegen/context.h"
#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen::test_classes {

namespace trait {
inline constexpr std::uint8_t slot = 0, method = 1, getter = 2, setter = 3, klass = 4, function = 5, constant = 6;
}
inline constexpr std::uint8_t kPackageNs = 0x16, kProtectedNs = 0x18, kPrivateNs = 0x05;

using test::trait_spec;

// Keeps the parsed file and the analysis beside the context made from them, so that they live as
// long as it does. The analysis stays default-constructed, as layouts are tested without analyzing
// any code.
struct Built {
  swf::AbcFile abc;
  ModuleAnalysis analysis;
  std::optional<TranslationContext> ctx;
  std::vector<ClassLayout> layouts;

  const ClassLayout& at(std::uint32_t c) const { return layouts.at(c); }
  // Text the context does not know gives 0xFFFFFFFF instead of an empty optional, so a lookup can
  // take the result directly.
  std::uint32_t string_id(std::string_view text) const { return ctx->string_id(text).value_or(0xFFFFFFFF); }
};

class ClassAbc {
 public:
  test::AbcBuilder b;
  std::uint32_t method = 0;  // a bodiless method for every initializer and method trait

  ClassAbc() { method = b.method({}); }

  std::uint32_t name(std::string_view text) { return b.public_name(text); }
  // A QName in the package namespace `package`.
  std::uint32_t qname(std::string_view package, std::string_view text) {
    return b.qname(b.ns(kPackageNs, package), text);
  }

  // A class named `class_name` (public) deriving from the multiname `super_name` (0: none).
  std::uint32_t define(std::string_view class_name, std::uint32_t super_name, std::vector<test::TraitSpec> instance,
                       std::vector<test::TraitSpec> statics = {}, std::uint8_t flags = 0,
                       std::uint32_t protected_ns = 0) {
    return define_named(name(class_name), super_name, std::move(instance), std::move(statics), flags, protected_ns);
  }
  std::uint32_t define_named(std::uint32_t class_name, std::uint32_t super_name, std::vector<test::TraitSpec> instance,
                             std::vector<test::TraitSpec> statics = {}, std::uint8_t flags = 0,
                             std::uint32_t protected_ns = 0) {
    test::InstanceSpec in;
    in.name = class_name;
    in.super_name = super_name;
    in.flags = flags;
    in.protected_ns = protected_ns;
    in.iinit = method;
    in.traits = std::move(instance);
    test::ClassSpec cls;
    cls.cinit = method;
    cls.traits = std::move(statics);
    const std::uint32_t index = b.add_class(std::move(in), std::move(cls));
    // The trait carries the class's own name and index; this is what lets another class, defined
    // earlier or later, refer to it by name.
    script_traits.push_back(trait_spec(class_name, trait::klass, 0, index));
    return index;
  }

  // A type of 0 leaves the slot untyped. An id of 0 asks for no fixed position, and the layout
  // then chooses one.
  test::TraitSpec slot(std::uint32_t trait_name, std::uint32_t id, std::uint32_t type = 0) {
    return trait_spec(trait_name, trait::slot, id, type);
  }
  test::TraitSpec constant(std::uint32_t trait_name, std::uint32_t id, std::uint32_t type = 0) {
    return trait_spec(trait_name, trait::constant, id, type);
  }
  test::TraitSpec member(std::uint8_t kind, std::uint32_t trait_name, std::uint32_t method_index) {
    return trait_spec(trait_name, kind, 0, method_index);
  }
  // Gives a test its own method index, so that it can tell which method a layout entry points to.
  std::uint32_t another_method() { return b.method({}); }

  std::vector<test::TraitSpec> script_traits;

  // Call it once, after the last define: the script is written with the traits collected so far.
  std::unique_ptr<Built> build() {
    b.script(method, script_traits);
    auto out = std::make_unique<Built>();
    auto parsed = swf::parse_abc(b.bytes());
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    if (parsed) out->abc = std::move(*parsed);
    // The context is built from the members of the heap object, not from locals, so their
    // addresses stay the same when the pointer is returned.
    out->ctx.emplace(build_translation_context(out->abc, out->analysis));
    out->layouts = build_class_layouts(*out->ctx);
    return out;
  }
};

}  // namespace orv::codegen::test_classes
