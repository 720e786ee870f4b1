/*
 * Builds sound transform objects and turns them into the mixer's gain matrix. The constructor
 * writes volume, pan and the two straight gains into fixed slots, and the matrix functions read
 * gains and volume back by the same slot numbers. The pan slot is not read for the matrix: pan
 * takes effect through the gains the constructor derives from it.
 */
#include "runtime/audio/sound_transform.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/flash/installer.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"

namespace orv::audio {

namespace {

double slot_number(Value v) { return abi::is_int(v) ? static_cast<double>(abi::as_int(v)) : std::bit_cast<double>(v); }

}  // namespace

GainMatrix transform_matrix(const object::AsObject* transform) {
  if (transform == nullptr || transform->slot_count < kSoundTransformSlots) return kIdentityGain;
  const Value* s = transform->slots;
  const double volume = slot_number(s[kVolumeSlot]);
  GainMatrix m;
  // Matrix entry i comes from slot 2 + i, so a left-to-left gain of 1 with a volume of 0.5 makes
  // m[0] 0.5.
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(slot_number(s[kLeftToLeftSlot + i]) * volume);
  return m;
}

GainMatrix transform_matrix(Value transform) {
  return abi::is_object(transform) ? transform_matrix(object::as_object(transform)) : kIdentityGain;
}

Value copy_sound_transform(Value from) {
  object::AsClass* cls = flash::flash_classes().sound_transform;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  // The builder receives pointers to the kind and payload, so it has to run before the object is
  // created from them.
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  object::AsObject* copy = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  if (abi::is_object(from) && object::value_is_type(from, cls)) {
    const object::AsObject* source = object::as_object(from);
    // The smaller slot count bounds the copy, so the extra slots of a subclass are left behind and
    // neither array is overrun.
    std::copy_n(source->slots, std::min(source->slot_count, copy->slot_count), copy->slots);
  }
  return object::object_value(copy);
}

NativeResult sound_transform_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!abi::is_object(receiver)) {
    (void)object::raise(object::ErrorText::kNullReference);
    return object::native_threw();
  }
  double volume = 1;
  double pan = 0;
  if (argc > 0) {
    const object::Result<double> v = object::to_number(argv[0]);
    if (!v) return object::native_threw();
    volume = *v;
  }
  if (argc > 1) {
    const object::Result<double> p = object::to_number(argv[1]);
    if (!p) return object::native_threw();
    pan = *p;
  }
  object::AsObject* self = object::as_object(receiver);
  const auto store = [self](std::uint64_t slot, double x) {
    // A slot the object does not have is skipped, not written past its end.
    if (slot < self->slot_count) self->slots[slot] = abi::box_number(x);
  };
  store(kVolumeSlot, volume);
  store(kPanSlot, pan);
  // A pan of 0.5 gives sqrt(0.5), about 0.707, on the left and 1 on the right; a pan of 0 leaves
  // both at 1. The two cross gains are not written here.
  store(kLeftToLeftSlot, std::sqrt(std::min(1.0 - pan, 1.0)));
  store(kRightToRightSlot, std::sqrt(std::min(1.0 + pan, 1.0)));
  return object::native_value(abi::kUndefined);
}

}  // namespace orv::audio
