#pragma once
// Headless UI: widgets keep real state (what a player would see and press) without drawing.
// Rect transforms are in screen pixels; the screen size is a runtime setting.
#include <string>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

// The screen of one runtime, so each run (and each test) starts at the default size.
class Screen {
 public:
  static Screen& of(Runtime& rt);
  static int width(Runtime& rt) { return of(rt).width(); }
  static int height(Runtime& rt) { return of(rt).height(); }

  int width() const { return width_; }  // pixels; 1920 x 1080 unless set
  int height() const { return height_; }
  // Both at least 1 pixel; other sizes are reported and ignored.
  void setSize(int width, int height);

 private:
  int width_ = 1920, height_ = 1080;
};

// Position and size of a UI element in screen pixels (anchored at its centre).
class RectTransform : public Component {
 public:
  CITYWIDE_FIELDS(RectTransform);
  Vec2 anchoredPosition{0, 0};
  Vec2 sizeDelta{100, 100};
};

// Alpha of a UI element and of everything under it, kept within 0..1. Tweens write it.
class CanvasGroup : public Component {
 public:
  CITYWIDE_FIELDS(CanvasGroup);
  float alpha() const { return alpha_; }
  void setAlpha(float a);
  bool interactable = true;
  bool blocksRaycasts = true;

 private:
  float alpha_ = 1;
};

class Graphic : public Component {
 public:
  CITYWIDE_FIELDS(Graphic);
  Color color() const { return color_; }
  void setColor(const Color& c) { color_ = c; }

 protected:
  Color color_;
};

class Text : public Graphic {
 public:
  CITYWIDE_FIELDS(Text);
  const std::string& text() const { return text_; }
  void setText(std::string t) { text_ = std::move(t); }

 private:
  std::string text_;
};

class Image : public Graphic {
 public:
  CITYWIDE_FIELDS(Image);
  enum class Type { Simple, Filled };
  Type type = Type::Simple;
  std::string sprite;  // sprite resource name; "" for none
  float fillAmount() const { return fill_; }
  void setFillAmount(float v);  // kept within 0..1

 private:
  float fill_ = 1;
};

// True when the object and every parent carry no enabled canvas group that is switched to
// non-interactable: a group greys out everything under it.
bool canvasGroupsAllowInteraction(const GameObject& object);

// A pressable element. Pointer events and clicks are delivered only while the button is
// interactable, enabled and its object active, and no canvas group above it forbids it — as a
// player could press it. The one exception is the pointer up that ends a press that was
// delivered: holders (a beam fired while the button is held) must always hear the release,
// even when the button was made non-interactable meanwhile.
class Button : public Component {
 public:
  CITYWIDE_FIELDS(Button);
  bool interactable = true;
  Event<> onClick;
  Event<> onPointerDown;
  Event<> onPointerUp;
  // What the input layer (scripts, tests) calls. Return false when the press was ignored.
  bool click();
  bool pointerDown();
  bool pointerUp();
  bool pressed() const { return pressed_; }

 protected:
  void onDisable() override { pressed_ = false; }

 private:
  bool canPress() const;
  bool pressed_ = false;
};

class Slider : public Component {
 public:
  CITYWIDE_FIELDS(Slider);
  float minValue = 0, maxValue = 1;
  bool wholeNumbers = false;
  Event<float> onValueChanged;
  // Always within the current min..max, also after the range was changed.
  float value() const { return clampValue(value_); }
  // Clamped to min..max (rounded when wholeNumbers); raises onValueChanged when it changes.
  void setValue(float v);
  void setValueWithoutNotify(float v);

 private:
  float clampValue(float v) const;
  float value_ = 0;
};

class Toggle : public Component {
 public:
  CITYWIDE_FIELDS(Toggle);
  bool interactable = true;
  Event<bool> onValueChanged;
  bool isOn() const { return isOn_; }
  void setIsOn(bool on);  // raises onValueChanged when it changes
  void setIsOnWithoutNotify(bool on) { isOn_ = on; }
  // A player's press: flips the toggle when it could be pressed (as for Button). Returns false
  // when the press was ignored.
  bool click();

 private:
  bool isOn_ = false;
};

// Scroll position 0..1 of a scrolling list (1 = top).
class ScrollRect : public Component {
 public:
  CITYWIDE_FIELDS(ScrollRect);
  float verticalNormalizedPosition = 1;
  float horizontalNormalizedPosition = 0;
};

}  // namespace citywide::platform
