#pragma once
// The character roster of the menu: the characters shown one at a time with a price, bought
// with coins or unlocked by a rewarded video, then selectable. The choice is the game-wide
// playerName, which the open world's controller creates at its start.
#include <string>
#include <vector>

#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::frontend {

class PlayerSelection : public platform::Component {
 public:
  CITYWIDE_FIELDS(PlayerSelection);
  static constexpr int kFirstStartCoins = 500;
  static constexpr double kStatBarSeconds = 0.7;

  std::vector<platform::Handle<platform::GameObject>> Players;  // the models, by index
  std::vector<platform::Handle<platform::GameObject>> Points;   // page marks, by index
  std::vector<std::string> PlayerNames;                         // resource names, by index
  std::vector<int> Price;                                       // coins, by index
  int Index = 0;
  int Coins = 0;  // the balance as last read (at start and on a purchase)
  platform::Handle<platform::Text> CoinsText, PriceText;
  platform::Handle<platform::GameObject> NextBtn, PreviousBtn, BuyBtn, SelectButton,
      NotEnoughCashPanel;
  platform::Handle<platform::Button> watchVideoChar;
  std::vector<platform::Handle<platform::GameObject>> myslider;  // three stat bars (x scale)

  void NextBtnF();
  void PreviousBtnF();
  void BuyBtnF();
  void Selected();
  void MySelectionF(int playercount);
  void OnCurrentPlayer();
  void PlayerOnOff(bool b);
  // Adds the balance last read to the stored coins (the scene decides which button calls it).
  void WatchVideoBtn();
  // The watch-video button: a rewarded video that, watched to its end, unlocks the character
  // shown when it was asked for.
  void WatchVideoChar();
  void DeletePrefs();
  void tweenfun();
  void charchecking();

  // Whether roster character `index` is owned (index 0 always is).
  bool owned(int index) const;
  int count() const { return static_cast<int>(PlayerNames.size()); }
  bool waitingForVideo() const { return reward_ != 0; }

 protected:
  void start() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  bool valid(int index) const;
  int price(int index) const;
  void show(int index, bool on);
  void showCoins(int coins);
  void ownershipView(int index);
  void unlock(int index, const char* how);
  void onRewardedVideo();
  void stopWaiting();
  int tempIndex_ = 0;
  int videoFor_ = -1;  // the character the rewarded video was asked for
  platform::Subscription reward_ = 0;
};

// Stored coin balance changes that neither wrap round nor go below zero; a balance stored
// negative (damaged) reads as 0.
int storedCoins(platform::Runtime& rt);
int addCoins(platform::Runtime& rt, int amount);

}  // namespace citywide::frontend
