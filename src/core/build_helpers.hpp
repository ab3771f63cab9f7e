/*
 * Creates a named object under a parent, in that parent's own scene, and gives it UI components in
 * a fixed order. Both UI builders go through child() and return the component they added last,
 * from which the caller continues.
 */
#pragma once
// Small builders the folders' install() functions share: a child object, a text, a button.
#include <string>

#include "platform/media/ui.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

inline platform::GameObject& child(platform::GameObject& parent, std::string name,
                                   bool active = true) {
  platform::GameObject& o = parent.scene().createObject(std::move(name), &parent.transform());
  // Set before textObject or buttonObject adds anything, so with active false their components are
  // added to an object that is already switched off.
  o.setActive(active);
  return o;
}

inline platform::Text& textObject(platform::GameObject& parent, std::string name, std::string text,
                                  bool active = true) {
  platform::GameObject& o = child(parent, std::move(name), active);
  o.addComponent<platform::RectTransform>();
  platform::Text& t = o.addComponent<platform::Text>();
  t.setText(std::move(text));
  return t;
}

inline platform::Button& buttonObject(platform::GameObject& parent, std::string name,
                                      bool active = true) {
  platform::GameObject& o = child(parent, std::move(name), active);
  o.addComponent<platform::RectTransform>();
  o.addComponent<platform::Image>();
  return o.addComponent<platform::Button>();
}

}  // namespace citywide::core
