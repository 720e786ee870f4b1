/*
 * Answers questions about the processor through sysconf and CPUID feature bits, treating an
 * unsupported CPUID leaf as a missing feature.
 */
#include "platform/system_info.h"

#include <cpuid.h>
#include <unistd.h>

namespace orv::platform {

std::uint32_t logical_processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

bool cpu_has_sse41() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  return (c & (1u << 19)) != 0;
}

bool cpu_has_avx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  // Without OSXSAVE the xgetbv below would raise an invalid-opcode fault, so this test has to come
  // first.
  if (!osxsave || !avx) return false;
  std::uint32_t xcr0_lo = 0, xcr0_hi = 0;
  asm volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6u) != 0x6u) return false;  // SSE and AVX state enabled
  // AVX2 is reported in leaf 7, subleaf 0, hence the second query.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & (1u << 5)) != 0;
}

bool cpu_has_prefetchw() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0) return false;
  return (c & (1u << 8)) != 0;
}

}  // namespace orv::platform
