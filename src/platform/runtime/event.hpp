#pragma once
// Multicast callbacks that are safe to change while being raised: a handler removed during a
// raise is not called by it, a handler added during a raise is first called by the next one.
// Scene-configured callback lists (button clicks, trigger relays) are the same type.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/runtime/handle.hpp"

namespace citywide::platform {

using Subscription = uint64_t;  // 0 is never a live subscription

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Subscription subscribe(Handler handler) {
    const Subscription id = next_++;
    // While raising, the handler list must not grow: handlers are called in place.
    (raising_ ? added_ : handlers_).push_back({id, std::move(handler)});
    return id;
  }
  // Unknown or already removed ids are ignored.
  void unsubscribe(Subscription id) {
    if (id == 0) return;
    for (auto& h : handlers_)
      if (h.id == id) h.id = 0;
    for (auto& h : added_)
      if (h.id == id) h.id = 0;
    if (raising_ == 0) compact();
  }
  void clear() {
    for (auto& h : handlers_) h.id = 0;
    for (auto& h : added_) h.id = 0;
    if (raising_ == 0) compact();
  }
  bool empty() const { return size() == 0; }
  size_t size() const {
    size_t n = 0;
    for (auto& h : handlers_) n += h.id != 0;
    for (auto& h : added_) n += h.id != 0;
    return n;
  }

  void raise(Args... args) {
    // A handler may destroy objects (even the one that owns this event): between frames that
    // waits until the runtime settles, so this raise finishes on live memory.
    CallbackScope scope;
    const size_t count = handlers_.size();
    ++raising_;
    for (size_t i = 0; i < count; ++i)
      if (handlers_[i].id != 0) handlers_[i].fn(args...);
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
    for (auto& e : added_)
      if (e.id != 0) handlers_.push_back(std::move(e));
    added_.clear();
  }
  std::vector<Entry> handlers_;
  std::vector<Entry> added_;  // subscribed during a raise; joins `handlers_` after it
  Subscription next_ = 1;
  int raising_ = 0;
};

}  // namespace citywide::platform
