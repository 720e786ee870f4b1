// Result types of property reads and calls that bind at translation time, replayed over the
// fast_paths fixture: intrinsics, statically bound slots and methods, and X(v).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/classes.h"
#include "codegen/context.h"
#include "codegen/fixture_module.h"
#include "codegen/resolve.h"
#include "codegen/types.h"

namespace orv::codegen {
namespace {

struct Typed {
  std::string name;  // the instruction's name, with "get " for reads
  TypeKind result;
};

// Every GetProperty and CallProperty of the method whose name ends in `method`, in order, with
// the type inference gives its result.
std::vector<Typed> result_types(const std::string& method) {
  const std::vector<std::uint8_t> bytes = fixture::fixture_abc("fast_paths");
  const auto abc = swf::parse_abc(bytes);
  EXPECT_TRUE(abc);
  if (!abc) return {};
  auto analysis = analyze_module(*abc);
  EXPECT_TRUE(analysis);
  const TranslationContext ctx = build_translation_context(*abc, *analysis);
  const std::vector<ClassLayout> layouts = build_class_layouts(ctx);
  std::vector<Typed> out;
  for (std::uint32_t m = 0; m < abc->methods.size(); ++m) {
    const std::string_view* name = abc->string_at(abc->methods[m].name);
    if (name == nullptr || !name->ends_with(method) || !analysis->has_body[m]) continue;
    const InferenceContext in{ctx, layouts, ctx.method_owner[m]};
    const MethodAnalysis& a = analysis->methods[m];
    std::vector<InferredType> start(std::max<std::uint32_t>(abc->method_body(m)->local_count, 1));
    if (in.owner) start[0] = {ctx.is_static_method[m] ? TypeKind::ClassObject : TypeKind::Instance, *in.owner};
    for (std::size_t p = 0; p < abc->methods[m].param_types.size() && p + 1 < start.size(); ++p) {
      start[p + 1] = type_after_coerce(ctx, abc->methods[m].param_types[p], {});
    }
    const InferenceResult inferred = infer_types(in, a, start, {});
    TypeState state;
    for (std::uint32_t i = 0; i < a.instructions.size(); ++i) {
      if (!a.states[i].visited) continue;
      if (auto it = inferred.find(i); it != inferred.end()) state = it->second;
      const swf::Instruction& insn = a.instructions[i].insn;
      infer_instruction(state, in, insn);
      const bool get = insn.kind == swf::InstructionKind::GetProperty;
      if (!get && insn.kind != swf::InstructionKind::CallProperty && insn.kind != swf::InstructionKind::CallPropLex) continue;
      const auto text = public_name_text(ctx, insn.u(0));
      out.push_back({(get ? "get " : "") + std::string(text.value_or("?")), state.stack.back().kind});
    }
  }
  return out;
}

std::string shown(const std::vector<Typed>& rows) {
  std::string s;
  for (const Typed& t : rows) s += t.name + ":" + std::to_string(static_cast<int>(t.result)) + " ";
  return s;
}

TEST(CallResultTypes, IntrinsicsAndBoundMembers) {
  using T = TypeKind;
  const auto N = std::to_string(static_cast<int>(T::Number)), I = std::to_string(static_cast<int>(T::Int)),
             A = std::to_string(static_cast<int>(T::Any));
  // Typed Math calls have their intrinsic's type; the untyped receiver's do not.
  const std::string math = shown(result_types("math"));
  EXPECT_NE(math.find("round:" + N + " round:" + A + " max:" + N + " max:" + A + " "), std::string::npos) << math;
  EXPECT_NE(math.find("sin:" + N + " sin:" + A + " pow:" + N + " pow:" + A + " "), std::string::npos) << math;
  // Final methods have their declared return types, slots their declared types.
  const std::string inlined = shown(result_types("inlined"));
  EXPECT_NE(inlined.find("addBase:" + N + " twice:" + I + " pick:" + I + " pick:" + I + " scaled:" + N),
            std::string::npos)
      << inlined;
  EXPECT_NE(inlined.find("get base:" + N), std::string::npos) << inlined;
}

}  // namespace
}  // namespace orv::codegen
