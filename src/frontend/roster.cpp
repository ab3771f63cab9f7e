/*
 * Keeps the coin balance and runs the character roster: browsing, buying, unlocking by video and
 * selecting. Ownership, the last choice and the coins live in the settings store, while the name
 * of the character to play goes to MGameManager. Index is the character on screen and tempIndex_
 * the one the select button takes; browsing moves both together. Buying and a rewarded video both
 * end in unlock(), and ownershipView() then keeps the buttons in line with what is owned. The
 * video path waits on an event subscription that stopWaiting() always clears.
 */
#include "frontend/roster.hpp"

#include <limits>

#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::frontend {

using namespace platform;
namespace keys = core::keys;

// A negative stored balance reads as 0, so callers can compare and add without checking the sign.
int storedCoins(Runtime& rt) {
  const int c = rt.settings().getInt(keys::coins);
  return c < 0 ? 0 : c;
}

// Adds in a wider type and then clamps, so nothing wraps around: 2147483600 held plus 500 stores
// 2147483647, and 100 held minus 300 stores 0. Returns what was stored, which may differ from the
// plain sum, so callers should display this result.
int addCoins(Runtime& rt, int amount) {
  const long long sum = static_cast<long long>(storedCoins(rt)) + amount;
  const int clamped = sum < 0                                 ? 0
                      : sum > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                              : static_cast<int>(sum);
  rt.settings().setInt(keys::coins, clamped);
  return clamped;
}

namespace {

void setActive(const Handle<GameObject>& o, bool on) {
  if (GameObject* g = o.get()) g->setActive(on);
}

void setText(const Handle<Text>& t, std::string s) {
  if (Text* x = t.get()) x->setText(std::move(s));
}

// Widths of the three stat bars for each roster character.
constexpr float kStatBars[4][3] = {
    {0.8f, 0.35f, 0.75f}, {0.65f, 0.7f, 0.8f}, {0.9f, 0.75f, 0.65f}, {0.85f, 0.5f, 0.95f}};

}  // namespace

// Guards the unchecked subscripts into PlayerNames elsewhere in this class; with an empty roster
// no index passes.
bool PlayerSelection::valid(int index) const {
  return index >= 0 && index < count();
}

// A price list shorter than the roster yields 0 for the rest: with three prices, the character at
// index 4 costs nothing.
int PlayerSelection::price(int index) const {
  return valid(index) && static_cast<size_t>(index) < Price.size() ? Price[index] : 0;
}

// The first character is owned whatever the store says, so there is one to play even after
// DeletePrefs().
bool PlayerSelection::owned(int index) const {
  if (index == 0) return true;
  // Only the value the game writes counts; anything else under the key is not ownership.
  return valid(index) && runtime().settings().getInt(keys::playerOwned(index)) == keys::kFlagSet;
}

// Points and Players are checked separately because the lists may differ in length; an entry that
// is missing is skipped.
void PlayerSelection::show(int index, bool on) {
  if (index < 0) return;
  const auto i = static_cast<size_t>(index);
  if (i < Points.size()) setActive(Points[i], on);
  if (i < Players.size()) setActive(Players[i], on);
}

void PlayerSelection::showCoins(int coins) {
  setText(CoinsText, std::to_string(coins) + " $");
}

// Writes the price text only for an owned character. For one not owned the caller has to set the
// price, as NextBtnF(), PreviousBtnF() and charchecking() do.
void PlayerSelection::ownershipView(int index) {
  if (owned(index)) {
    setText(PriceText, "Owned");
    setActive(BuyBtn, false);
    setActive(SelectButton, true);
    if (Button* b = watchVideoChar.get()) b->gameObject().setActive(false);
  } else {
    setActive(BuyBtn, true);
    if (Button* b = watchVideoChar.get()) b->gameObject().setActive(true);
    setActive(SelectButton, false);
  }
}

void PlayerSelection::start() {
  Runtime& rt = runtime();
  if (PlayerNames.empty()) reportMissing(*this, "PlayerNames");
  Index = 0;
  SettingsStore& prefs = rt.settings();
  if (prefs.hasKey(keys::coins)) {
    Coins = storedCoins(rt);
    showCoins(Coins);
  } else {
    // A first start is told by the missing coins key alone, so this branch has to write it;
    // otherwise the starting coins would be given again next time.
    prefs.setInt(keys::playerOwned(0), keys::kFlagSet);
    prefs.setInt(keys::coins, kFirstStartCoins);
    Coins = kFirstStartCoins;
    showCoins(Coins);
    setActive(BuyBtn, false);
    log::info("roster: first start, {} coins", Coins);
  }
  if (owned(Index)) ownershipView(Index);
}

// With four characters and Index 2, this shows index 3, turns the previous button on and the next
// button off, since 3 is the last. At the end of the roster it does nothing.
void PlayerSelection::NextBtnF() {
  if (!valid(Index + 1)) return;
  show(Index, false);
  Index += 1;
  tempIndex_ = Index;  // the select button takes the character on screen
  show(Index, true);
  // Written before ownershipView(), which replaces the price with "Owned" where that applies; the
  // other way round the price would win.
  setText(PriceText, std::to_string(price(Index)) + " $");
  if (Index > 0) setActive(PreviousBtn, true);
  if (Index == count() - 1) setActive(NextBtn, false);
  ownershipView(Index);
}

// Mirror of NextBtnF(): reaching 0 hides the previous button, and leaving the last character
// brings the next button back.
void PlayerSelection::PreviousBtnF() {
  if (!valid(Index - 1)) return;
  show(Index, false);
  Index -= 1;
  tempIndex_ = Index;
  show(Index, true);
  setText(PriceText, std::to_string(price(Index)) + " $");
  if (Index == 0) {
    setActive(PreviousBtn, false);
    setActive(BuyBtn, false);
    setText(PriceText, "Owned");
  }
  if (Index < count() - 1) setActive(NextBtn, true);
  ownershipView(Index);
}

// The caller must pass a valid index, as PlayerNames is subscripted unchecked, and must have
// settled the cost, as no coins are taken here. PlayerBought holds the latest choice, not the
// ownership; Selected() writes it too.
void PlayerSelection::unlock(int index, const char* how) {
  SettingsStore& prefs = runtime().settings();
  prefs.setInt(keys::playerOwned(index), keys::kFlagSet);
  prefs.setInt(keys::PlayerBought, index);
  core::MGameManager::Instance(runtime()).playerName = PlayerNames[static_cast<size_t>(index)];
  setActive(BuyBtn, false);
  if (Button* b = watchVideoChar.get()) b->gameObject().setActive(false);
  setActive(SelectButton, true);
  setText(PriceText, "Owned");
  log::info("roster: {} {} ({} coins)", PlayerNames[static_cast<size_t>(index)], how,
            storedCoins(runtime()));
}

void PlayerSelection::BuyBtnF() {
  if (!valid(Index)) return;
  Runtime& rt = runtime();
  // Read afresh, because a daily reward or a video may have changed the balance since Coins was
  // last set.
  Coins = storedCoins(rt);
  if (owned(Index)) {
    rt.settings().setInt(keys::PlayerBought, Index);
    return;
  }
  const int cost = price(Index);
  // A balance equal to the price is enough. With 300 held and a price of 400 the panel opens and
  // nothing is spent; with 1000 held, 600 remain.
  if (Coins < cost) {
    setActive(NotEnoughCashPanel, true);
    log::info("roster: {} costs {} coins, {} held", PlayerNames[static_cast<size_t>(Index)], cost,
              Coins);
    return;
  }
  // Spent and unlocked in one go: both land in the store together at its next save.
  Coins = addCoins(rt, -cost);
  showCoins(Coins);
  unlock(Index, "bought");
}

void PlayerSelection::Selected() {
  if (!valid(tempIndex_)) return;
  if (!owned(tempIndex_)) {
    // The select button shows only for owned characters; a press that reaches here otherwise
    // (scene wiring) must not hand out a character that was not paid for.
    log::warning("roster: {} is not owned; not selected", PlayerNames[tempIndex_]);
    return;
  }
  core::MGameManager::Instance(runtime()).playerName = PlayerNames[static_cast<size_t>(tempIndex_)];
  runtime().settings().setInt(keys::PlayerBought, tempIndex_);
  log::info("roster: {} selected", PlayerNames[static_cast<size_t>(tempIndex_)]);
}

void PlayerSelection::MySelectionF(int playercount) {
  if (!valid(playercount)) return;
  Index = playercount;
  // Hides all characters, not just the last one, because a direct pick can jump from any index to
  // any other.
  for (int i = 0; i < count(); ++i) show(i, false);
  show(playercount, true);
  // Set before the two calls below, which both read tempIndex_ instead of taking an argument.
  tempIndex_ = playercount;
  tweenfun();
  charchecking();
}

void PlayerSelection::tweenfun() {
  // kStatBars has four rows, so a character past index 3 leaves the bars as they were.
  if (tempIndex_ < 0 || tempIndex_ > 3) return;
  TweenSystem& tweens = Tweens::of(runtime());
  for (size_t i = 0; i < myslider.size() && i < 3; ++i)
    if (GameObject* bar = myslider[i].get())
      tweens.scale(*bar, {kStatBars[tempIndex_][i], 1, 1}, kStatBarSeconds);
}

void PlayerSelection::charchecking() {
  ownershipView(tempIndex_);
  if (!owned(tempIndex_)) setText(PriceText, std::to_string(price(tempIndex_)) + " $");
}

// Brings back the character on screen, for instance after PlayerOnOff(false) has hidden them all.
void PlayerSelection::OnCurrentPlayer() {
  if (valid(Index) && static_cast<size_t>(Index) < Players.size()) setActive(Players[Index], true);
}

void PlayerSelection::PlayerOnOff(bool b) {
  for (const auto& p : Players) setActive(p, b);
}

void PlayerSelection::WatchVideoBtn() {
  showCoins(addCoins(runtime(), Coins));
}

void PlayerSelection::WatchVideoChar() {
  if (!valid(Index) || owned(Index)) return;
  Runtime& rt = runtime();
  auto* ads = core::Link<core::RewardedAds>::get(rt);
  if (!ads) {
    reportMissing(*this, "the advertising manager");
    return;
  }
  // Remembers the character at the time of the press, as the player may browse on: asked for at 2
  // and finished while 3 is shown, the video unlocks 2. A second request replaces the index and
  // reuses the subscription.
  videoFor_ = Index;
  if (reward_ == 0) {
    Handle<PlayerSelection> self(this);
    reward_ = core::RewardedAds::RewardedAdDoneEvent(rt).subscribe([self] {
      if (auto* s = self.get(); s && core::RewardedAds::paysTo(s->runtime(), s))
        s->onRewardedVideo();
    });
  }
  ads->ShowRewardedAdFor(rt, this);
}

void PlayerSelection::onRewardedVideo() {
  // Copied first, because stopWaiting() resets videoFor_ to -1.
  const int index = videoFor_;
  stopWaiting();
  // One video, one character; one bought meanwhile is not unlocked twice.
  if (valid(index) && !owned(index)) unlock(index, "unlocked by a rewarded video");
}

// Harmless when nothing is pending, so onDisable() and onDestroy() can both call it. Leaving the
// roster therefore gives up an unlock still waiting for its video.
void PlayerSelection::stopWaiting() {
  if (reward_ != 0) core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  reward_ = 0;
  videoFor_ = -1;
}

void PlayerSelection::onDisable() {
  stopWaiting();
}

void PlayerSelection::onDestroy() {
  stopWaiting();
}

void PlayerSelection::DeletePrefs() {
  // Clears the whole store, not just the roster's keys: the tutorial and the volume go too, and
  // the next start() counts as a first start.
  runtime().settings().deleteAll();
  log::info("roster: every stored setting erased");
}

const Fields<PlayerSelection>& PlayerSelection::fields() {
  using C = PlayerSelection;
  static const auto table =
      Fields<C>()
          .field("PlayerNames", &C::PlayerNames)
          .field("Price", &C::Price)
          .field("Index", &C::Index)
          .field("Coins", &C::Coins)
          .computed("waitingForVideo", [](const C& c) { return c.waitingForVideo(); })
          .method("NextBtnF", &C::NextBtnF)
          .method("PreviousBtnF", &C::PreviousBtnF)
          .method("BuyBtnF", &C::BuyBtnF)
          .method("Selected", &C::Selected)
          .method("MySelectionF", &C::MySelectionF)
          .method("OnCurrentPlayer", &C::OnCurrentPlayer)
          .method("PlayerOnOff", &C::PlayerOnOff)
          .method("WatchVideoBtn", &C::WatchVideoBtn)
          .method("WatchVideoChar", &C::WatchVideoChar)
          .method("DeletePrefs", &C::DeletePrefs)
          .method("tweenfun", &C::tweenfun)
          .method("charchecking", &C::charchecking);
  return table;
}

}  // namespace citywide::frontend
