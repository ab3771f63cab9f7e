#pragma once
// The cross-promotion package, simulated: a descriptor of the maker's other apps (names and
// store addresses, from configuration, as if downloaded) and the handler that fills a panel's
// scroll view with the next item of it. One per runtime (rt.service<CrossPromotion>()).
#include <string>
#include <vector>

namespace citywide::platform {

class CrossPromotion {
 public:
  struct App {
    std::string name;
    std::string address;  // the store page it opens
  };
  enum class Variant { Native, Rectangle };

  // The descriptor "downloaded"; an empty list is no descriptor at all.
  void setApps(std::vector<App> apps) { apps_ = std::move(apps); }
  // Whether a downloaded configuration exists.
  bool configExists() const { return !apps_.empty(); }
  // The app a panel of `variant` shows next; each variant goes round the list on its own, so
  // two panels side by side show different apps. Null without a descriptor.
  const App* nextItem(Variant variant);
  size_t updates() const { return updates_; }

 private:
  std::vector<App> apps_;
  size_t next_[2] = {0, 1};
  size_t updates_ = 0;
};

}  // namespace citywide::platform
