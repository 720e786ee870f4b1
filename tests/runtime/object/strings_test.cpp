/*
 * Pins down string identity and namespace ids in the runtime. Text with equal UTF-16 units must
 * reach one atom whichever interning call it goes through, so the tests compare atoms by pointer
 * and use equal_units only where a collectable string is involved. Namespace ids are then built on
 * such atoms as uris, and selectors on the ids. The heap and the atom table outlive each test, so
 * accounting is measured as differences, not totals.
 */
#include "runtime/object/strings.h"

#include <gtest/gtest.h>

#include "abi/utf8.h"
#include "runtime/object/heap.h"
#include "runtime/object/names.h"
#include "runtime/object/namespaces.h"

namespace orv::object {
namespace {

TEST(Atoms, Utf8AndUtf16InternToTheSameAtom) {
  // Ten UTF-8 bytes here and seven UTF-16 units below, the last two a surrogate pair, spell the
  // same text.
  AsString* a = intern_str("caf\xC3\xA9 \xF0\x9F\x98\x80");
  AsString* b = intern_utf16(u"caf\u00E9 \U0001F600");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->interned, 1);
  EXPECT_EQ(intern_string(a), a);
  EXPECT_EQ(find_atom(u"caf\u00E9 \U0001F600"), a);
  EXPECT_EQ(to_utf8(a), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // Invalid UTF-8 interns as its replacement characters.
  EXPECT_EQ(intern_str("x\xFFy"), intern_utf16(u"x\uFFFDy"));
}

// A name hashed by the translator from its bytes and by the runtime from its atom reads the same.
TEST(Atoms, NameTextMatchesTheSharedDecoding) {
  // The malformed names cover stray bytes, a sequence cut short and an encoded surrogate, where
  // two decoders could easily differ in how many replacement characters they write.
  const char* names[] = {"plain", "caf\xC3\xA9", "bad\xFF\xFEtail", "cut\xE2\x82", "\xED\xA0\x80x",
                         "\xF0\x9F\x98\x80!"};
  for (const char* name : names) EXPECT_EQ(to_utf8(intern_str(name)), abi::utf8_with_replacements(name));
}

TEST(Atoms, CollectableStringsStayCollectable) {
  AsString* s1 = new_string("hello world");
  AsString* s2 = new_string("hello world");
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1->interned, 0);
  EXPECT_TRUE(equal_units(s1, s2));
  // Interning does not convert the string in place: s1 stays collectable and the atom is a
  // separate object, which s2 then finds by its text.
  AsString* atom = intern_string(s1);
  EXPECT_NE(atom, s1);
  EXPECT_EQ(atom->interned, 1);
  EXPECT_EQ(s1->interned, 0);
  EXPECT_TRUE(equal_units(atom, s1));
  EXPECT_EQ(intern_string(s2), atom);
}

TEST(Atoms, EmptyStringIsTheSharedAtom) {
  AsString* e = empty_string();
  EXPECT_EQ(e->length, 0u);
  // Empty text has no storage, so readers must go by length before touching data.
  EXPECT_EQ(e->data, nullptr);
  EXPECT_EQ(e->interned, 1);
  EXPECT_EQ(new_string(""), e);
  EXPECT_EQ(new_string_utf16(u""), e);
  EXPECT_EQ(intern_str(""), e);
  EXPECT_EQ(names().empty, e);
}

TEST(Atoms, LoneSurrogatesInternAndAreFoundAgain) {
  const char16_t units[] = {u'a', 0xD800, u'b'};
  // The high surrogate has no low one after it. Atoms compare raw units, so this one stays
  // distinct from the U+FFFD text although both give the same UTF-8; going through UTF-8 and back
  // would therefore change the atom.
  const std::u16string_view view(units, 3);
  AsString* atom = intern_utf16(view);
  EXPECT_EQ(atom->units(), view);
  EXPECT_EQ(intern_utf16(std::u16string(view)), atom);
  EXPECT_NE(intern_utf16(u"a\uFFFDb"), atom);
  // The literal is split because a hex escape would otherwise take the b as another digit.
  EXPECT_EQ(to_utf8(atom), "a\xEF\xBF\xBD" "b");
}

TEST(Atoms, Accounting) {
  Heap& h = heap();
  intern_str("");  // the atom table's first use makes the shared empty atom
  // A fresh atom: one registry entry and 2n + 48 bytes.
  std::uint64_t bytes = h.alloc_bytes;
  std::size_t count = h.strings.size();
  // This text must not be interned earlier in the process, or nothing would be added; 20 units
  // cost 88 bytes.
  AsString* atom = intern_str("accounting-test-atom");  // 20 units
  EXPECT_EQ(h.alloc_bytes - bytes, 2 * 20 + 48u);
  EXPECT_EQ(h.strings.size() - count, 1u);
  EXPECT_EQ(h.strings.back(), atom);
  // Interning it again adds nothing.
  bytes = h.alloc_bytes;
  count = h.strings.size();
  EXPECT_EQ(intern_utf16(u"accounting-test-atom"), atom);
  EXPECT_EQ(intern_string(atom), atom);
  EXPECT_EQ(h.alloc_bytes, bytes);
  EXPECT_EQ(h.strings.size(), count);
  // A collectable string counts the same way; the shared empty string counts nothing.
  AsString* s = new_string("abc");
  // The repeated interning left bytes current, so the difference is this string alone: 54 bytes.
  EXPECT_EQ(h.alloc_bytes - bytes, 2 * 3 + 48u);
  EXPECT_EQ(s->mark, h.colour);
  bytes = h.alloc_bytes;
  new_string("");
  EXPECT_EQ(h.alloc_bytes, bytes);
}

TEST(Namespaces, Ids) {
  EXPECT_EQ(namespace_entry(NS_PUBLIC).uri, empty_string());
  EXPECT_EQ(to_utf8(namespace_entry(NS_AS3).uri), "http://adobe.com/AS3/2006/builtin");
  EXPECT_EQ(intern_namespace(NamespaceKind::kPublic, empty_string()), NS_PUBLIC);
  EXPECT_EQ(intern_namespace(NamespaceKind::kPublic, intern_str("http://adobe.com/AS3/2006/builtin")), NS_AS3);

  AsString* uri = intern_str("game.things");
  // Two different kind bytes give one id here: the id depends on the decoded kind and the uri.
  const NamespaceId package = intern_namespace(*namespace_kind_from_abc(0x16), uri);
  const NamespaceId plain = intern_namespace(*namespace_kind_from_abc(0x08), uri);
  EXPECT_EQ(package, plain);
  EXPECT_GE(package, 2u);
  const NamespaceId internal = intern_namespace(*namespace_kind_from_abc(0x17), uri);
  EXPECT_NE(internal, package);
  EXPECT_EQ(intern_namespace(NamespaceKind::kPackageInternal, uri), internal);

  // Private namespaces are never shared: each call takes the next id, even for the same uri.
  const NamespaceId p1 = intern_namespace(*namespace_kind_from_abc(0x05), uri);
  const NamespaceId p2 = intern_namespace(NamespaceKind::kPrivate, uri);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(p2, p1 + 1);
  EXPECT_EQ(namespace_entry(p2).kind, NamespaceKind::kPrivate);
  EXPECT_EQ(namespace_count(), p2 + 1);

  EXPECT_FALSE(namespace_kind_from_abc(0x07).has_value());
  EXPECT_EQ(namespace_kind_from_abc(0x18), NamespaceKind::kProtected);
  EXPECT_EQ(namespace_kind_from_abc(0x1A), NamespaceKind::kStaticProtected);
}

TEST(Namespaces, Selectors) {
  const NamespaceId ids[] = {3, NS_AS3, NS_PUBLIC};
  const auto set = NamespaceSelector::of_set(ids);
  EXPECT_TRUE(set.is_set());
  EXPECT_TRUE(set.contains(NS_PUBLIC));
  EXPECT_FALSE(set.contains(2));
  // One id collapses to a plain selector, while an empty list stays a set that matches nothing.
  const auto one = NamespaceSelector::of_set(std::span(ids, 1));
  EXPECT_FALSE(one.is_set());
  EXPECT_TRUE(one.contains(3));
  const auto none = NamespaceSelector::of_set(std::span<const NamespaceId>());
  EXPECT_TRUE(none.is_set());
  EXPECT_FALSE(none.contains(NS_PUBLIC));
}

}  // namespace
}  // namespace orv::object
