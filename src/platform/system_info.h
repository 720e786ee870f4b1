#pragma once

#include <cstdint>

namespace orv::platform {

// The number of logical processors the system reports; may be 0 when it cannot tell.
std::uint32_t logical_processor_count();

// Whether the processor supports SSE4.1, which the renderer's kernels use without a test.
bool cpu_has_sse41();

// Whether the processor supports AVX2 and the system saves the AVX register state.
bool cpu_has_avx2();

// Whether the processor has PREFETCHW, which asks for a cache line in order to write it.
bool cpu_has_prefetchw();

}  // namespace orv::platform
