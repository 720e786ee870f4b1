/*
 * Traces objects that are already marked. Marking an object's references pushes each newly claimed
 * object onto the same stack, so the drains repeat until nothing is left. Small stacks stay on the
 * calling thread, and larger ones go to the parallel drain after a serial start.
 */
#include "runtime/memory/gc_mark.h"

#include "runtime/memory/gc_mark_parallel.h"

namespace orv::memory {

using object::AsObject;
using object::ObjectKind;

void mark_object(AsObject* o, MarkStack& stack) {
  for (std::uint64_t i = 0; i < o->slot_count; ++i) mark_value(stack, o->slots[i]);
  if (const object::DynamicProperties* d = o->dynamic) {
    for (object::AsString* name : d->names) mark_string(stack, name);
    for (const abi::Value v : d->values) mark_value(stack, v);
  }
  switch (o->kind) {
    case ObjectKind::kArray:
    case ObjectKind::kVector: {
      const object::ElementsPayload& e = o->payload.array;
      for (std::uint64_t i = 0; i < e.length; ++i) mark_value(stack, e.data[i]);
      break;
    }
    case ObjectKind::kFunction: {
      const object::FunctionPayload& f = o->payload.function;
      mark_object_ref(stack, f.method.env);
      // The receiver is read only for a bound function.
      if (f.bound != 0) mark_value(stack, f.receiver);
      break;
    }
    case ObjectKind::kScopeNode:
      mark_value(stack, o->payload.scope_node.scope);
      mark_object_ref(stack, o->payload.scope_node.outer);
      break;
    case ObjectKind::kHost: {
      const object::HostData& h = o->payload.host;
      if (h.iface != nullptr && h.iface->trace != nullptr) h.iface->trace(h.payload, stack);
      break;
    }
    default: break;
  }
}

std::uint64_t drain_serial(MarkStack& stack) {
  std::uint64_t traced = 0;
  while (!stack.entries.empty()) {
    AsObject* o = stack.entries.back();
    // Popped before tracing, because mark_object pushes onto this same vector.
    stack.entries.pop_back();
    mark_object(o, stack);
    ++traced;
  }
  return traced;
}

void drain_mark_stack(MarkStack& stack, render::RenderPool* pool, std::FILE* stats) {
  if (pool == nullptr || stack.entries.size() < kParallelDrainMinimum) {
    drain_serial(stack);
    return;
  }
  // Counts objects traced, including those pushed on the way. If 100 roots reach 3000 objects in
  // all, the stack empties here and the pool is not used.
  for (std::size_t n = 0; n < kSerialPreDrain && !stack.entries.empty(); ++n) {
    AsObject* o = stack.entries.back();
    stack.entries.pop_back();
    mark_object(o, stack);
  }
  if (stack.entries.empty()) return;
  parallel_mark_drain(stack, *pool, stats);
}

}  // namespace orv::memory
