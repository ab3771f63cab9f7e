#pragma once
// The phone's store and browser, headless: opening a store or web address, the store's in-app
// review flow and a daily-reward calendar. Nothing leaves the machine; each service records
// what the game asked of it, so runs and tests can tell. One of each per runtime
// (rt.service<AppStore>(), rt.service<DailyRewardCalendar>()).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace citywide::platform {

class SettingsStore;

class AppStore {
 public:
  // The store's review flow reports one of these; NoError is success.
  enum class ReviewError { NoError, PlayStoreNotFound, NetworkError, InvalidRequest };
  static std::string_view errorName(ReviewError e);

  // Records the address as opened (a store page, the developer's page, a web page). An empty
  // address opens nothing and returns false.
  bool openURL(std::string_view address);
  const std::vector<std::string>& opened() const { return opened_; }

  // What the next review requests and launches report (tests and scripts set failures).
  void failReviewRequests(ReviewError e) { requestError_ = e; }
  void failReviewLaunches(ReviewError e) { launchError_ = e; }
  ReviewError requestReviewInfo();
  ReviewError launchReviewFlow();
  int reviewRequests() const { return requests_; }
  int reviewCardsShown() const { return cardsShown_; }

 private:
  std::vector<std::string> opened_;
  ReviewError requestError_ = ReviewError::NoError, launchError_ = ReviewError::NoError;
  int requests_ = 0, cardsShown_ = 0;
};

// The calendar offers one amount per day in turn (after the last, the first again); a day is
// claimed once. Its own state is kept in the settings store under its own keys.
class DailyRewardCalendar {
 public:
  static constexpr const char* kNextDayKey = "dailyRewardDay";        // index of the next day
  static constexpr const char* kLastClaimKey = "dailyRewardClaimed";  // day number last claimed

  void setRewards(std::vector<int> amounts) { amounts_ = std::move(amounts); }
  const std::vector<int>& rewards() const { return amounts_; }
  // Whether `dayNumber` (days since 1970, of the phone's clock) has not been claimed yet.
  bool claimable(const SettingsStore& store, int64_t dayNumber) const;
  // The amount of the day claimed, or 0 when nothing can be claimed (no calendar, or today's
  // reward was taken already).
  int claim(SettingsStore& store, int64_t dayNumber);

 private:
  std::vector<int> amounts_;
};

}  // namespace citywide::platform
