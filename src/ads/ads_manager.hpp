#pragma once
// The advertising manager. For now it holds the remote-configured values the gameplay loop
// reads (the timed advert interval and the seasonal flags); placements come with the
// advertising subsystem itself.
#include <string>

#include "core/links.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::ads {

class AdsManager : public platform::Component, public core::GameplayAdSettings {
 public:
  CITYWIDE_FIELDS(AdsManager);
  static AdsManager* Instance(platform::Runtime& rt) { return rt.instance<AdsManager>(); }

  std::string _gamePlayAdTimeString = "45";  // seconds between timed gameplay adverts
  bool christmasProps = false, halloweenHead = false, directGameplay = false,
       charToGameplay = false;

  std::string gamePlayAdTimeString() const override { return _gamePlayAdTimeString; }
  void setChristmasProps(bool on) override { christmasProps = on; }

 protected:
  void awake() override;
  void onDestroy() override;
};

}  // namespace citywide::ads
