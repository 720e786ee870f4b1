// A child for the durable-replacement tests: replaces FOLDER/NAME through TEMP with SIZE bytes
// of the test pattern SEED, optionally killing itself (SIGKILL) at one observer point or running
// under a file-size limit, and prints "replaced" or "failed STEP ERRNO".
//   orv_replace_child FOLDER NAME TEMP SIZE SEED [kill POINT] [fsize BYTES]
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "support/replace_pattern.h"

int main(int argc, char** argv) {
  using orv::platform::ReplacePoint;
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s FOLDER NAME TEMP SIZE SEED [kill POINT] [fsize BYTES]\n", argv[0]);
    return 2;
  }
  std::optional<int> kill_at;
  for (int i = 6; i + 1 < argc; i += 2) {
    const std::string what = argv[i];
    if (what == "kill") kill_at = std::atoi(argv[i + 1]);
    if (what == "fsize") {
      const rlimit limit{std::strtoul(argv[i + 1], nullptr, 10), RLIM_INFINITY};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    }
  }
  const std::string bytes = orv::test::replace_pattern(std::strtoul(argv[4], nullptr, 10), std::atoi(argv[5]));
  const auto observer = [&](ReplacePoint point) {
    if (kill_at && static_cast<int>(point) == *kill_at) kill(getpid(), SIGKILL);
  };
  auto replaced = orv::platform::replace_file_durably(argv[1], argv[2], argv[3], bytes, observer);
  if (!replaced) {
    std::printf("failed %s %d\n", std::string(orv::platform::replace_step_name(replaced.error().step)).c_str(),
                replaced.error().error);
    return 1;
  }
  std::printf("replaced\n");
  return 0;
}
