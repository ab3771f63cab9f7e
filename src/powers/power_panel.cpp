/*
 * Assembles the power buttons, the laser button and the advert dialog as child objects and joins
 * their events to one RewardedPowerHandler. A press carries only a number, 0 to 2 for the powers
 * and kLaserOffer for the recharge button, and enters through ShowRewardedAd. The laser's press
 * and release go to LaserHandler instead. Listeners keep handles and resolve them at each event,
 * so an event that arrives after its target is gone does nothing.
 */
#include "powers/power_panel.hpp"

#include <string>

#include "platform/media/ui.hpp"
#include "platform/runtime/runtime.hpp"
#include "powers/laser.hpp"

namespace citywide::powers {

using namespace platform;

namespace {

GameObject& child(GameObject& parent, std::string name, bool active = true) {
  GameObject& o = parent.scene().createObject(std::move(name), &parent.transform());
  o.setActive(active);
  o.addComponent<RectTransform>();
  return o;
}

Button& button(GameObject& parent, std::string name) {
  GameObject& o = child(parent, std::move(name));
  o.addComponent<Image>();
  return o.addComponent<Button>();
}

// The scene wiring of a press: the panel's entry with the button's state.
void pressCalls(Button& b, RewardedPowerHandler& panel, int state) {
  Handle<RewardedPowerHandler> ref(&panel);
  b.onClick.subscribe([ref, state] {
    if (RewardedPowerHandler* p = ref.get()) p->ShowRewardedAd(state);
  });
}

}  // namespace

RewardedPowerHandler& buildPowerPanel(GameObject& hud, core::MGameController& gc) {
  // Every field is filled in before the panel's enable step reads it.
  Runtime::BuildScope scope(hud.runtime());
  GameObject* controls = gc.playerController.get();
  GameObject& panelObject = child(controls ? *controls : hud, "PowerPanel");
  auto& panel = panelObject.addComponent<RewardedPowerHandler>();
  panel.ButtonCallMGameController = &gc.transform();

  for (int i = 0; i < RewardedPowerHandler::kPowerCount; ++i) {
    Button& b = button(panelObject, "PowerButton" + std::to_string(i));
    // A reference into the panel's own array, so the assignments below fill the panel. The index
    // is also the state that the press sends.
    ButtonPowerup& entry = panel.PowerUps[i];
    entry.PowerUpB = &b;
    GameObject& badge = child(b.gameObject(), "Ads", false);
    badge.addComponent<Image>();
    entry.Ads = &badge.transform();
    Text& count = child(b.gameObject(), "Count").addComponent<Text>();
    // The enable step writes a count only for a power that has charges, so this 0 is what an empty
    // power shows.
    count.setText("0");
    entry.Count = &count;
    pressCalls(b, panel, i);
  }

  Button& laserButton = button(panelObject, "LaserButton");
  auto& laser = laserButton.gameObject().addComponent<LaserHandler>();
  laser.LaserButton = &laserButton;
  // Held down, the button fires the beam; its own start adds the beam's objects.
  Handle<LaserHandler> laserRef(&laser);
  laserButton.onPointerDown.subscribe([laserRef] {
    if (LaserHandler* l = laserRef.get()) l->Shooting(true);
  });
  laserButton.onPointerUp.subscribe([laserRef] {
    if (LaserHandler* l = laserRef.get()) l->Shooting(false);
  });
  // The bar shows once the beam has fired; its recharge offer comes with it.
  GameObject& bar = child(laserButton.gameObject(), "OverloadBar", false);
  Image& overload = child(bar, "Overloading").addComponent<Image>();
  overload.type = Image::Type::Filled;
  overload.setFillAmount(0);
  laser.LaserOverloading = &overload;
  pressCalls(button(bar, "RechargeButton"), panel, RewardedPowerHandler::kLaserOffer);

  // Parented to the HUD, so hiding the on-foot controls does not hide an open dialog.
  GameObject& offer = child(hud, "PowerAdPanel", false);
  offer.addComponent<CanvasGroup>();
  panel.ShowAdPanel = &offer;
  panel.ShowAdPanelYesButton = &button(offer, "YesButton");
  Handle<GameObject> offerRef(&offer);
  // Only the close button is wired here; the yes button gets its listener when the handler first
  // opens an offer.
  button(offer, "CloseButton").onClick.subscribe([offerRef] {
    if (GameObject* o = offerRef.get()) o->setActive(false);
  });
  return panel;
}

}  // namespace citywide::powers
