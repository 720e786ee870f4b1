/*
 * Turns the classes of the ABC into ClassLayouts and hashes them for comparison with the
 * runtime's. LayoutBuilder lays out a superclass before the class that derives from it: the class
 * starts from a copy of the superclass's instance side, re-enters protected entries under its own
 * namespace, then adds its traits, so inherited slots keep their numbers. The static side starts
 * empty. Once every class is built, finish() moves the layouts out and fills the descendant lists;
 * layout_hash_pairs then reduces each side's slots to one number.
 */
#include "codegen/classes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "abi/layout_hash.h"
#include "abi/utf8.h"
#include "codegen/context.h"
#include "codegen/resolve.h"

namespace orv::codegen {
namespace {

using swf::MultinameKind;
using swf::NamespaceKind;
using swf::TraitKind;

constexpr std::uint8_t kHole = 0xFF;  // a slot number no trait has claimed yet

// Classes whose instances carry native state; deriving from one keeps the layout comparable.
constexpr std::array<std::string_view, 15> kNativeBaseClasses{
    "flash.display::Bitmap",
    "flash.display::BitmapData",
    "flash.display::DisplayObject",
    "flash.display::DisplayObjectContainer",
    "flash.display::InteractiveObject",
    "flash.display::MovieClip",
    "flash.display::Shape",
    "flash.display::SimpleButton",
    "flash.display::Sprite",
    "flash.events::Event",
    "flash.events::EventDispatcher",
    "flash.media::Sound",
    "flash.text::Font",
    "flash.text::TextField",
    "flash.utils::ByteArray",
};

std::string_view string_or_empty(const swf::AbcFile& abc, std::uint32_t index) {
  const std::string_view* s = abc.string_at(index);
  return s ? *s : std::string_view{};
}

// An index past the table gives 0, the same id that index 0 has.
std::uint32_t id_at(const std::vector<std::uint32_t>& ids, std::uint32_t index) {
  return index < ids.size() ? ids[index] : 0;
}

struct TraitName {
  std::uint32_t name = 0, namespace_id = 0;
};

// A name with several namespaces is filed under its first one. A multiname without keys gives name
// 0 in namespace 0, so such a trait still takes its slot.
TraitName trait_name(const TranslationContext& ctx, std::uint32_t multiname) {
  const std::optional<NameKeys> keys = ctx.multiname_keys(multiname);
  if (!keys) return {};
  return {keys->name, keys->namespaces.empty() ? 0u : keys->namespaces.front()};
}

// The kind of value a slot of this declared type holds.
std::uint8_t builtin_kind(const TranslationContext& ctx, std::uint32_t type) {
  const swf::AbcMultiname* mn = ctx.abc.multiname_at(type);
  bool in_public = false;
  std::string_view local;
  if (mn) {
    local = string_or_empty(ctx.abc, mn->name);
    // A single-namespace name is public when that namespace has id 0; a name with a namespace set
    // is public when at least one member does. Other kinds leave in_public false.
    if (mn->kind == MultinameKind::QName || mn->kind == MultinameKind::QNameA) {
      in_public = id_at(ctx.namespace_ids, mn->ns) == 0;
    } else if (mn->kind == MultinameKind::Multiname || mn->kind == MultinameKind::MultinameA) {
      if (const auto* set = ctx.abc.ns_set_at(mn->ns_set)) {
        in_public = std::ranges::any_of(*set, [&](std::uint32_t ns) { return id_at(ctx.namespace_ids, ns) == 0; });
      }
    }
  }
  const bool application = mn && mn->kind == MultinameKind::TypeName;
  return static_cast<std::uint8_t>(abi::slot_builtin_kind(type != 0, in_public, application, local));
}

// Keeps at most one entry per namespace in a name's list, so a later trait replaces an earlier or
// inherited one in place. For a replaced slot only the entry goes: its number and kind stay in
// slot_kinds.
void insert_entry(LayoutSide& side, std::uint32_t name, const LayoutEntry& entry) {
  std::vector<LayoutEntry>& list = side.entries[name];
  for (LayoutEntry& e : list) {
    if (e.namespace_id == entry.namespace_id) {
      e = entry;
      return;
    }
  }
  list.push_back(entry);
}

// Overriding a method also replaces it under every other namespace it was visible in.
void insert_method(LayoutSide& side, std::uint32_t name, const LayoutEntry& entry) {
  const LayoutEntry* old = find_trait_entry(side, name, entry.namespace_id);
  if (old && (old->kind == EntryKind::Method || old->kind == EntryKind::Accessor)) {
    // A copy, because `old` points into the list the loop rewrites; after the first match it would
    // already hold the new entry and the remaining aliases would not be found. If a method is
    // listed under namespaces 5 and 9, an override declared under 9 replaces both, and each entry
    // keeps its own namespace id.
    const LayoutEntry previous = *old;
    for (LayoutEntry& e : side.entries[name]) {
      if (same_payload(e, previous)) {
        const std::uint32_t ns = e.namespace_id;
        e = entry;
        e.namespace_id = ns;
      }
    }
  }
  insert_entry(side, name, entry);
}

// Adds one side's traits in declaration order. `inherited` is the number of slots already taken by
// the superclass; traits may not claim those. Methods and accessors take no slot. Slot traits with
// a usable id get it at once, and the rest wait in set_aside until all usable ids are placed, so
// an unnumbered trait cannot take a number that a later trait asks for.
void add_traits(const TranslationContext& ctx, LayoutSide& side, std::span<const swf::AbcTrait> traits,
                std::uint32_t inherited, std::uint32_t class_index) {
  struct SetAside {
    std::uint32_t name;
    LayoutEntry entry;
    std::uint8_t kind;
  };
  std::vector<SetAside> set_aside;
  // Slot ids beyond what the side can hold are treated as clashes, so no id makes a huge side.
  const std::uint64_t limit = std::uint64_t{inherited} + traits.size();
  for (const swf::AbcTrait& t : traits) {
    const TraitName tn = trait_name(ctx, t.name);
    LayoutEntry e;
    e.namespace_id = tn.namespace_id;
    std::uint8_t kind = 0;
    switch (t.kind) {
      case TraitKind::Slot:
      case TraitKind::Const:
        e.kind = EntryKind::Slot;
        kind = builtin_kind(ctx, t.index);
        if (auto cls = class_by_multiname(ctx, t.index)) {
          e.type_is_class = 1;
          e.type_class = *cls;
        }
        e.is_const = t.kind == TraitKind::Const ? 1 : 0;
        e.builtin = kind;
        break;
      case TraitKind::Class:
      case TraitKind::Function:
        e.kind = EntryKind::ClassSlot;
        break;
      case TraitKind::Method:
        e.kind = EntryKind::Method;
        e.method = t.index;
        e.declaring_class = class_index;
        insert_method(side, tn.name, e);
        continue;
      case TraitKind::Getter:
      case TraitKind::Setter: {
        e.kind = EntryKind::Accessor;
        // A getter and a setter of one name arrive as separate traits, or one of them is
        // inherited. The half already known is carried over before the new one is set: an
        // inherited getter 10 and a declared setter 12 give one entry with both. The superclass's
        // layout is untouched, since this side is a copy.
        if (const LayoutEntry* old = find_trait_entry(side, tn.name, tn.namespace_id);
            old && old->kind == EntryKind::Accessor) {
          e.has_getter = old->has_getter;
          e.getter = old->getter;
          e.has_setter = old->has_setter;
          e.setter = old->setter;
        }
        if (t.kind == TraitKind::Getter) {
          e.has_getter = 1;
          e.getter = t.index;
        } else {
          e.has_setter = 1;
          e.setter = t.index;
        }
        insert_method(side, tn.name, e);
        continue;
      }
    }
    const std::uint32_t v = t.id;
    std::vector<std::uint8_t>& kinds = side.slot_kinds;
    // Ids count from 1, slots from 0. With inherited = 2 and three traits the limit is 5: id 4
    // takes slot 3 and leaves slot 2 as a hole, which a later id 3 may still claim. Ids 0, 2 and
    // 9, or a second 4, are set aside. The bounds test comes before kinds[v - 1] is read.
    if (v > inherited && v <= limit && (v > kinds.size() || kinds[v - 1] == kHole)) {
      if (v > kinds.size()) kinds.resize(v, kHole);
      kinds[v - 1] = kind;
      e.slot = v - 1;
      insert_entry(side, tn.name, e);
    } else {
      set_aside.push_back({tn.name, e, kind});
    }
  }
  // These go after the highest slot placed so far, in declaration order, and do not fill holes. In
  // the example above an id of 9 ends up in slot 4.
  for (SetAside& s : set_aside) {
    s.entry.slot = static_cast<std::uint32_t>(side.slot_kinds.size());
    side.slot_kinds.push_back(s.kind);
    insert_entry(side, s.name, s.entry);
  }
  // The marker is needed only while ids are being claimed. It must be gone before the kinds are
  // hashed or copied into a subclass.
  std::ranges::replace(side.slot_kinds, kHole, std::uint8_t{0});
}

// Used when there is no superclass layout to inherit the native base from. The qualified name is
// built as package, "::" and local name, as in "flash.display::Sprite"; a name without a package
// stands alone, as "Object" does. A superclass name that is not a QName in a plain or package
// namespace gives the fallback.
NativeBase native_base_by_name(const TranslationContext& ctx, const swf::AbcInstance& instance) {
  const bool interface = instance.flags & swf::instance_flag::interface;
  const NativeBase fallback = interface ? NativeBase::Object : NativeBase::Other;
  const swf::AbcMultiname* mn = ctx.abc.multiname_at(instance.super_name);
  if (!mn || mn->kind != MultinameKind::QName) return fallback;
  const swf::AbcNamespace* ns = ctx.abc.namespace_at(mn->ns);
  if (!ns || (ns->kind != NamespaceKind::Namespace && ns->kind != NamespaceKind::PackageNamespace)) return fallback;
  const std::string_view package = string_or_empty(ctx.abc, ns->name);
  const std::string_view local = string_or_empty(ctx.abc, mn->name);
  std::string qualified;
  if (!package.empty()) {
    qualified.append(package).append("::");
  }
  qualified.append(local);
  if (qualified == "Object") return NativeBase::Object;
  if (std::ranges::find(kNativeBaseClasses, qualified) != kNativeBaseClasses.end()) return NativeBase::Native;
  return NativeBase::Other;
}

// Returns the interned id, so two classes' protected namespaces can be compared directly. No value
// means the flag is not set, which is different from id 0.
std::optional<std::uint32_t> protected_namespace(const TranslationContext& ctx, const swf::AbcInstance& instance) {
  if (!(instance.flags & swf::instance_flag::protected_ns)) return std::nullopt;
  return id_at(ctx.namespace_ids, instance.protected_ns);
}

// Entries visible under the superclass's protected namespace are visible under the class's too.
void reenter_protected(LayoutSide& side, std::uint32_t from, std::uint32_t to) {
  if (from == to) return;
  // Collected first, because insert_entry can grow the very list being walked. The old entries
  // stay: with from = 5 and to = 9 a name ends up visible under both.
  std::vector<std::pair<std::uint32_t, LayoutEntry>> copies;
  for (const auto& [name, list] : side.entries) {
    for (const LayoutEntry& e : list) {
      if (e.namespace_id == from) copies.emplace_back(name, e);
    }
  }
  for (auto& [name, e] : copies) {
    e.namespace_id = to;
    insert_entry(side, name, e);
  }
}

// The game's Monster class gets the fixed slot order its native fast paths read.
void apply_monster_order(LayoutSide& side, std::string_view class_name, std::span<const std::string> texts) {
  if (class_name != "Monster" || side.slot_kinds.empty()) return;
  std::vector<std::string_view> slot_names(side.slot_kinds.size());
  for (const auto& [name, list] : side.entries) {
    for (const LayoutEntry& e : list) {
      if ((e.kind == EntryKind::Slot || e.kind == EntryKind::ClassSlot) && e.slot < slot_names.size() &&
          name < texts.size())
        slot_names[e.slot] = texts[name];
    }
  }
  // order[i] is the new number of slot i. The kinds and the entries must be moved by the same
  // mapping, or an entry would point at another slot's kind. With an order of {2, 0, 1}, the kind
  // of slot 0 goes to position 2 and an entry for slot 0 then says 2.
  const auto order = abi::monster_slot_order(class_name, slot_names);
  if (!order) return;
  std::vector<std::uint8_t> kinds(side.slot_kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[(*order)[i]] = side.slot_kinds[i];
  side.slot_kinds = std::move(kinds);
  for (auto& [name, list] : side.entries) {
    for (LayoutEntry& e : list) {
      if ((e.kind == EntryKind::Slot || e.kind == EntryKind::ClassSlot) && e.slot < order->size())
        e.slot = (*order)[e.slot];
    }
  }
}

class LayoutBuilder {
 public:
  LayoutBuilder(const TranslationContext& ctx, std::size_t class_count)
      : ctx_(ctx), texts_(name_texts(ctx)), built_(class_count) {}

  // Lays out class c unless that is done already; depth counts the nested calls. If classes 0 and
  // 1 derive from each other, build(0, 0) recurses until the call at depth 64 lays out class 0 as
  // a root. Class 1, at depth 63, then builds on it, and the shallower calls return at the check
  // after the recursion.
  void build(std::uint32_t c, std::uint32_t depth) {
    if (built_[c]) return;
    const swf::AbcInstance& instance = ctx_.abc.instances[c];
    ClassLayout layout;
    std::uint32_t inherited = 0;
    bool inherits = false;
    const std::optional<std::uint32_t> super = class_by_multiname(ctx_, instance.super_name);
    if (super && depth <= kMaxSuperDepth && *super != c) {
      build(*super, depth + 1);
      if (built_[c]) return;  // laid out deeper in a superclass cycle; that layout stays
      layout.super_is_abc = 1;
      layout.super_index = *super;
      if (const auto& base = built_[*super]) {
        inherits = true;
        layout.instance = base->instance;
        inherited = static_cast<std::uint32_t>(layout.instance.slot_kinds.size());
        layout.native_base = base->native_base;
        const auto own_ns = protected_namespace(ctx_, instance);
        const auto base_ns = protected_namespace(ctx_, ctx_.abc.instances[*super]);
        // Must come before add_traits: an override declared under the class's own protected
        // namespace finds the inherited method only if that is already listed there.
        if (own_ns && base_ns) reenter_protected(layout.instance, *base_ns, *own_ns);
      }
    }
    if (!inherits) layout.native_base = native_base_by_name(ctx_, instance);
    add_traits(ctx_, layout.instance, instance.traits, inherited, c);
    // Reordering is limited to a class without inherited slots, since those must keep the
    // superclass's numbers. Subclasses laid out later copy the new order.
    if (inherited == 0) {
      if (auto keys = ctx_.multiname_keys(instance.name); keys && keys->name < texts_.size())
        apply_monster_order(layout.instance, texts_[keys->name], texts_);
    }
    add_traits(ctx_, layout.static_side, ctx_.abc.classes[c].traits, 0, c);
    layout.is_interface = (instance.flags & swf::instance_flag::interface) ? 1 : 0;
    built_[c] = std::move(layout);
  }

  // Needs every class built, since each optional is dereferenced, and leaves built_ moved from, so
  // it can be called only once.
  std::vector<ClassLayout> finish() {
    std::vector<ClassLayout> layouts;
    layouts.reserve(built_.size());
    for (auto& l : built_) layouts.push_back(std::move(*l));
    // Each class is passed at most once per walk, so a superclass cycle ends.
    std::vector<std::uint32_t> passed(layouts.size(), 0xFFFFFFFF);
    // Class j is added to every superclass on its way up. If 2 derives from 1 and 1 from 0, class
    // 0 gets {1, 2} and class 1 gets {2}; the lists are ascending because j rises. Stamping
    // `passed` with j spares clearing it between walks.
    for (std::uint32_t j = 0; j < layouts.size(); ++j) {
      passed[j] = j;
      const ClassLayout* at = &layouts[j];
      while (at->super_is_abc && at->super_index < layouts.size() && passed[at->super_index] != j) {
        passed[at->super_index] = j;
        ClassLayout& up = layouts[at->super_index];
        up.descendants.push_back(j);
        at = &up;
      }
    }
    return layouts;
  }

 private:
  const TranslationContext& ctx_;
  std::vector<std::string> texts_;
  std::vector<std::optional<ClassLayout>> built_;
};

}  // namespace

// insert_method relies on this to recognise one method listed under several namespaces, so a field
// added to LayoutEntry that tells entries apart belongs here as well.
bool same_payload(const LayoutEntry& a, const LayoutEntry& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case EntryKind::Slot:
      return a.type_is_class == b.type_is_class && a.type_class == b.type_class && a.slot == b.slot &&
             a.is_const == b.is_const && a.builtin == b.builtin;
    case EntryKind::Method:
      return a.method == b.method && a.declaring_class == b.declaring_class;
    case EntryKind::Accessor:
      return a.has_getter == b.has_getter && a.getter == b.getter && a.has_setter == b.has_setter &&
             a.setter == b.setter;
    case EntryKind::ClassSlot:
      return a.slot == b.slot;
  }
  return false;
}

// The pointer leads into the side's own list and is good only until that list is changed.
const LayoutEntry* find_trait_entry(const LayoutSide& side, std::uint32_t name, std::uint32_t namespace_id) {
  const auto it = side.entries.find(name);
  if (it == side.entries.end()) return nullptr;
  for (const LayoutEntry& e : it->second) {
    if (e.namespace_id == namespace_id) return &e;
  }
  return nullptr;
}

std::vector<std::string> name_texts(const TranslationContext& ctx) {
  std::vector<std::string> texts(ctx.string_table.size());
  for (const auto& [bytes, id] : ctx.string_table) {
    if (id < texts.size()) texts[id] = abi::utf8_with_replacements(bytes);
  }
  return texts;
}

std::vector<ClassLayout> build_class_layouts(const TranslationContext& ctx) {
  // A class needs both its instance and its class record, so an unpaired tail of the longer list
  // gets no layout.
  const std::size_t count = std::min(ctx.abc.instances.size(), ctx.abc.classes.size());
  LayoutBuilder builder(ctx, count);
  for (std::uint32_t c = 0; c < count; ++c) builder.build(c, 0);
  return builder.finish();
}

std::uint64_t side_layout_hash(const LayoutSide& side, std::span<const std::string> texts) {
  // The map has no fixed order, so the entry hashes are added up: the sum, which may wrap, is the
  // same in any order. Methods and accessors add nothing. A slot listed under two namespaces is
  // added once for each.
  std::uint64_t sum = 0;
  for (const auto& [name, list] : side.entries) {
    const std::string_view text = name < texts.size() ? std::string_view(texts[name]) : std::string_view{};
    for (const LayoutEntry& e : list) {
      if (e.kind == EntryKind::Slot) sum += abi::hash_slot(text, e.slot, e.builtin, e.is_const);
      // The entry leaves builtin and is_const at 0, so the kind 0 and const 1 of a class slot are
      // passed explicitly.
      if (e.kind == EntryKind::ClassSlot) sum += abi::hash_slot(text, e.slot, 0, 1);
    }
  }
  return abi::layout_hash(side.slot_kinds, sum);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> layout_hash_pairs(const TranslationContext& ctx,
                                                                       std::span<const ClassLayout> layouts) {
  const std::vector<std::string> texts = name_texts(ctx);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  pairs.reserve(layouts.size());
  for (const ClassLayout& l : layouts) {
    // Native bases are inherited along with the layout, so a subclass of an Other class gets 0
    // here too. Pairs are in class index order.
    const std::uint64_t instance = l.native_base == NativeBase::Other ? 0 : side_layout_hash(l.instance, texts);
    pairs.emplace_back(instance, side_layout_hash(l.static_side, texts));
  }
  return pairs;
}

}  // namespace orv::codegen
