#pragma once

// Tracing: one object's references, and the drain of the collecting thread's stack (serial for
// small stacks, then shared with the RenderPool's workers).

#include <cstdio>

#include "runtime/memory/gc_mark_stack.h"

namespace orv::render {
class RenderPool;
}

namespace orv::memory {

inline constexpr std::size_t kRootStackCapacity = 4096;
// Fewer entries than this after the roots: the drain stays serial.
inline constexpr std::size_t kParallelDrainMinimum = 64;
// Entries traced serially before the rest is shared.
inline constexpr std::size_t kSerialPreDrain = 4096;

// Marks every slot, dynamic property and kind-specific reference of o. The class is not traced:
// classes are roots.
void mark_object(object::AsObject* o, MarkStack& stack);

// Pops and traces until the stack is empty; returns the number traced.
std::uint64_t drain_serial(MarkStack& stack);

// The collecting thread's drain; returns when all marking is done. pool null: serial only.
// stats: where the parallel drain's per-thread lines go (null: none).
void drain_mark_stack(MarkStack& stack, render::RenderPool* pool, std::FILE* stats = nullptr);

}  // namespace orv::memory
