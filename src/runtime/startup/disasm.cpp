/*
 * Parses an ABC block and writes a readable bytecode listing of the methods whose names match a
 * pattern. disasm_block walks the classes and passes each trait to disasm_trait, which filters it,
 * decodes its body and hands the finished text to the caller's writer. listing_text formats one
 * instruction, choosing by operand class how to look up its names and constants. Pool lookups that
 * find nothing produce placeholder text instead of stopping the listing.
 */
#include "runtime/startup/disasm.h"

#include <charconv>
#include <cmath>

#include "abi/utf8.h"
#include "runtime/object/number_conv.h"
#include "swf/decoder.h"
#include "swf/text.h"

namespace orv::startup {
namespace {

using swf::InstructionKind;
using swf::concat;

// How the first operand is to be read: as a multiname, as an index into one of the constant pools,
// or left to the decoder's own text form. name_and_count has a second operand, the argument count.
enum class Operand : std::uint8_t { generic, name, name_and_count, int_const, uint_const, double_const, string_const };

// An instruction kind not named here falls to generic and prints its raw operands, so a new kind
// that carries a name must be added to get that name resolved.
Operand operand_of(InstructionKind kind) {
  switch (kind) {
    case InstructionKind::CallProperty:
    case InstructionKind::CallPropLex:
    case InstructionKind::CallPropVoid:
    case InstructionKind::CallSuper:
    case InstructionKind::CallSuperVoid:
    case InstructionKind::ConstructProp:
      return Operand::name_and_count;
    case InstructionKind::AsType:
    case InstructionKind::Coerce:
    case InstructionKind::DeleteProperty:
    case InstructionKind::FindProperty:
    case InstructionKind::FindPropStrict:
    case InstructionKind::GetDescendants:
    case InstructionKind::GetLex:
    case InstructionKind::GetProperty:
    case InstructionKind::GetSuper:
    case InstructionKind::InitProperty:
    case InstructionKind::IsType:
    case InstructionKind::SetProperty:
    case InstructionKind::SetSuper:
      return Operand::name;
    case InstructionKind::PushInt: return Operand::int_const;
    case InstructionKind::PushUint: return Operand::uint_const;
    case InstructionKind::PushDouble: return Operand::double_const;
    case InstructionKind::PushString: return Operand::string_const;
    default: return Operand::generic;
  }
}

bool is_listed(swf::TraitKind kind) {
  return kind == swf::TraitKind::Method || kind == swf::TraitKind::Getter || kind == swf::TraitKind::Setter ||
         kind == swf::TraitKind::Function;
}

// Right-aligns the offset in five columns: 42 gets three leading spaces, while 123456 is kept
// whole and widens its line.
std::string offset_field(std::uint32_t offset) {
  std::string digits = concat(offset);
  return digits.size() < 5 ? std::string(5 - digits.size(), ' ') + digits : digits;
}

}  // namespace

std::string pool_string(const swf::AbcFile& abc, std::uint32_t index) {
  const std::string_view* s = abc.string_at(index);
  return s ? abi::utf8_with_replacements(*s) : std::string();
}

std::string multiname_text(const swf::AbcFile& abc, std::uint32_t index) {
  const swf::AbcMultiname* m = abc.multiname_at(index);
  if (!m) return "*";
  // These kinds carry a name index of their own, even where the namespace is supplied at run time.
  // The others need the generic form.
  switch (m->kind) {
    case swf::MultinameKind::QName:
    case swf::MultinameKind::QNameA:
    case swf::MultinameKind::RTQName:
    case swf::MultinameKind::RTQNameA:
    case swf::MultinameKind::Multiname:
    case swf::MultinameKind::MultinameA:
      return pool_string(abc, m->name);
    default:
      return swf::multiname_generic_text(abc, index);
  }
}

std::string double_text(double d) { return object::plain_number_text(d); }

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Decoding moves `i` past the character, so the `continue` in each case below goes straight on
    // to the next one.
    const char32_t cp = abi::decode_utf8_at(text, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      char hex[8];
      auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(cp), 16);
      out += "\\u{";
      out.append(hex, end);
      out += '}';
    } else {
      abi::append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string listing_text(const swf::AbcFile& abc, const swf::Instruction& insn) {
  const std::string_view name = swf::instruction_kind_name(insn.kind);
  switch (operand_of(insn.kind)) {
    case Operand::name_and_count:
      return concat(name, ' ', multiname_text(abc, insn.u(0)), " (", insn.u(1), ')');
    case Operand::name:
      return concat(name, ' ', multiname_text(abc, insn.u(0)));
    case Operand::int_const: {
      const std::int32_t* v = abc.int_at(insn.u(0));
      // An index that finds no constant prints 0, as the unsigned case does; the double case
      // prints NaN.
      return concat(name, ' ', v ? *v : 0);
    }
    case Operand::uint_const: {
      const std::uint32_t* v = abc.uint_at(insn.u(0));
      return concat(name, ' ', v ? *v : 0u);
    }
    case Operand::double_const: {
      const double* v = abc.double_at(insn.u(0));
      return concat(name, ' ', v ? double_text(*v) : std::string("NaN"));
    }
    case Operand::string_const:
      return concat(name, ' ', quoted_text(pool_string(abc, insn.u(0))));
    case Operand::generic:
      break;
  }
  return swf::instruction_text(insn);
}

void disasm_trait(const DisasmContext& context, std::string_view prefix, const swf::AbcTrait& trait) {
  if (!is_listed(trait.kind)) return;
  const std::string qualified = concat(prefix, "::", multiname_text(context.abc, trait.name));
  // A plain, case-sensitive substring test on the whole qualified name, so a pattern may match the
  // class, the method or the "::" between them. An empty pattern matches everything.
  if (qualified.find(context.pattern) == std::string::npos) return;
  const swf::AbcMethodBody* body = context.abc.method_body(trait.index);
  if (!body) return;
  std::string out = concat("\n== ", qualified, " (method ", trait.index, ")\n");
  swf::InstructionDecoder decoder(body->code);
  while (!decoder.done()) {
    auto insn = decoder.next();
    // An instruction that cannot be decoded ends this method's listing, and the lines before it
    // are still written.
    if (!insn) break;
    out += concat("  ", offset_field(insn->offset), "  ", listing_text(context.abc, *insn), '\n');
  }
  // The method goes out in one call, heading included, so the writer receives whole methods.
  context.write(out);
}

std::expected<void, std::string> disasm_block(std::span<const std::uint8_t> bytes, std::string_view pattern,
                                              const std::function<void(std::string_view)>& write) {
  auto abc = swf::parse_abc(bytes);
  if (!abc) return std::unexpected("ABC parse error: " + abc.error());
  // The context refers to the parsed ABC without owning it, so it must not outlive `abc`.
  const DisasmContext context{*abc, pattern, write};
  // Instance i and class i describe the same class, so only indexes present in both lists are
  // visited.
  const std::size_t classes = std::min(abc->instances.size(), abc->classes.size());
  for (std::size_t i = 0; i < classes; ++i) {
    const swf::AbcInstance& instance = abc->instances[i];
    const std::string name = multiname_text(*abc, instance.name);
    for (const swf::AbcTrait& t : instance.traits) disasm_trait(context, name, t);
    const std::string statics = name + "$";
    for (const swf::AbcTrait& t : abc->classes[i].traits) disasm_trait(context, statics, t);
    // The instance initializer is a method index, not a trait, so a method trait is made up for it
    // under the class's name. It then passes the same filter and is listed as, for example,
    // Tower::Tower.
    if (abc->method_body(instance.iinit)) {
      swf::AbcTrait init;
      init.name = instance.name;
      init.kind = swf::TraitKind::Method;
      init.index = instance.iinit;
      disasm_trait(context, name, init);
    }
  }
  return {};
}

}  // namespace orv::startup
