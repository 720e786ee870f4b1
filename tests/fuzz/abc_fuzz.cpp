// ABC parser and instruction decoder over arbitrary bytes. An input that is a SWF is
// unpacked first, so the SWF fixtures seed this target too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/abc_file.h"
#include "swf/decoder.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace {

void run_abc(std::span<const std::uint8_t> bytes) {
  using namespace orv::swf;
  auto abc = parse_abc(bytes);
  if (!abc) return;
  for (const auto& body : abc->bodies) {
    InstructionDecoder d(body.code);
    while (!d.done()) {
      auto insn = d.next();
      if (!insn) {
        (void)insn.error().message();
        break;
      }
      (void)instruction_text(*insn);
    }
  }
  for (std::uint32_t i = 0; i <= abc->multinames.size() + 1; ++i) (void)multiname_generic_text(*abc, i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::swf;
  std::span<const std::uint8_t> input(data, size);
  if (size >= 3 && input[1] == 'W' && input[2] == 'S') {
    if (auto file = read_swf(input)) {
      for (const Tag& tag : file->tags)
        if (tag.code == tag_code::do_abc || tag.code == tag_code::do_abc_plain)
          if (auto block = parse_do_abc(tag.code, file->tag_data(tag))) run_abc(block->abc);
      return 0;
    }
  }
  run_abc(input);
  return 0;
}
