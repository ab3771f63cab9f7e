#pragma once
// The gadgets' templates (jet pack, rideable helicopter, rockets and their effects, the jet
// packs' rider doubles) and their part of a gameplay scene: the pools, spawners, the flight
// camera and launcher, the flight HUD and the cheat menu.
#include "core/gameplay_build.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

inline constexpr const char* kJetPackTemplate = "JetPack";
inline constexpr const char* kRideableHeliTemplate = "RideableHeli";
inline constexpr const char* kRocketTemplate = "RedRocket";
inline constexpr const char* kRocketMuzzleTemplate = "RedRocketMuzzle";
inline constexpr const char* kRocketHitTemplate = "RedRocketHit";
// Pooled at the start of a gameplay scene (the spawners place at most four of each).
inline constexpr int kPooledJetPacks = 6;
inline constexpr int kPooledHelis = 4;
// The spawn-point layers the spawners look for (scenes::layers, kept in step by a test).
inline constexpr int kJetPackPointLayer = 22;
inline constexpr int kHeliPointLayer = 23;
// Metres around the player within which the spawners use points, and beyond which they take
// back what they placed.
inline constexpr float kJetPackRadius = 100;
inline constexpr float kHeliRadius = 150;

void registerGadgetTemplates(platform::Runtime& rt);
void installGadgets(core::GameplayBuild& b);

}  // namespace citywide::powers
