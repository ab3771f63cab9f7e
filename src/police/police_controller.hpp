#pragma once
// The star-and-escape-area police dispatch. For now it only keeps the star count the game
// controller sets; sending cars and the escape area come with the police dispatch itself.
#include "core/links.hpp"
#include "platform/object.hpp"

namespace citywide::police {

class MPoliceController : public platform::Component, public core::PoliceStarsReceiver {
 public:
  int stars = 0;  // 0..5
  void UpdateStars(int str) override;
  void describe(nlohmann::json& out) const override;
};

}  // namespace citywide::police
