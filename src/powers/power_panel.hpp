#pragma once
// Builds the power panel into a gameplay scene's HUD: the three power buttons with their
// badges, the laser button with its overload bar and recharge offer, and the advert offer
// dialog, all wired to one RewardedPowerHandler that calls the game controller.
#include "core/game_controller.hpp"
#include "platform/runtime/object.hpp"
#include "powers/rewarded_power_handler.hpp"

namespace citywide::powers {

// The buttons go under the controller's on-foot controls (`playerController`, so they hide
// while driving or flying) or under `hud` when it has none; the offer dialog goes under `hud`,
// hidden. Safe to call while the scene is being built or afterwards.
RewardedPowerHandler& buildPowerPanel(platform::GameObject& hud, core::MGameController& gc);

}  // namespace citywide::powers
