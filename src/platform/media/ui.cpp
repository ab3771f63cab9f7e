/*
 * Holds the state rules of the UI widgets. Setters bring a value into range or reject it before
 * storing it, and the notifying ones raise their event only after the new state is stored, so a
 * handler reads the new value. Presses on buttons and toggles pass one shared gate that looks at
 * the control's own flag, its enabled state and the canvas groups above it. Each component also
 * describes its members in a field table, built on the first request and shared by all instances.
 */
#include "platform/media/ui.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {

// 0..1; NaN reads as 0 so that a bad computation shows an empty bar instead of poisoning it.
float clampUnit(float v) {
  // Written as a negation because comparisons with NaN are false: `v <= 0` would let NaN through
  // to the next line, which would return it.
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

bool pressable(const Component& c, bool interactable) {
  return interactable && c.isActiveAndEnabled() && canvasGroupsAllowInteraction(c.gameObject());
}

}  // namespace

// --- Screen -------------------------------------------------------------------------------

Screen& Screen::of(Runtime& rt) {
  return rt.service<Screen>();
}

void Screen::setSize(int width, int height) {
  // One bad dimension rejects both: 800 x 0 leaves the previous width in place too.
  if (width < 1 || height < 1) {
    log::error("Screen: size {} x {} ignored, both must be at least 1 pixel", width, height);
    return;
  }
  width_ = width;
  height_ = height;
}

// --- layout and groups --------------------------------------------------------------------

const Fields<RectTransform>& RectTransform::fields() {
  static const auto table =
      Fields<RectTransform>()
          .field("anchoredPosition", &RectTransform::anchoredPosition, {.unit = "px"})
          .field("sizeDelta", &RectTransform::sizeDelta, {.unit = "px"});
  return table;
}

void CanvasGroup::setAlpha(float a) {
  alpha_ = clampUnit(a);
}

const Fields<CanvasGroup>& CanvasGroup::fields() {
  static const auto table =
      Fields<CanvasGroup>()
          .field("alpha", &CanvasGroup::alpha_, {.unit = "0..1", .min = 0, .max = 1})
          .field("interactable", &CanvasGroup::interactable)
          .field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
  return table;
}

bool canvasGroupsAllowInteraction(const GameObject& object) {
  // The walk starts at the object itself, so a group on the control's own object counts as well.
  for (const Transform* t = &object.transform(); t; t = t->parent())
    for (const auto& c : t->gameObject().components()) {
      const auto* group = dynamic_cast<const CanvasGroup*>(c.get());
      // A disabled group has no say, as in the usual UI toolkits.
      if (group && !group->interactable && group->isActiveAndEnabled()) return false;
    }
  return true;
}

// --- graphics -----------------------------------------------------------------------------

const Fields<Graphic>& Graphic::fields() {
  static const auto table = Fields<Graphic>().field("color", &Graphic::color_);
  return table;
}

const Fields<Text>& Text::fields() {
  static const auto table = Fields<Text>().base(Graphic::fields()).field("text", &Text::text_);
  return table;
}

void Image::setFillAmount(float v) {
  fill_ = clampUnit(v);
}

const Fields<Image>& Image::fields() {
  // The lambda names every type but Filled "Simple", so a new Type needs its own case here.
  static const auto table =
      Fields<Image>()
          .base(Graphic::fields())
          .field("imageType", &Image::type,
                 [](Type t) { return t == Type::Filled ? "Filled" : "Simple"; })
          .field("sprite", &Image::sprite)
          .field("fillAmount", &Image::fill_, {.unit = "0..1", .min = 0, .max = 1});
  return table;
}

// --- controls -----------------------------------------------------------------------------

bool Button::canPress() const {
  return pressable(*this, interactable);
}

bool Button::click() {
  if (!canPress()) return false;
  onClick.raise();
  return true;
}

bool Button::pointerDown() {
  if (!canPress()) return false;
  // Set before the event, so that if a handler disables the button, the reset in onDisable() comes
  // last and holds.
  pressed_ = true;
  onPointerDown.raise();
  return true;
}

bool Button::pointerUp() {
  // Read before the flag is cleared. It leaves out `interactable` and the groups, which may have
  // changed since the press; a release with no press behind it must pass canPress().
  const bool endsPress = pressed_ && isActiveAndEnabled();
  pressed_ = false;
  if (!endsPress && !canPress()) return false;
  onPointerUp.raise();
  return true;
}

const Fields<Button>& Button::fields() {
  static const auto table = Fields<Button>()
                                .field("interactable", &Button::interactable)
                                .field("pressed", &Button::pressed_);
  return table;
}

float Slider::clampValue(float v) const {
  // The bounds are sorted because std::clamp is undefined when the lower exceeds the upper.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (!wholeNumbers) return v;
  // Fractional bounds: the nearest whole number inside the range, if the range holds one.
  float r = std::round(v);
  // In 0.4..2.6, 2.6 rounds to 3 and comes back to 2. In 0.2..0.8, 0.6 goes to 1, 0, then 1 again,
  // fits nowhere, and is returned unrounded.
  if (r > hi) r = std::floor(hi);
  if (r < lo) r = std::ceil(lo);
  return r >= lo && r <= hi ? r : v;
}

void Slider::setValue(float v) {
  if (std::isnan(v)) return;
  // Compares with the clamped value, not the stored one: with 8 stored and the maximum lowered to
  // 5, setValue(5) raises nothing.
  const float old = value();
  value_ = clampValue(v);
  if (value_ != old) onValueChanged.raise(value_);
}

void Slider::setValueWithoutNotify(float v) {
  if (std::isnan(v)) return;
  value_ = clampValue(v);
}

const Fields<Slider>& Slider::fields() {
  static const auto table = Fields<Slider>()
                                .field("minValue", &Slider::minValue)
                                .field("maxValue", &Slider::maxValue)
                                .field("wholeNumbers", &Slider::wholeNumbers)
                                .computed("value", [](const Slider& s) { return s.value(); });
  return table;
}

void Toggle::setIsOn(bool on) {
  // Also ends the recursion when a handler sets the same state again.
  if (isOn_ == on) return;
  isOn_ = on;
  onValueChanged.raise(isOn_);
}

bool Toggle::click() {
  if (!pressable(*this, interactable)) return false;
  setIsOn(!isOn_);
  return true;
}

const Fields<Toggle>& Toggle::fields() {
  static const auto table =
      Fields<Toggle>().field("interactable", &Toggle::interactable).field("isOn", &Toggle::isOn_);
  return table;
}

const Fields<ScrollRect>& ScrollRect::fields() {
  using R = ScrollRect;
  static const auto table =
      Fields<R>()
          .field("verticalNormalizedPosition", &R::verticalNormalizedPosition,
                 {.unit = "0..1", .min = 0, .max = 1})
          .field("horizontalNormalizedPosition", &R::horizontalNormalizedPosition,
                 {.unit = "0..1", .min = 0, .max = 1});
  return table;
}

}  // namespace citywide::platform
