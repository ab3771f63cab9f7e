#pragma once
// The mission countdown on the HUD: whole seconds of game time, a red blinking display and a
// beep in the last ten seconds, and failure reported to the game controller at zero.
#include <string>

#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

class MTimer : public platform::Component {
 public:
  CITYWIDE_FIELDS(MTimer);
  platform::Handle<platform::Text> mission_time_text;
  platform::Handle<platform::AudioSource> beepAudioSource;

  bool isTimeStart = false;
  int current_time = 0;  // whole game seconds at the start of the current minute
  int minutes = 0;       // minutes left after the current one
  int seconds = 0;       // seconds value at current_time

  void StartTime(int min, int sec);
  // One step of the countdown; runs each frame while isTimeStart.
  void Timer();

  // The table's rows, and "text", the display's text, only while the display exists (a
  // table's rows are always written).

 protected:
  void update() override;
  void onDisable() override;

 private:
  std::string minutes_prefix;
  std::string seconds_prefix;
};

}  // namespace citywide::core
