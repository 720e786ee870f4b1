#pragma once

// Slot kinds, slot hashes, the layout hash of one class side and the fixed slot order of the game's
// Monster class. The translator stores a pair of layout hashes per class in the module and the
// runtime recomputes them when it makes the class, so both sides use these functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "abi/value.h"

namespace orv::abi {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
inline constexpr std::uint64_t kLayoutHashSeed = 0x9e3779b97f4a7c15ull;

constexpr std::uint64_t fnv1a_step(std::uint64_t h, std::uint8_t byte) { return (h ^ byte) * kFnvPrime; }

constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t h = kFnvOffsetBasis) {
  for (std::uint8_t b : bytes) h = fnv1a_step(h, b);
  return h;
}

// ABC namespace kinds that count as public: Namespace, PackageNamespace, ExplicitNamespace.
constexpr bool is_public_like_namespace_kind(std::uint8_t abc_kind) {
  return abc_kind == 0x08 || abc_kind == 0x16 || abc_kind == 0x19;
}

// The CoercionKind of a slot from its declared type. in_public_namespace: the type name's
// namespace is public (a public-like kind with the empty URI), or its namespace set holds one.
constexpr CoercionKind slot_builtin_kind(bool has_type, bool in_public_namespace, bool is_type_application,
                                         std::string_view local_name) {
  if (!has_type) return CoercionKind::kAny;
  if (in_public_namespace && !is_type_application) {
    if (local_name == "int") return CoercionKind::kInt;
    if (local_name == "uint") return CoercionKind::kUint;
    if (local_name == "Number") return CoercionKind::kNumber;
    if (local_name == "Boolean") return CoercionKind::kBoolean;
    if (local_name == "String") return CoercionKind::kString;
  }
  return CoercionKind::kClass;
}

// FNV-1a 64 over the name's UTF-8 bytes, the slot number (4 bytes little-endian), the kind byte
// and the const flag byte. Class and Function slots are hashed with kind 0 and const 1.
constexpr std::uint64_t hash_slot(std::string_view name_utf8, std::uint32_t slot, std::uint8_t kind,
                                  std::uint8_t is_const) {
  std::uint64_t h = kFnvOffsetBasis;
  for (char c : name_utf8) h = fnv1a_step(h, static_cast<std::uint8_t>(c));
  for (int k = 0; k < 4; ++k) h = fnv1a_step(h, static_cast<std::uint8_t>(slot >> (8 * k)));
  h = fnv1a_step(h, kind);
  return fnv1a_step(h, is_const);
}

// The layout hash of a side: the seed, folded with every slot kind byte and with the top bit set
// when there is a slot, plus the sum of hash_slot over every slot entry (so entry order is free).
constexpr std::uint64_t fold_slot_kinds(std::span<const std::uint8_t> slot_kinds) {
  std::uint64_t h = kLayoutHashSeed;
  if (slot_kinds.empty()) return h;
  for (std::uint8_t k : slot_kinds) h = fnv1a_step(h, k);
  return h | (1ull << 63);
}
constexpr std::uint64_t layout_hash(std::span<const std::uint8_t> slot_kinds, std::uint64_t slot_hash_sum) {
  return fold_slot_kinds(slot_kinds) + slot_hash_sum;
}

inline constexpr std::array<std::string_view, 88> kMonsterFields{
    "_canRender", "x", "y", "currentSector", "isKilled", "isKillingShotOnTheWay", "isGiant",
    "legBlitFrames", "legBlitSheets", "legXs", "legYs", "legOptimalXs", "legOptimalYs",
    "footBlitFrames", "idMbpGiantLeg", "idMbpReaverLeg", "elbowRotatedBasePosXs",
    "elbowRotatedBasePosYs", "elbowActualPosXs", "elbowActualPosYs", "elbowMotionAngle",
    "motionAngle", "armBlitFrames", "lowerArmBlitFrames", "lowerArmMotionSteps", "speedCos",
    "speedSin", "speedCurrent", "timeSinceLastLegPull", "nextLegToAdjust", "killingShotTimer",
    "isHealingStopped", "healingStopTimeLeft", "hp", "hpMax", "hpRegenPerMin", "armorLevel",
    "isPoisoned", "isCursed", "isFrozen", "isSlowed", "isStunned", "healthBarTimeLeft",
    "poisonDamagePerFrame", "poisonDamageSuffered", "isAchi414Triggered", "poisonTimeLeft",
    "isPoisonedByShrine", "poisonDamageByShrinePerFrame", "poisonByShrineTimeLeft", "curseTimeLeft",
    "freezeTimeLeft", "stunTimeLeft", "slowTimeLeft", "isSlowedByShrine", "slowByShrineTimeLeft",
    "speedMax", "slowRatio", "isSwarmling", "swarmlingBodyDiffChangeTimer", "swarmlingBodyDiffX",
    "swarmlingBodyDiffY", "swarmlingLegsFrame", "lowerArmMotionSpeeds", "distanceFromOrb",
    "nextSector", "targetNode", "carriedOrblet", "hpForSorting", "armorLevelForSorting",
    "bodyBlittingFrame", "idMbpReaverBody", "idMbpReaverArmUpper", "idMbpReaverArmLower",
    "idMbpReaverHead", "headBlittingFrame", "headPosX", "headPosY", "isDark", "idMbpSwarmlingBody",
    "idMbpGiantArmUpper1", "idMbpGiantArmUpper2", "idMbpGiantArmLower1", "idMbpGiantArmLower2",
    "idMbpGiantBodyUpper", "idMbpGiantBodyLower", "idMbpGiantFoot", "idMbpGiantHead",
};

// For the class named "Monster" that declares all 88 fields: the new slot number of every old
// slot (the fields first, in list order, then the other slots in their order). Otherwise none.
// slot_names[i] is the name of slot i, empty for a slot without a name.
inline std::optional<std::vector<std::uint32_t>> monster_slot_order(std::string_view class_name,
                                                                    std::span<const std::string_view> slot_names) {
  constexpr std::uint32_t kUnset = 0xFFFFFFFF;
  if (class_name != "Monster" || slot_names.empty()) return std::nullopt;
  std::vector<std::uint32_t> order(slot_names.size(), kUnset);
  std::uint32_t next = 0;
  for (std::string_view field : kMonsterFields) {
    std::size_t found = slot_names.size();
    for (std::size_t i = 0; i < slot_names.size(); ++i) {
      if (slot_names[i] == field) {
        found = i;
        break;
      }
    }
    if (found == slot_names.size()) return std::nullopt;
    if (order[found] == kUnset) order[found] = next++;
  }
  for (std::uint32_t& o : order) {
    if (o == kUnset) o = next++;
  }
  return order;
}

static_assert(layout_hash({}, 0) == kLayoutHashSeed);
static_assert(slot_builtin_kind(true, true, false, "uint") == CoercionKind::kUint);
static_assert(slot_builtin_kind(true, false, false, "int") == CoercionKind::kClass);
static_assert(slot_builtin_kind(true, true, true, "int") == CoercionKind::kClass);

}  // namespace orv::abi
