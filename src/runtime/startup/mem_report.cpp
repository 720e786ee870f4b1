#include "runtime/startup/mem_report.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/switches.h"
#include "swf/text.h"

namespace orv::startup {

std::uint64_t resident_mib_from_statm(std::string_view statm) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  std::size_t at = statm.find_first_not_of(kBlanks);
  for (int field = 0; at != std::string_view::npos; ++field) {
    const std::size_t end = std::min(statm.find_first_of(kBlanks, at), statm.size());
    if (field == 1) {
      auto pages = parse_u64(statm.substr(at, end - at));
      // 4096-byte pages, in MiB; pages / 256 without the multiplication that could wrap.
      return pages ? *pages / 256 : 0;
    }
    at = statm.find_first_not_of(kBlanks, end);
  }
  return 0;
}

std::uint64_t resident_mib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  char buf[256];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return resident_mib_from_statm(std::string_view(buf, n));
}

void phase_mark(std::string_view text) {
  if (switches::number(Switch::MemStats) == 0) return;
  platform::write_stderr(swf::concat("[mem] ", text, ": rss ", resident_mib(), " MiB\n"));
}

}  // namespace orv::startup
