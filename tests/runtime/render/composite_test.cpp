/*
 * Checks the blending of single premultiplied pixels and of whole rows, bit for bit. Cases worked
 * by hand and long random runs test composite_pixel; check_rows then holds each row kernel set to
 * the reference composer over many widths, with guard pixels behind the row. A last test checks
 * which set composite_row_kernels picks. Pixels are mostly compared through hex, so a failure
 * prints them as readable words, and the fixed seeds make a failure repeatable.
 */
#include "runtime/render/composite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "runtime/render/composite_rows.h"
#include "runtime/render/pixel_fuzz.h"
#include "support/reference_composer.h"

namespace orv::render {
namespace {

namespace ref = orv::test::reference;
using test_fuzz::PixelFuzz;

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

TEST(Div255, AllThreeFormsAgreeOverTheWholeRange) {
  // 65025 is 255 * 255, the largest product of two channel bytes.
  for (std::uint32_t x = 0; x <= 65025; ++x) {
    const std::uint32_t q = div255(x);
    ASSERT_EQ(q, (x + 128 + ((x + 128) >> 8)) >> 8) << x;
    // At the top of the range the product is 65152 * 32897 = 2143305344, which fits in 32 bits, so
    // this form cannot wrap for a smaller x either.
    ASSERT_EQ(q, ((x + 127) * 0x8081u) >> 23) << x;
    // Round to nearest: the remainder from q * 255 is at most half a step either way.
    ASSERT_LE(q * 255 > x ? q * 255 - x : x - q * 255, 127u) << x;
  }
  EXPECT_EQ(div255(65025), 255u);
  // 255 is odd, so no value falls exactly between two results: 127 / 255 is 0.498 and 128 / 255 is
  // 0.502.
  EXPECT_EQ(div255(127), 0u);
  EXPECT_EQ(div255(128), 1u);
}

struct PixelCase {
  const char* name;
  std::uint32_t dst;
  std::uint32_t src;
  float coverage;
  std::uint8_t mode;
  std::uint32_t expected;
};

TEST(CompositePixel, CasesWorkedByHand) {
  // Coverage becomes a factor out of 256: 0.5 gives 128 and 255 * 128 >> 8 = 127 (0x7F), while
  // 0.999 gives 255 and 255 * 255 >> 8 = 254 (0xFE). Erase works from 255 - Sa, so Sa 127 leaves
  // 128, which is raised to 129 just as alpha mode raises Sa 128. Add clamps each channel by
  // itself: 0x80 + 0x80 stops at 0xFF, and 0x40 + 0x40 is a plain 0x80.
  const PixelCase cases[] = {
      {"invert of opaque white over red", 0xFFFF0000, 0xFFFFFFFF, 1.0f, kBlendInvert, 0xFF00FFFF},
      {"invert ignores the source colour", 0xFFFF0000, 0xFF000000, 1.0f, kBlendInvert, 0xFF00FFFF},
      {"alpha of Sa 128 scales by 129/256", 0xFF804020, 0x80000000, 1.0f, kBlendAlpha,
       ((0xFFu * 129 >> 8) << 24) | ((0x80u * 129 >> 8) << 16) | ((0x40u * 129 >> 8) << 8) | (0x20u * 129 >> 8)},
      {"alpha of an opaque source keeps", 0x80402010, 0xFF123456, 1.0f, kBlendAlpha, 0x80402010},
      {"alpha of a clear source clears", 0x80402010, 0x00000000, 1.0f, kBlendAlpha, 0},
      {"erase of Sa 127 scales by 129/256", 0xFF804020, 0x7F000000, 1.0f, kBlendErase,
       ((0xFFu * 129 >> 8) << 24) | ((0x80u * 129 >> 8) << 16) | ((0x40u * 129 >> 8) << 8) | (0x20u * 129 >> 8)},
      {"erase of an opaque source clears", 0x80402010, 0xFF000000, 1.0f, kBlendErase, 0},
      {"erase of a clear source keeps", 0x80402010, 0x00000000, 1.0f, kBlendErase, 0x80402010},
      {"multiply over transparent gives the source", 0x00000000, 0xFF336699, 1.0f, kBlendMultiply, 0xFF336699},
      {"multiply by opaque white keeps the colour", 0xFF336699, 0xFFFFFFFF, 1.0f, kBlendMultiply, 0xFF336699},
      {"source-over of a zero word keeps", 0x80402010, 0x00000000, 1.0f, kBlendNormal, 0x80402010},
      {"source-over of an opaque source replaces", 0x80402010, 0xFF00FF00, 1.0f, kBlendNormal, 0xFF00FF00},
      {"coverage 0.5 on opaque white", 0x00000000, 0xFFFFFFFF, 0.5f, kBlendNormal, 0x7F7F7F7F},
      {"coverage 0.999 is a factor of 255", 0x00000000, 0xFFFFFFFF, 0.999f, kBlendNormal, 0xFEFEFEFE},
      {"coverage 0 leaves the destination", 0x12345678, 0xFFFFFFFF, 0.0f, kBlendNormal, 0x12345678},
      {"add saturates every channel", 0x80FF4010, 0x80104010, 1.0f, kBlendAdd, 0xFFFF8020},
  };
  for (const PixelCase& c : cases) {
    std::uint32_t dst = c.dst;
    composite_pixel(&dst, c.src, c.coverage, c.mode);
    EXPECT_EQ(hex(dst), hex(c.expected)) << c.name;
  }
}

TEST(CompositePixel, MultiplyByOpaqueWhiteOverTranslucentKeepsColourAndMakesOpaque) {
  // s (255 - Da) + d (s + 255 - Sa) with s = Sa = 255: 255 (255 - Da) + 255 d per channel.
  std::uint32_t dst = 0x80402010;
  // Da is 0x80, so each colour channel gains 255 - 128 = 127: red 64 becomes 191, and the whole
  // pixel 0xFFBF9F8F.
  composite_pixel(&dst, 0xFFFFFFFF, 1.0f, kBlendMultiply);
  EXPECT_EQ(hex(dst), hex(0xFF000000u | ((0x40u + 127) << 16) | ((0x20u + 127) << 8) | (0x10u + 127)));
}

TEST(CompositePixel, ClearSourceLeavesTheDestinationInEveryFormulaMode) {
  // Alpha mode is not in this list because a clear source empties the destination there, nor is
  // add, which would sum the source's colour bytes in.
  for (std::uint8_t mode : {kBlendMultiply, kBlendScreen, kBlendLighten, kBlendDarken, kBlendDifference,
                            kBlendSubtract, kBlendInvert, kBlendOverlay, kBlendHardlight}) {
    std::uint32_t dst = 0x80402010;
    composite_pixel(&dst, 0x00FF7F01, 1.0f, mode);  // colour bytes without alpha
    EXPECT_EQ(hex(dst), "80402010") << int(mode);
  }
}

TEST(CompositePixel, MatchesTheReferenceOnRandomPairsInEveryMode) {
  PixelFuzz fuzz(0x5eed0001);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint32_t dst = fuzz.premultiplied();
    const std::uint32_t src = fuzz.premultiplied();
    const float k = fuzz.coverage();
    for (std::uint8_t mode = 0; mode <= 14; ++mode) {
      std::uint32_t got = dst;
      composite_pixel(&got, src, k, mode);
      const std::uint32_t want = ref::composite(dst, src, k, mode);
      ASSERT_EQ(hex(got), hex(want)) << "dst " << hex(dst) << " src " << hex(src) << " k " << k
                                     << " mode " << int(mode);
    }
    // These helpers take no coverage, so they are held to the reference at full coverage.
    ASSERT_EQ(hex(source_over(dst, src)), hex(ref::composite(dst, src, 1.0f, kBlendNormal)));
    ASSERT_EQ(hex(multiply_pixel(dst, src)), hex(ref::composite(dst, src, 1.0f, kBlendMultiply)));
    ASSERT_EQ(hex(add_pixels_saturating(dst, src)), hex(ref::composite(dst, src, 1.0f, kBlendAdd)));
  }
}

TEST(CompositePixel, WholeWordRulesHoldForAnyBytes) {
  // Colour above alpha never comes from valid input, but the rules are defined for it.
  PixelFuzz fuzz(0x5eed0002);
  for (int i = 0; i < 200'000; ++i) {
    // Drawing below 2^32 gives any 32-bit word, so a colour byte may exceed its alpha and the
    // clamping must still match the reference.
    const auto dst = static_cast<std::uint32_t>(fuzz.below(1ull << 32));
    const auto src = static_cast<std::uint32_t>(fuzz.below(1ull << 32));
    for (std::uint8_t mode = 0; mode <= 13; ++mode) {
      std::uint32_t got = dst;
      composite_pixel(&got, src, 1.0f, mode);
      ASSERT_EQ(hex(got), hex(ref::composite(dst, src, 1.0f, mode)))
          << "dst " << hex(dst) << " src " << hex(src) << " mode " << int(mode);
    }
  }
}

// --- Row kernels -------------------------------------------------------------------------

struct KernelSet {
  const char* name;
  // A function instead of a table, so a set is fetched only inside a test body, after SetUp has
  // checked the CPU.
  const CompositeRowKernels& (*get)();
  bool needs_avx2;
};

class RowKernels : public ::testing::TestWithParam<KernelSet> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no AVX2 instruction is reached on a CPU
    // without it.
    if (GetParam().needs_avx2 && !platform::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here";
  }
  const CompositeRowKernels& kernels() const { return GetParam().get(); }
};

constexpr std::uint32_t kGuard = 0xDEADBEEF;

// Runs `op(dst, src, n)` on rows of every width up to 40 and then random widths, with guard
// pixels after the destination row, and checks each pixel against `want(dst, src)`.
template <class Op, class Want>
void check_rows(std::uint64_t seed, Op op, Want want, int rounds = 20'000) {
  PixelFuzz fuzz(seed);
  std::vector<std::uint32_t> dst, src, before;
  for (int round = 0; round < rounds; ++round) {
    // Widths 0 to 40 come first, in order, so that the tails left after whole vectors are all met
    // even in short runs; later widths are random from 0 to 69.
    const std::size_t n = round <= 40 ? static_cast<std::size_t>(round) : fuzz.below(70);
    src.resize(n);
    // The four guard pixels catch a kernel that stores a whole vector past the end of the row.
    dst.assign(n + 4, kGuard);
    for (std::size_t i = 0; i < n; ++i) {
      src[i] = fuzz.premultiplied();
      dst[i] = fuzz.premultiplied();
    }
    // op overwrites the row in place, while want needs the destination as it was before.
    before = dst;
    op(dst.data(), src.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      // A failed ASSERT returns from check_rows only, and the caller goes on to its next check.
      ASSERT_EQ(hex(dst[i]), hex(want(before[i], src[i])))
          << "width " << n << " pixel " << i << " dst " << hex(before[i]) << " src " << hex(src[i]);
    }
    for (std::size_t i = n; i < n + 4; ++i) ASSERT_EQ(dst[i], kGuard) << "width " << n;
  }
}

TEST_P(RowKernels, OverAddAndMultiplyGiveTheReferencePixels) {
  // Modes 0, 7 and 2 are source-over, add and multiply in the reference.
  check_rows(1, kernels().over, [](std::uint32_t d, std::uint32_t s) { return ref::composite(d, s, 1.0f, 0); });
  check_rows(2, kernels().add, [](std::uint32_t d, std::uint32_t s) { return ref::composite(d, s, 1.0f, 7); });
  check_rows(3, kernels().multiply, [](std::uint32_t d, std::uint32_t s) { return ref::composite(d, s, 1.0f, 2); });
}

TEST_P(RowKernels, AlphaOnlyAndGeneralTransformsGiveTheReferencePixels) {
  PixelFuzz fuzz(4);
  for (int round = 0; round < 30; ++round) {
    // The first seven rounds take these factors, both ends and the steps around the middle; later
    // rounds draw from 0 to 256.
    const std::uint32_t edges[] = {0, 1, 127, 128, 129, 255, 256};
    const auto f = round < 7 ? edges[round] : static_cast<std::uint32_t>(fuzz.below(257));
    RenderColorTransform alpha_only;
    alpha_only.mul_a = static_cast<std::int32_t>(f);
    // scale, like transform below, replaces the destination with the changed source and does not
    // blend, so want ignores its first argument.
    check_rows(
        100 + round, [&](std::uint32_t* d, const std::uint32_t* s, std::size_t n) { kernels().scale(d, s, n, f); },
        [&](std::uint32_t, std::uint32_t s) { return ref::transform(s, test_fuzz::to_reference(alpha_only)); }, 300);
  }
  for (int round = 0; round < 200; ++round) {
    RenderColorTransform ct = fuzz.transform();
    // An alpha offset of -1, 0 or 1 lies right at the border: a fully transparent pixel stays zero
    // unless the offset is positive.
    if (round % 3 == 0) ct.off_a = static_cast<std::int32_t>(fuzz.below(3)) - 1;  // the pixel-0 rule
    if (round == 199) ct.mul_r = 1 << 20;  // past the vector range: the scalar road
    // The general kernel only ever sees transforms of the general class.
    if (classify_transform(ct).alpha_only) ct.off_r = 1;
    check_rows(
        200 + round, [&](std::uint32_t* d, const std::uint32_t* s, std::size_t n) { kernels().transform(d, s, n, ct); },
        [&](std::uint32_t, std::uint32_t s) { return ref::transform(s, test_fuzz::to_reference(ct)); }, 100);
  }
}

// The lambda turns each set's name into the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryForm, RowKernels,
                         ::testing::Values(KernelSet{"scalar", scalar_row_kernels, false},
                                           KernelSet{"sse41", sse41_row_kernels, false},
                                           KernelSet{"avx2", avx2_row_kernels, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The choice is made once per process, so each environment is checked in a fresh child.
TEST(CompositeRowKernelsDeathTest, Avx2OnlyWhereThereAndNotSwitchedOff) {
  // This style runs the test binary anew for the child instead of only forking, so a choice
  // already made in the parent is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int avx2 = platform::cpu_has_avx2() ? 1 : 0;
  // The variable is removed in the child, so the outer environment cannot sway the choice. The
  // child exits with 1 when it got the AVX2 set, which makes the expected code equal to avx2
  // itself.
  EXPECT_EXIT(
      {
        unsetenv("SWDM_NO_AVX2");
        std::_Exit(&composite_row_kernels() == &avx2_row_kernels() ? 1 : 0);
      },
      testing::ExitedWithCode(avx2), "");
  // With the variable set, the SSE4.1 set is expected whether or not the CPU has AVX2, and here an
  // exit code of 0 means it was chosen.
  EXPECT_EXIT(
      {
        setenv("SWDM_NO_AVX2", "", 1);
        std::_Exit(&composite_row_kernels() == &sse41_row_kernels() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv::render
