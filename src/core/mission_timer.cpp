#include "core/mission_timer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/game_controller.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

namespace {
constexpr int kWarningSeconds = 10;
constexpr Color kNormal{0, 0, 0, 1};
constexpr Color kWarning{1, 0, 0, 1};
constexpr float kBlinkSeconds = 1;

int wholeGameSeconds(const Runtime& rt) {
  return static_cast<int>(rt.time());
}
}  // namespace

void MTimer::StartTime(int min, int sec) {
  if (require(*this, mission_time_text, "mission_time_text")) mission_time_text->setColor(kNormal);
  current_time = wholeGameSeconds(runtime());
  minutes = min;
  seconds = sec;
  minutes_prefix.clear();
  seconds_prefix.clear();
  isTimeStart = true;
}

void MTimer::update() {
  if (isTimeStart) Timer();
}

void MTimer::Timer() {
  const int now = wholeGameSeconds(runtime());
  int s = seconds + current_time - now;
  // A minute used up. A frame longer than a second may take the seconds past 0 (and a frame
  // longer than a minute, past several minutes): the overshoot is carried into the next minute
  // instead of showing negative seconds that never fail the mission.
  if (s <= 0 && minutes > 0) {
    while (s <= 0 && minutes > 0) {
      minutes -= 1;
      s += 59;
    }
    current_time = now;
    seconds = s;
  }
  if (minutes <= 0 && s <= 0) {
    if (beepAudioSource) beepAudioSource->stop();
    isTimeStart = false;
    if (auto* gc = MGameController::Instance(runtime())) gc->MissionFailed();
    return;
  }
  seconds_prefix = s < 10 ? "0" : "";
  minutes_prefix = minutes < 10 ? "0" : "";
  if (!require(*this, mission_time_text, "mission_time_text")) return;
  mission_time_text->setText(fmt::format("{}{}:{}{}", minutes_prefix, minutes, seconds_prefix, s));
  if (s == kWarningSeconds && minutes == 0) {
    // Every frame that shows 00:10 starts another blink and restarts the beep, as the
    // countdown always has.
    Tweens::of(runtime())
        .alpha(mission_time_text->gameObject(), 0.0f, kBlinkSeconds)
        .setLoopPingPong();
    mission_time_text->setColor(kWarning);
    if (require(*this, beepAudioSource, "beepAudioSource")) beepAudioSource->play();
  }
}

void MTimer::onDisable() {
  if (beepAudioSource) beepAudioSource->stop();
}

const Fields<MTimer>& MTimer::fields() {
  using C = MTimer;
  static const auto table =
      Fields<C>()
          .field("isTimeStart", &C::isTimeStart)
          .field("current_time", &C::current_time, {.unit = "s"})
          .field("minutes", &C::minutes)
          .field("seconds", &C::seconds, {.unit = "s"})
          .computed("text", [](const MTimer& c) -> std::optional<std::string> {
            if (auto* t = c.mission_time_text.get()) return t->text();
            return std::nullopt;
          });
  return table;
}

}  // namespace citywide::core
