#pragma once
// A health bar floating over a character: it faces the player, shows for a while after each
// hit and fades out, and a trailing fill shows the damage just taken.
#include "platform/character/character.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

// The three sprites are images; the fill and trailing sprites each sit under a root whose x
// scale is the fraction of health shown, so their pivots stay at the bar's left end.
class HealthBarBilboard : public platform::Component {
 public:
  CITYWIDE_FIELDS(HealthBarBilboard);
  platform::Handle<platform::Health> healthLink;
  platform::Handle<platform::Transform> target;  // what the bar faces; the player when unset
  platform::Handle<platform::Image> bgSprite, fillAmountSprite, fillReduceFollower;
  // Taken from the sprites at start; the bar's alpha is applied over them.
  platform::Color bgColor{}, fillAmountColor{}, fillbarFollowerColor{};
  bool alwaysShow = false;
  float OffsetY = 1;                       // metres above the bar's start position
  platform::Vec2 healthBarSize{1, 0.15f};  // x and y scale of the bar
  float FadeInSpeed = 1;                   // alpha lost per second while fading
  float fadeOutSpeed = 1;                  // alpha gained per second while showing a hit
  float fillBarFollowerSpeed = 2;          // per second; the trailing fill's catch-up rate
  float healthBarStayTime = 2;             // seconds the bar stays after a hit
  float currentAlpha = 1;
  float maxHealth = 0, currentHealth = 0;
  bool damageFlagged = false;
  float currentStayTime = 0;  // seconds since the hit being shown

  // Bound to the character's damage event by the scene.
  void OnDamagRecieve();

 protected:
  void start() override;
  void update() override;

 private:
  void applyAlpha();

  platform::Handle<platform::Transform> fillRoot_, trailingRoot_;
  platform::Vec3 defaultLocalPosition_{0, 0, 0};
};

}  // namespace citywide::core
