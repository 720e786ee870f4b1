
/*
 * Renders decoded instructions and multinames as plain text: a kind name followed by raw numbers
 * separated by blanks. Pool indices are printed as they are and not resolved to strings, so the
 * output shows the encoding rather than the meaning.
 */
#include "swf/abc_file.h"
#include "swf/instruction.h"
#include "swf/text.h"

namespace orv::swf {

std::string instruction_text(const Instruction& insn) {
  std::string out(instruction_kind_name(insn.kind));
  // The case offsets are not in operands, so the generic loop below would miss them. With default
  // 10, n = 1 and cases 20 and 30 the text is "LookupSwitch 10 1 20 30".
  if (insn.kind == InstructionKind::LookupSwitch) {
    out += concat(' ', insn.operands[0], ' ', insn.operands[1]);
    for (std::uint32_t i = 0; i < insn.case_count(); ++i) out += concat(' ', insn.case_offset(i));
    return out;
  }
  // Operands print as signed numbers, so a PushShort value of 0xFFFFFFFF appears as -1.
  for (int i = 0; i < insn.operand_count; ++i) out += concat(' ', insn.operands[i]);
  return out;
}

std::string_view namespace_kind_name(NamespaceKind kind) {
  switch (kind) {
    case NamespaceKind::Namespace: return "Namespace";
    case NamespaceKind::PackageNamespace: return "PackageNamespace";
    case NamespaceKind::PackageInternalNs: return "PackageInternalNs";
    case NamespaceKind::ProtectedNamespace: return "ProtectedNamespace";
    case NamespaceKind::ExplicitNamespace: return "ExplicitNamespace";
    case NamespaceKind::StaticProtectedNs: return "StaticProtectedNs";
    case NamespaceKind::PrivateNs: return "PrivateNs";
  }
  // Reached only when the value matches none of the enumerators above, which a cast from a raw
  // byte can produce.
  return "?";
}

std::string_view multiname_kind_name(MultinameKind kind) {
  switch (kind) {
    case MultinameKind::QName: return "QName";
    case MultinameKind::QNameA: return "QNameA";
    case MultinameKind::RTQName: return "RTQName";
    case MultinameKind::RTQNameA: return "RTQNameA";
    case MultinameKind::RTQNameL: return "RTQNameL";
    case MultinameKind::RTQNameLA: return "RTQNameLA";
    case MultinameKind::Multiname: return "Multiname";
    case MultinameKind::MultinameA: return "MultinameA";
    case MultinameKind::MultinameL: return "MultinameL";
    case MultinameKind::MultinameLA: return "MultinameLA";
    case MultinameKind::TypeName: return "TypeName";
  }
  return "?";
}

std::string multiname_generic_text(const AbcFile& abc, std::uint32_t index) {
  const AbcMultiname* m = abc.multiname_at(index);
  if (!m) return "*";
  std::string out(multiname_kind_name(m->kind));
  auto add = [&out](std::uint32_t v) { out += concat(' ', v); };
  switch (m->kind) {
    case MultinameKind::QName:
    // An ns of 3 and a name of 7 give "QName 3 7"; the Multiname kinds below put the name first
    // and the namespace set second.
    case MultinameKind::QNameA: add(m->ns); add(m->name); break;
    case MultinameKind::RTQName:
    case MultinameKind::RTQNameA: add(m->name); break;
    case MultinameKind::RTQNameL:
    case MultinameKind::RTQNameLA: break;
    case MultinameKind::Multiname:
    case MultinameKind::MultinameA: add(m->name); add(m->ns_set); break;
    case MultinameKind::MultinameL:
    case MultinameKind::MultinameLA: add(m->ns_set); break;
    case MultinameKind::TypeName:
      add(m->base);
      for (auto p : m->params) add(p);
      break;
  }
  return out;
}

}  // namespace orv::swf
