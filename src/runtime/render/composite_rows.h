#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/render/color_transform.h"

// Whole-row kernels of the plane and layer blits. Each form (scalar, SSE4.1, AVX2) gives the
// per-pixel rules' bits for any input; the table in use is chosen once per process.
namespace orv::render {

// dst[i] = op(dst[i], src[i]) for i < n; dst and src do not overlap.
using CompositeRowFn = void (*)(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
// out[i] = src[i] with every channel times f / 256 (f <= 255; 256 copies).
using ScaleRowFn = void (*)(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                            std::uint32_t f);
// out[i] = the general colour transform of src[i].
using TransformRowFn = void (*)(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                                const RenderColorTransform& ct);

struct CompositeRowKernels {
  CompositeRowFn over;      // source-over (normal, layer)
  CompositeRowFn add;       // saturating add
  CompositeRowFn multiply;  // four-lane multiply
  ScaleRowFn scale;         // the alpha-only colour transform
  TransformRowFn transform; // the general colour transform
};

// The scalar reference.
const CompositeRowKernels& scalar_row_kernels();
// SSE4.1, which every processor the program runs on has.
const CompositeRowKernels& sse41_row_kernels();
// AVX2; call only where the processor has it.
const CompositeRowKernels& avx2_row_kernels();
// The AVX2 table when use_avx2 holds, else the SSE4.1 one; decided at first use.
const CompositeRowKernels& composite_row_kernels();

}  // namespace orv::render
