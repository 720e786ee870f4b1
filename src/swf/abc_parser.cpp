
/*
 * Turns the bytes of an ABC block into an AbcFile, or into an error text that names the record
 * where reading stopped. parse_abc copies the bytes into the result and runs one Parser, whose
 * stages read the sections strictly in file order, since no section carries an offset. Each stage
 * reads through a sticky reader, checks for a fault, bounds each count before resizing, then
 * checks indices against the tables it has so far. That makes the stage order matter: traits need
 * the methods, metadata and class count read before them. The first failure ends the run and the
 * partly filled AbcFile is dropped.
 */
#include "swf/abc_file.h"
#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {
namespace {

// Names the record being read, formatted only when an error needs it.
struct Where {
  // Deliberately not explicit, so a plain literal such as "int pool" can be passed wherever a
  // Where is expected.
  Where(const char* k) : kind(k), has_index(false) {}
  // The owner is kept as a bare pointer, so it must outlive this object; traits() points it at its
  // caller's local.
  Where(const char* k, std::size_t i, const Where* o = nullptr) : kind(k), index(i), owner(o) {}
  const char* kind;
  std::size_t index = 0;
  const Where* owner = nullptr;
  bool has_index = true;
};

// Recurses through the owners so the outermost record comes first: trait 0 owned by instance 2
// gives "instance 2 trait 0".
std::string text(const Where& w) {
  std::string prefix = w.owner ? text(*w.owner) + " " : std::string();
  return w.has_index ? concat(prefix, w.kind, " ", w.index) : prefix + w.kind;
}

// A stored pool count is one more than the entries that follow, because index 0 has no entry. A
// count of 5 means 4 entries with indices 1 to 4, kept at positions 0 to 3; counts 0 and 1 both
// mean an empty pool. Without the test for 0 the subtraction would wrap to 4294967295.
std::size_t pool_entries(std::uint32_t count) { return count == 0 ? 0 : count - 1; }

// Takes the raw byte so that it can be tested before it is stored as a ConstantKind. This must
// come before constant_ok, whose default case accepts whatever kind it does not list.
bool valid_constant_kind(std::uint8_t k) {
  switch (static_cast<ConstantKind>(k)) {
    case ConstantKind::Undefined:
    case ConstantKind::Utf8:
    case ConstantKind::Int:
    case ConstantKind::UInt:
    case ConstantKind::PrivateNs:
    case ConstantKind::Double:
    case ConstantKind::Namespace:
    case ConstantKind::False:
    case ConstantKind::True:
    case ConstantKind::Null:
    case ConstantKind::PackageNamespace:
    case ConstantKind::PackageInternalNs:
    case ConstantKind::ProtectedNamespace:
    case ConstantKind::ExplicitNamespace:
    case ConstantKind::StaticProtectedNs: return true;
  }
  return false;
}

bool valid_namespace_kind(std::uint8_t k) {
  switch (static_cast<NamespaceKind>(k)) {
    case NamespaceKind::Namespace:
    case NamespaceKind::PackageNamespace:
    case NamespaceKind::PackageInternalNs:
    case NamespaceKind::ProtectedNamespace:
    case NamespaceKind::ExplicitNamespace:
    case NamespaceKind::StaticProtectedNs:
    case NamespaceKind::PrivateNs: return true;
  }
  return false;
}

// Marks a method with no body. It cannot clash with a real body index, because counts come from
// u30 and stay below 2^30.
constexpr std::uint32_t no_body = 0xFFFFFFFF;

// Good for one run only: run() moves the error out, and the reader is not rewound. The AbcFile,
// the bytes and the method-to-body table are borrowed and must outlive the parser.
class Parser {
 public:
  Parser(AbcFile& abc, std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& body_of_method)
      : abc_(abc), r_(bytes), body_of_method_(body_of_method) {}

  // The || chain stops at the first stage that fails, and each stage returning false has already
  // set error_ through fail().
  std::expected<void, std::string> run() {
    if (!header() || !constant_pool() || !methods() || !metadata() || !classes() || !scripts() || !bodies())
      return std::unexpected(std::move(error_));
    return {};
  }

 private:
  // Records a failure; always returns false so callers can `return fail(...)`.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // After reading record `what`: turns a reader fault into an error naming the record.
  bool read_ok(const Where& what) {
    // The reader keeps its first fault and yields 0 from then on, so one call after a group of
    // reads covers the whole group. Call it before judging the values, or a 0 caused by truncation
    // would be reported as a bad index.
    switch (r_.fault()) {
      case ReadFault::none: return true;
      case ReadFault::bad_u30: return fail(concat(text(what), ": number out of u30 range"));
      default: return fail(concat(text(what), ": truncated"));
    }
  }

  // A count of entries that take at least `min_size` bytes each must fit in what is left.
  bool count_ok(std::uint32_t count, std::size_t min_size, const Where& what) {
    // Reports a fault in reading the count itself first; the count would otherwise be 0 and pass.
    if (!read_ok(what)) return false;
    // Bounds the resize that follows by the input's real size, so a huge count in a short input
    // allocates nothing. Dividing avoids the overflow that count * min_size could have: with 20
    // bytes left and 8 per entry, 20 / 8 = 2, so a count of 3 is refused. min_size must not be 0.
    if (count > r_.remaining() / min_size)
      return fail(concat(text(what), ": truncated: count ", count, " exceeds the remaining ", r_.remaining(), " bytes"));
    return true;
  }

  // Pool index check: 1..entries, or 0 when allowed.
  bool index_ok(std::uint32_t index, std::size_t entries, bool zero_ok, std::string_view pool, const Where& what) {
    // Pool indices start at 1, hence <= here: in a pool of 4 entries index 4 passes and 5 fails.
    // The entry for index i sits at position i - 1 of its vector.
    if (index == 0 ? zero_ok : index <= entries) return true;
    if (index == 0) return fail(concat(text(what), ": ", pool, " index 0 not allowed"));
    return fail(concat(text(what), ": ", pool, " index ", index, " out of range (pool has ", entries, " entries)"));
  }
  // Array index check (methods, classes, metadata): 0..count-1.
  bool array_index_ok(std::uint32_t index, std::size_t count, std::string_view array, const Where& what) {
    if (index < count) return true;
    return fail(concat(text(what), ": ", array, " index ", index, " out of range (", count, " entries)"));
  }

  // Index 0 always passes here, so a string index that passed may still have no entry behind it.
  bool string_ok(std::uint32_t i, const Where& what) {
    return index_ok(i, abc_.strings.size(), true, "string", what);
  }
  // Pass zero_ok as false where the record must name something, such as a trait or an instance.
  bool multiname_ok(std::uint32_t i, const Where& what, bool zero_ok = true) {
    return index_ok(i, abc_.multinames.size(), zero_ok, "multiname", what);
  }
  bool method_ok(std::uint32_t i, const Where& what) {
    return array_index_ok(i, abc_.methods.size(), "method", what);
  }

  bool constant_ok(const AbcConstant& c, const Where& what) {
    switch (c.kind) {
      case ConstantKind::Int: return index_ok(c.index, abc_.ints.size(), false, "int", what);
      case ConstantKind::UInt: return index_ok(c.index, abc_.uints.size(), false, "uint", what);
      case ConstantKind::Double: return index_ok(c.index, abc_.doubles.size(), false, "double", what);
      // Unlike the numeric and namespace kinds, a string constant may have index 0.
      case ConstantKind::Utf8: return index_ok(c.index, abc_.strings.size(), true, "string", what);
      case ConstantKind::Namespace:
      case ConstantKind::PackageNamespace:
      case ConstantKind::PackageInternalNs:
      case ConstantKind::ProtectedNamespace:
      case ConstantKind::ExplicitNamespace:
      case ConstantKind::StaticProtectedNs:
      case ConstantKind::PrivateNs: return index_ok(c.index, abc_.namespaces.size(), false, "namespace", what);
      default: return true;  // true, false, null, undefined carry no pool entry
    }
  }

  bool header() {
    abc_.minor_version = r_.u16();
    abc_.major_version = r_.u16();
    return read_ok("version");
  }

  // Pools are read from the simplest to those that refer to others: namespaces need strings, sets
  // need namespaces, and multinames need all three. Each min_size is the shortest possible entry,
  // such as 1 for a number that fits one byte.
  bool constant_pool() {
    std::uint32_t n = r_.u30();
    if (!count_ok(pool_entries(n), 1, "int pool")) return false;
    abc_.ints.resize(pool_entries(n));
    // Needs no check per entry: after a fault the remaining reads give 0 and the loop still ends,
    // then read_ok rejects the pool.
    for (auto& v : abc_.ints) v = r_.var_s32();
    if (!read_ok("int pool")) return false;

    n = r_.u30();
    if (!count_ok(pool_entries(n), 1, "uint pool")) return false;
    abc_.uints.resize(pool_entries(n));
    for (auto& v : abc_.uints) v = r_.var_u32();
    if (!read_ok("uint pool")) return false;

    n = r_.u30();
    // Doubles have a fixed width of 8 bytes, so once this passes the loop below cannot run out of
    // data.
    if (!count_ok(pool_entries(n), 8, "double pool")) return false;
    abc_.doubles.resize(pool_entries(n));
    for (auto& v : abc_.doubles) v = r_.d64();
    if (!read_ok("double pool")) return false;

    n = r_.u30();
    if (!count_ok(pool_entries(n), 1, "string pool")) return false;
    abc_.strings.resize(pool_entries(n));
    for (std::size_t i = 0; i < abc_.strings.size(); ++i) {
      std::uint32_t len = r_.u30();
      auto b = r_.bytes(len);
      // Checked for each string so that the error can name it; i + 1 turns the vector position
      // into the pool index. The reader has a fault here, so read_ok returns false.
      if (!r_.ok()) return read_ok(Where{"string", i + 1});
      abc_.strings[i] = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    }

    n = r_.u30();
    if (!count_ok(pool_entries(n), 2, "namespace pool")) return false;
    abc_.namespaces.resize(pool_entries(n));
    for (std::size_t i = 0; i < abc_.namespaces.size(); ++i) {
      std::uint8_t kind = r_.u8();
      std::uint32_t name = r_.u30();
      Where what{"namespace", i + 1};
      if (!read_ok(what)) return false;
      // The kind is tested as a byte, before the cast below stores it as a NamespaceKind.
      if (!valid_namespace_kind(kind)) return fail(concat(text(what), ": bad namespace kind 0x", hex_byte(kind)));
      if (!string_ok(name, what)) return false;
      abc_.namespaces[i] = {static_cast<NamespaceKind>(kind), name};
    }

    n = r_.u30();
    if (!count_ok(pool_entries(n), 1, "namespace set pool")) return false;
    abc_.ns_sets.resize(pool_entries(n));
    for (std::size_t i = 0; i < abc_.ns_sets.size(); ++i) {
      Where what{"namespace set", i + 1};
      std::uint32_t count = r_.u30();
      if (!count_ok(count, 1, what)) return false;
      auto& set = abc_.ns_sets[i];
      set.resize(count);
      for (auto& ns : set) ns = r_.u30();
      if (!read_ok(what)) return false;
      // A second pass, because the indices mean something only once the whole set is known to have
      // been read without a fault.
      for (auto ns : set)
        if (!index_ok(ns, abc_.namespaces.size(), false, "namespace", what)) return false;
    }

    n = r_.u30();
    if (!count_ok(pool_entries(n), 1, "multiname pool")) return false;
    abc_.multinames.resize(pool_entries(n));
    for (std::size_t i = 0; i < abc_.multinames.size(); ++i)
      if (!multiname(abc_.multinames[i], Where{"multiname", i + 1})) return false;
    // TypeName refers to other multinames, possibly later ones.
    for (std::size_t i = 0; i < abc_.multinames.size(); ++i) {
      const auto& m = abc_.multinames[i];
      if (m.kind != MultinameKind::TypeName) continue;
      Where what{"multiname", i + 1};
      if (!multiname_ok(m.base, what, false)) return false;
      for (auto p : m.params)
        if (!multiname_ok(p, what, false)) return false;
    }
    return true;
  }

  // A record carries no length, so each case must read exactly the fields of its kind, in file
  // order. An unknown kind cannot be skipped and fails the parse.
  bool multiname(AbcMultiname& m, const Where& what) {
    std::uint8_t kind = r_.u8();
    if (!read_ok(what)) return false;
    // The cast comes before any validation; a value matching no case falls out of the switch to
    // the error at the end.
    m.kind = static_cast<MultinameKind>(kind);
    switch (m.kind) {
      case MultinameKind::QName:
      case MultinameKind::QNameA:
        m.ns = r_.u30();
        m.name = r_.u30();
        // The && order matters: read_ok goes first, so a truncated record is reported as such.
        // Both indices may be 0 here, whereas a namespace set index below may not.
        return read_ok(what) && index_ok(m.ns, abc_.namespaces.size(), true, "namespace", what) &&
               string_ok(m.name, what);
      case MultinameKind::RTQName:
      case MultinameKind::RTQNameA:
        m.name = r_.u30();
        return read_ok(what) && string_ok(m.name, what);
      case MultinameKind::RTQNameL:
      // These kinds have no fields after the kind byte, so the next byte already belongs to the
      // next multiname.
      case MultinameKind::RTQNameLA: return true;
      case MultinameKind::Multiname:
      case MultinameKind::MultinameA:
        m.name = r_.u30();
        m.ns_set = r_.u30();
        return read_ok(what) && string_ok(m.name, what) &&
               index_ok(m.ns_set, abc_.ns_sets.size(), false, "namespace set", what);
      case MultinameKind::MultinameL:
      case MultinameKind::MultinameLA:
        m.ns_set = r_.u30();
        return read_ok(what) && index_ok(m.ns_set, abc_.ns_sets.size(), false, "namespace set", what);
      case MultinameKind::TypeName: {
        m.base = r_.u30();
        std::uint32_t count = r_.u30();
        if (!count_ok(count, 1, what)) return false;
        m.params.resize(count);
        for (auto& p : m.params) p = r_.u30();
        return read_ok(what);
      }
    }
    return fail(concat(text(what), ": bad multiname kind 0x", hex_byte(kind)));
  }

  bool methods() {
    std::uint32_t n = r_.u30();
    // The shortest method takes 4 bytes: parameter count, return type, name and flags.
    if (!count_ok(n, 4, "method count")) return false;
    abc_.methods.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Where what{"method", i};
      AbcMethod& m = abc_.methods[i];
      std::uint32_t params = r_.u30();
      m.return_type = r_.u30();
      // Two numbers have been read by now, and the read_ok inside count_ok covers both.
      if (!count_ok(params, 1, what) || !multiname_ok(m.return_type, what)) return false;
      m.param_types.resize(params);
      for (auto& t : m.param_types) t = r_.u30();
      m.name = r_.u30();
      m.flags = r_.u8();
      if (!read_ok(what)) return false;
      for (auto t : m.param_types)
        if (!multiname_ok(t, what)) return false;
      if (!string_ok(m.name, what)) return false;
      if (m.flags & method_flag::has_optional) {
        std::uint32_t count = r_.u30();
        // Each optional value takes at least 2 bytes, its index and then its kind.
        if (!count_ok(count, 2, what)) return false;
        if (count > params) return fail(concat(text(what), ": ", count, " optional values for ", params, " parameters"));
        m.optional.resize(count);
        for (auto& o : m.optional) {
          o.index = r_.u30();
          std::uint8_t kind = r_.u8();
          if (!read_ok(what)) return false;
          if (!valid_constant_kind(kind)) return fail(concat(text(what), ": bad constant kind 0x", hex_byte(kind)));
          o.kind = static_cast<ConstantKind>(kind);
          if (!constant_ok(o, what)) return false;
        }
      }
      if (m.flags & method_flag::has_param_names) {
        // The names have no count of their own; there is one for each parameter. The bound is
        // tested again because bytes have been consumed since params was first checked.
        if (!count_ok(params, 1, what)) return false;
        m.param_names.resize(params);
        for (auto& p : m.param_names) p = r_.u30();
        if (!read_ok(what)) return false;
        for (auto p : m.param_names)
          if (!string_ok(p, what)) return false;
      }
    }
    return true;
  }

  bool metadata() {
    std::uint32_t n = r_.u30();
    if (!count_ok(n, 2, "metadata count")) return false;
    abc_.metadata.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Where what{"metadata", i};
      AbcMetadata& md = abc_.metadata[i];
      md.name = r_.u30();
      std::uint32_t items = r_.u30();
      if (!count_ok(items, 2, what) || !string_ok(md.name, what)) return false;
      md.items.resize(items);
      // All keys come before all values, so two items are stored as key 0, key 1, value 0, value
      // 1. Merging the two loops would mix them up.
      for (auto& it : md.items) it.key = r_.u30();
      for (auto& it : md.items) it.value = r_.u30();
      if (!read_ok(what)) return false;
      for (auto& it : md.items)
        if (!string_ok(it.key, what) || !string_ok(it.value, what)) return false;
    }
    return true;
  }

  // Shared by instances, classes, scripts and method bodies, whose records all end with a trait
  // list. It relies on methods, metadata and class_count_ being set already.
  bool traits(std::vector<AbcTrait>& out, const Where& owner) {
    std::uint32_t n = r_.u30();
    if (!count_ok(n, 3, owner)) return false;
    out.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      AbcTrait& t = out[i];
      Where what{"trait", i, &owner};
      t.name = r_.u30();
      std::uint8_t kind_byte = r_.u8();
      if (!read_ok(what) || !multiname_ok(t.name, what, false)) return false;
      // One byte holds two fields: 0x46 gives attributes 4 from the high half and kind 6 from the
      // low half.
      t.attributes = kind_byte >> 4;
      std::uint8_t kind = kind_byte & 0x0F;
      // Relies on Const being the highest TraitKind value.
      if (kind > static_cast<std::uint8_t>(TraitKind::Const))
        return fail(concat(text(what), ": bad trait kind ", kind));
      t.kind = static_cast<TraitKind>(kind);
      t.id = r_.u30();
      t.index = r_.u30();
      switch (t.kind) {
        case TraitKind::Slot:
        case TraitKind::Const: {
          t.value.index = r_.u30();
          // The kind byte is present only when the index is not 0. Reading it regardless would
          // shift everything after it by one byte.
          if (t.value.index != 0) {
            std::uint8_t vk = r_.u8();
            if (!read_ok(what)) return false;
            if (!valid_constant_kind(vk)) return fail(concat(text(what), ": bad constant kind 0x", hex_byte(vk)));
            t.value.kind = static_cast<ConstantKind>(vk);
          }
          // For these kinds t.index is a multiname and may be 0, while the default case below
          // treats the same field as a method index.
          if (!read_ok(what) || !multiname_ok(t.index, what)) return false;
          if (t.value.index != 0 && !constant_ok(t.value, what)) return false;
          break;
        }
        case TraitKind::Class:
          // Compares with class_count_ because abc_.classes is still empty while the instance
          // traits are being read.
          if (!read_ok(what) || !array_index_ok(t.index, class_count_, "class", what)) return false;
          break;
        default:
          if (!read_ok(what) || !method_ok(t.index, what)) return false;
          break;
      }
      if (t.attributes & trait_attr::metadata) {
        std::uint32_t count = r_.u30();
        if (!count_ok(count, 1, what)) return false;
        t.metadata.resize(count);
        for (auto& m : t.metadata) m = r_.u30();
        if (!read_ok(what)) return false;
        for (auto m : t.metadata)
          if (!array_index_ok(m, abc_.metadata.size(), "metadata", what)) return false;
      }
    }
    return true;
  }

  bool classes() {
    std::uint32_t n = r_.u30();
    // An instance and its class take at least 8 bytes together.
    if (!count_ok(n, 8, "class count")) return false;
    // Must be set before the first traits() call below, or every class trait of an instance would
    // be out of range.
    class_count_ = n;
    abc_.instances.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Where what{"instance", i};
      AbcInstance& in = abc_.instances[i];
      in.name = r_.u30();
      in.super_name = r_.u30();
      in.flags = r_.u8();
      // The field exists in the data only when the flag is set, so both the read and the later
      // check depend on it.
      if (in.flags & instance_flag::protected_ns) in.protected_ns = r_.u30();
      // The instance's own name is required, but super_name may be 0.
      if (!read_ok(what) || !multiname_ok(in.name, what, false) || !multiname_ok(in.super_name, what)) return false;
      if ((in.flags & instance_flag::protected_ns) &&
          !index_ok(in.protected_ns, abc_.namespaces.size(), false, "namespace", what))
        return false;
      std::uint32_t count = r_.u30();
      if (!count_ok(count, 1, what)) return false;
      in.interfaces.resize(count);
      for (auto& x : in.interfaces) x = r_.u30();
      in.iinit = r_.u30();
      if (!read_ok(what)) return false;
      for (auto x : in.interfaces)
        if (!multiname_ok(x, what, false)) return false;
      if (!method_ok(in.iinit, what) || !traits(in.traits, what)) return false;
    }
    // The classes follow as a second run after all the instances, with no count of their own:
    // class i belongs to instance i.
    abc_.classes.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Where what{"class", i};
      AbcClass& c = abc_.classes[i];
      c.cinit = r_.u30();
      if (!read_ok(what) || !method_ok(c.cinit, what) || !traits(c.traits, what)) return false;
    }
    return true;
  }

  bool scripts() {
    std::uint32_t n = r_.u30();
    if (!count_ok(n, 2, "script count")) return false;
    abc_.scripts.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Where what{"script", i};
      AbcScript& s = abc_.scripts[i];
      s.init = r_.u30();
      if (!read_ok(what) || !method_ok(s.init, what) || !traits(s.traits, what)) return false;
    }
    return true;
  }

  bool bodies() {
    std::uint32_t n = r_.u30();
    // The shortest body takes 8 bytes: six numbers up to the code length, no code, then an
    // exception count and a trait count.
    if (!count_ok(n, 8, "method body count")) return false;
    abc_.bodies.resize(n);
    auto& body_of = body_of_method_;
    // Sized by the methods, with one slot each, so a method index that passed method_ok can be
    // used directly below.
    body_of.assign(abc_.methods.size(), no_body);
    for (std::uint32_t i = 0; i < n; ++i) {
      Where what{"method body", i};
      AbcMethodBody& b = abc_.bodies[i];
      b.method = r_.u30();
      b.max_stack = r_.u30();
      b.local_count = r_.u30();
      b.init_scope_depth = r_.u30();
      b.max_scope_depth = r_.u30();
      std::uint32_t code_length = r_.u30();
      if (!count_ok(code_length, 1, what) || !method_ok(b.method, what)) return false;
      // A method may have at most one body. The lookup is in range only because method_ok ran just
      // above.
      if (body_of[b.method] != no_body) return fail(concat(text(what), ": method ", b.method, " already has a body"));
      body_of[b.method] = i;
      // Cannot fail, since count_ok has just shown that code_length bytes are left.
      b.code = r_.bytes(code_length);
      std::uint32_t count = r_.u30();
      // An exception entry is five numbers of at least one byte each.
      if (!count_ok(count, 5, what)) return false;
      b.exceptions.resize(count);
      for (auto& e : b.exceptions) {
        e.from = r_.u30();
        e.to = r_.u30();
        e.target = r_.u30();
        e.exc_type = r_.u30();
        e.var_name = r_.u30();
        // Both multinames may be 0. The check runs for each entry, so a truncated list stops at
        // the first bad one.
        if (!read_ok(what) || !multiname_ok(e.exc_type, what) || !multiname_ok(e.var_name, what)) return false;
      }
      if (!traits(b.traits, what)) return false;
    }
    return true;
  }

  AbcFile& abc_;
  ByteReader r_;
  // Indexed by method, giving the position of its body in abc_.bodies or no_body.
  std::vector<std::uint32_t>& body_of_method_;
  std::string error_;
  // Stays 0 until classes() has read the count.
  std::uint32_t class_count_ = 0;
};

}  // namespace

std::expected<AbcFile, std::string> parse_abc(std::span<const std::uint8_t> bytes) {
  AbcFile abc;
  // The copy must be complete before the parser is built, because the reader takes a span of it.
  // Spans the reader hands out, such as a body's code, then point into the result's own bytes and
  // not into the caller's buffer.
  abc.bytes_.assign(bytes.begin(), bytes.end());
  Parser parser(abc, abc.bytes_, abc.body_of_method_);
  if (auto r = parser.run(); !r) return std::unexpected(std::move(r.error()));
  return abc;
}

}  // namespace orv::swf
