/*
 * Passes each log line to the registered sinks in the order they were added, on the thread that
 * wrote it. One process-wide registry and its mutex serve all callers, so a sink must not call
 * write, addSink or removeSink itself. Capture is one such sink, storing lines under a second
 * mutex that its readers share.
 */
#include "platform/runtime/log.hpp"

#include <algorithm>

namespace citywide::platform::log {

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<SinkId, Sink>> sinks;
  SinkId next = 1;
};
Registry& registry() {
  // Built on first use, so logging works even during static initialization.
  static Registry r;
  return r;
}
}  // namespace

const char* levelName(Level level) {
  switch (level) {
    case Level::Info:
      return "INFO";
    case Level::Warning:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "?";
}

SinkId addSink(Sink sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.emplace_back(r.next, std::move(sink));
  // Still under the lock, so two threads cannot get the same id; ids are not reused after removal.
  return r.next++;
}

void removeSink(SinkId id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [id](const auto& s) { return s.first == id; });
}

void write(Level level, std::string_view text) {
  auto& r = registry();
  // Sinks are called under the lock so lines from the traffic worker and the game thread
  // never interleave inside a sink.
  std::lock_guard lock(r.mutex);
  for (auto& [id, sink] : r.sinks) sink(level, text);
}

Capture::Capture() {
  // Registered in the body, once mutex_ and lines_ exist, because another thread may write
  // immediately.
  id_ = addSink([this](Level level, std::string_view text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(text)});
  });
}

Capture::~Capture() {
  // Waits for a write in progress, so no sink call can reach the members once they are destroyed.
  removeSink(id_);
}

std::vector<Line> Capture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Capture::texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) out.push_back(l.text);
  return out;
}

int Capture::count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == text; }));
}

int Capture::countContaining(std::string_view part, Level level) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
    // An empty part matches every line of that level.
    return l.level == level && l.text.find(part) != std::string::npos;
  }));
}

void Capture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace citywide::platform::log
