#pragma once
// Multicast callbacks that are safe to change while being raised: a handler removed during a
// raise is not called by it, a handler added during a raise is first called by the next one.
// Scene-configured callback lists (button clicks, trigger relays) are the same type.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace citywide::platform {

using Subscription = uint64_t;  // 0 is never a live subscription

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Subscription subscribe(Handler handler) {
    const Subscription id = next_++;
    handlers_.push_back({id, std::move(handler)});
    return id;
  }
  // Unknown or already removed ids are ignored.
  void unsubscribe(Subscription id) {
    if (id == 0) return;
    for (auto& h : handlers_)
      if (h.id == id) h.id = 0;
    if (raising_ == 0) compact();
  }
  void clear() {
    for (auto& h : handlers_) h.id = 0;
    if (raising_ == 0) compact();
  }
  bool empty() const {
    for (auto& h : handlers_)
      if (h.id != 0) return false;
    return true;
  }
  size_t size() const {
    size_t n = 0;
    for (auto& h : handlers_) n += h.id != 0;
    return n;
  }

  void raise(Args... args) {
    const size_t count = handlers_.size();  // handlers added now wait for the next raise
    ++raising_;
    for (size_t i = 0; i < count; ++i) {
      if (handlers_[i].id == 0) continue;
      // Copy: the handler may subscribe and grow the vector under us.
      Handler h = handlers_[i].fn;
      h(args...);
    }
    if (--raising_ == 0) compact();
  }
  void operator()(Args... args) { raise(args...); }

 private:
  struct Entry {
    Subscription id;
    Handler fn;
  };
  void compact() {
    std::erase_if(handlers_, [](const Entry& e) { return e.id == 0; });
  }
  std::vector<Entry> handlers_;
  Subscription next_ = 1;
  int raising_ = 0;
};

}  // namespace citywide::platform
