/*
 * Records what the game asks of the store and answers with preset results, and works out the daily
 * reward from two integers kept in the settings store.
 */
#include "platform/services/store.hpp"

#include "platform/runtime/settings.hpp"

namespace citywide::platform {

std::string_view AppStore::errorName(ReviewError e) {
  switch (e) {
    case ReviewError::NoError:
      return "NoError";
    case ReviewError::PlayStoreNotFound:
      return "PlayStoreNotFound";
    case ReviewError::NetworkError:
      return "NetworkError";
    case ReviewError::InvalidRequest:
      return "InvalidRequest";
  }
  return "Unknown";
}

bool AppStore::openURL(std::string_view address) {
  if (address.empty()) return false;
  opened_.emplace_back(address);
  return true;
}

AppStore::ReviewError AppStore::requestReviewInfo() {
  ++requests_;
  return requestError_;
}

AppStore::ReviewError AppStore::launchReviewFlow() {
  // Only a successful launch counts as a card shown, whereas requestReviewInfo() counts failed
  // requests too.
  if (launchError_ == ReviewError::NoError) ++cardsShown_;
  return launchError_;
}

bool DailyRewardCalendar::claimable(const SettingsStore& store, int64_t dayNumber) const {
  if (amounts_.empty()) return false;
  // Stored as the day number + 1 so that an absent key (0) is "never claimed".
  return store.getInt(kLastClaimKey) != static_cast<int>(dayNumber + 1);
}

int DailyRewardCalendar::claim(SettingsStore& store, int64_t dayNumber) {
  // Past this check the calendar holds at least one amount, which the modulo and the index below
  // depend on.
  if (!claimable(store, dayNumber)) return 0;
  int next = store.getInt(kNextDayKey);
  const int days = static_cast<int>(amounts_.size());
  // A stored index out of the calendar (another calendar's, or damaged) starts it again.
  if (next < 0 || next >= days) next = 0;
  store.setInt(kLastClaimKey, static_cast<int>(dayNumber + 1));
  // With three amounts, claiming index 2 stores 0. Only a claim moves the index, so a skipped day
  // loses no amount.
  store.setInt(kNextDayKey, (next + 1) % days);
  return amounts_[static_cast<size_t>(next)];
}

}  // namespace citywide::platform
