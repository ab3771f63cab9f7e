#pragma once
// The game's log. Lines go to every registered sink; the command prints them behind the real
// time and level (docs/log-format.md), tests capture them.
#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace citywide::platform::log {

enum class Level { Info, Warning, Error };
const char* levelName(Level level);

struct Line {
  Level level;
  std::string text;
};

using Sink = std::function<void(Level, std::string_view)>;
using SinkId = int;

SinkId addSink(Sink sink);
void removeSink(SinkId id);

void write(Level level, std::string_view text);

template <class... A>
void info(fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warning(fmt::format_string<A...> f, A&&... a) {
  write(Level::Warning, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, fmt::format(f, std::forward<A>(a)...));
}

// Collects every line written while it lives. Thread-safe.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> texts() const;
  // Number of captured lines whose text equals `text` exactly.
  int count(std::string_view text) const;
  bool contains(std::string_view text) const { return count(text) > 0; }
  // Number of lines at `level` whose text contains `part`.
  int countContaining(std::string_view part, Level level) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  SinkId id_;
};

}  // namespace citywide::platform::log
