// The program with the stand-in translator, for end-to-end tests of the launch and the code cache.
#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/startup/program.h"
#include "support/stub_translator.h"

int main(int argc, char** argv) {
  orv::memory::reserve_region();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  orv::platform::end_process(orv::startup::run_program(args, orv::test::stub_translate));
}
