#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/startup/program.h"

int main(int argc, char** argv) {
  // First, before anything allocates.
  orv::memory::reserve_region();
  // The arguments arrive split; the program name is skipped.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  orv::platform::end_process(orv::startup::run_program(args));
}
