#include <cstdio>

#include "runtime/startup/usage.h"

int main() {
  const std::string text = orv::startup::usage_text();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
