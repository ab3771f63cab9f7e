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
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

nlohmann::json colorJson(const Color& c) {
  return {c.r, c.g, c.b, c.a};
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
  if (width < 1 || height < 1) {
    log::error("Screen: size {} x {} ignored, both must be at least 1 pixel", width, height);
    return;
  }
  width_ = width;
  height_ = height;
}

// --- layout and groups --------------------------------------------------------------------

void RectTransform::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["anchoredPosition"] = {anchoredPosition.x, anchoredPosition.y};
  out["sizeDelta"] = {sizeDelta.x, sizeDelta.y};
}

void CanvasGroup::setAlpha(float a) {
  alpha_ = clampUnit(a);
}

void CanvasGroup::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["alpha"] = alpha_;
  out["interactable"] = interactable;
  out["blocksRaycasts"] = blocksRaycasts;
}

bool canvasGroupsAllowInteraction(const GameObject& object) {
  for (const Transform* t = &object.transform(); t; t = t->parent())
    for (const auto& c : t->gameObject().components()) {
      const auto* group = dynamic_cast<const CanvasGroup*>(c.get());
      // A disabled group has no say, as in the usual UI toolkits.
      if (group && !group->interactable && group->isActiveAndEnabled()) return false;
    }
  return true;
}

// --- graphics -----------------------------------------------------------------------------

void Graphic::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["color"] = colorJson(color_);
}

void Text::describe(nlohmann::json& out) const {
  Graphic::describe(out);
  out["text"] = text_;
}

void Image::setFillAmount(float v) {
  fill_ = clampUnit(v);
}

void Image::describe(nlohmann::json& out) const {
  Graphic::describe(out);
  out["imageType"] = type == Type::Filled ? "Filled" : "Simple";
  out["sprite"] = sprite;
  out["fillAmount"] = fill_;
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
  pressed_ = true;
  onPointerDown.raise();
  return true;
}

bool Button::pointerUp() {
  const bool endsPress = pressed_ && isActiveAndEnabled();
  pressed_ = false;
  if (!endsPress && !canPress()) return false;
  onPointerUp.raise();
  return true;
}

void Button::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["interactable"] = interactable;
  out["pressed"] = pressed_;
}

float Slider::clampValue(float v) const {
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (!wholeNumbers) return v;
  // Fractional bounds: the nearest whole number inside the range, if the range holds one.
  float r = std::round(v);
  if (r > hi) r = std::floor(hi);
  if (r < lo) r = std::ceil(lo);
  return r >= lo && r <= hi ? r : v;
}

void Slider::setValue(float v) {
  if (std::isnan(v)) return;
  const float old = value();
  value_ = clampValue(v);
  if (value_ != old) onValueChanged.raise(value_);
}

void Slider::setValueWithoutNotify(float v) {
  if (std::isnan(v)) return;
  value_ = clampValue(v);
}

void Slider::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["minValue"] = minValue;
  out["maxValue"] = maxValue;
  out["wholeNumbers"] = wholeNumbers;
  out["value"] = value();
}

void Toggle::setIsOn(bool on) {
  if (isOn_ == on) return;
  isOn_ = on;
  onValueChanged.raise(isOn_);
}

bool Toggle::click() {
  if (!pressable(*this, interactable)) return false;
  setIsOn(!isOn_);
  return true;
}

void Toggle::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["interactable"] = interactable;
  out["isOn"] = isOn_;
}

void ScrollRect::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["verticalNormalizedPosition"] = verticalNormalizedPosition;
  out["horizontalNormalizedPosition"] = horizontalNormalizedPosition;
}

}  // namespace citywide::platform
