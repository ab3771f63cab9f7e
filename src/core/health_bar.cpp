/*
 * Each update turns the linked health into the x scale of the fill, lets the trailing fill creep
 * after it, turns the bar to its target and works out one alpha for all three sprites. start()
 * must run first: it records the full health, the sprite colours and the rest position that
 * update() builds on. A hit only sets a flag and restarts a timer in OnDamagRecieve(); the next
 * update() acts on them.
 */
#include "core/health_bar.hpp"

#include <algorithm>

#include "core/game_controller.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

namespace {
// The bar looks at this height above the target's feet: about the eyes of a standing figure.
constexpr float kLookHeight = 1.54f;

// A missing sprite gives null, which update() checks before it scales anything.
Transform* parentOf(const Handle<Image>& sprite) {
  return sprite ? sprite->transform().parent() : nullptr;
}
}  // namespace

void HealthBarBilboard::start() {
  fillRoot_ = parentOf(fillAmountSprite);
  trailingRoot_ = parentOf(fillReduceFollower);
  // Whatever health the character has at this moment counts as a full bar.
  if (require(*this, healthLink, "healthLink"))
    maxHealth = currentHealth = healthLink->currentHealth();
  // The colours are read before applyAlpha() first overwrites them on the sprites.
  if (bgSprite) bgColor = bgSprite->color();
  if (fillAmountSprite) fillAmountColor = fillAmountSprite->color();
  if (fillReduceFollower) fillbarFollowerColor = fillReduceFollower->color();
  defaultLocalPosition_ = transform().localPosition();
}

// A hit while the bar is already showing restarts the stay time, so the bar stays for
// healthBarStayTime after the latest hit.
void HealthBarBilboard::OnDamagRecieve() {
  damageFlagged = true;
  currentStayTime = 0;
}

void HealthBarBilboard::update() {
  const float dt = static_cast<float>(runtime().deltaTime());
  Transform& bar = transform();
  // Worked out from the stored rest position, not the current one, or the offset would add up
  // frame after frame.
  bar.setLocalPosition(defaultLocalPosition_ + kUp * OffsetY);
  bar.setLocalScale({healthBarSize.x, healthBarSize.y, 1});

  if (require(*this, healthLink, "healthLink")) currentHealth = healthLink->currentHealth();
  if (require(*this, fillRoot_, "fillAmountSprite's parent")) {
    Vec3 s = fillRoot_->localScale();
    // With 100 health at start and 25 now, x is 0.25; a maximum of zero gives an empty bar instead
    // of a division by zero.
    s.x = maxHealth > 0 ? currentHealth / maxHealth : 0;
    fillRoot_->setLocalScale(s);
    if (require(*this, trailingRoot_, "fillReduceFollower's parent")) {
      // Closes a share of the remaining gap: at 0.05 s and speed 2, a tenth of it. The clamp keeps
      // a long frame from overshooting the fill.
      const float k = std::clamp(dt * fillBarFollowerSpeed, 0.0f, 1.0f);
      const Vec3 from = trailingRoot_->localScale();
      trailingRoot_->setLocalScale(from + (s - from) * k);
    }
  }

  // Looked up again on each update until a player exists, so the bar may be created before the
  // player.
  if (!target)
    if (MGameController* gc = MGameController::Instance(runtime())) target = gc->player;
  if (target) bar.lookAt(target->position() + kUp * kLookHeight);

  if (alwaysShow) {
    currentAlpha = 1;
  } else if (damageFlagged) {
    // With the default values a hidden bar is fully visible 1 s after a hit, holds until 2 s, then
    // takes 1 s to vanish.
    currentStayTime += dt;
    if (currentStayTime >= healthBarStayTime) {
      damageFlagged = false;
      currentAlpha -= dt * FadeInSpeed;
    } else {
      currentAlpha += dt * fadeOutSpeed;
    }
  } else {
    currentAlpha -= dt * FadeInSpeed;
  }
  currentAlpha = std::clamp(currentAlpha, 0.0f, 1.0f);
  applyAlpha();
}

void HealthBarBilboard::applyAlpha() {
  auto tint = [this](const Handle<Image>& sprite, Color c) {
    if (!sprite) return;
    // Replaces the alpha of the copy only; the stored colour keeps its own.
    c.a = currentAlpha;
    sprite->setColor(c);
  };
  tint(bgSprite, bgColor);
  tint(fillAmountSprite, fillAmountColor);
  tint(fillReduceFollower, fillbarFollowerColor);
}

const Fields<HealthBarBilboard>& HealthBarBilboard::fields() {
  using C = HealthBarBilboard;
  constexpr FieldTraits kRate{.unit = "1/s", .min = 0, .max = 100};
  // Built once, on the first call, and shared by all bars.
  static const auto table =
      Fields<C>()
          .field("target", &C::target)
          .field("alwaysShow", &C::alwaysShow)
          .field("OffsetY", &C::OffsetY, {.unit = "m", .min = -10, .max = 10})
          .field("healthBarSize", &C::healthBarSize)
          .field("FadeInSpeed", &C::FadeInSpeed, kRate)
          .field("fadeOutSpeed", &C::fadeOutSpeed, kRate)
          .field("fillBarFollowerSpeed", &C::fillBarFollowerSpeed, kRate)
          .field("healthBarStayTime", &C::healthBarStayTime, {.unit = "s", .min = 0, .max = 60})
          .field("currentAlpha", &C::currentAlpha, {.unit = "0..1"})
          .field("maxHealth", &C::maxHealth)
          .field("currentHealth", &C::currentHealth)
          .field("damageFlagged", &C::damageFlagged)
          .field("currentStayTime", &C::currentStayTime, {.unit = "s"})
          .method("OnDamagRecieve", &C::OnDamagRecieve);
  return table;
}

}  // namespace citywide::core
