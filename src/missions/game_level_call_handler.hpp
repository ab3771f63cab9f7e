#pragma once
// The quest sequence's completion entry. For now it does the bookkeeping of a completed
// quest (next quest number, normal time, the coin reward); offering and loading quests come
// with the quest sequence itself.
#include "core/links.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::missions {

class GameLevelCallHandler : public platform::Component, public core::LevelCompleteHandler {
 public:
  static GameLevelCallHandler* Instance(platform::Runtime& rt) { return rt.instance<GameLevelCallHandler>(); }
  static constexpr int kQuestCoins = 50;

  void CallBackLevelComplete() override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
};

}  // namespace citywide::missions
