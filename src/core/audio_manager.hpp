#pragma once
// The scene's sound board and the open world's radio, whose songs are loaded by name.
#include <string>
#include <vector>

#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

class MAudioManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(MAudioManager);
  using Clips = std::vector<platform::ClipRef>;
  using Source = platform::Handle<platform::AudioSource>;

  static MAudioManager* Instance(platform::Runtime& rt) { return rt.instance<MAudioManager>(); }

  Clips menDieClips, womenDieClips, explosionClips, doorCarOpenClips, doorCarCloseClips;
  platform::ClipRef missionCompleteClip, exitCarFrictionClip, objectCollectClip;
  Source audioSource;       // explosions and doors
  Source hitAudioSource;    // death cries
  Source extraAudioSource;  // exit friction, mission complete, pick-up
  Source radioAudioSource;
  Source ringingClips;  // the phone ring's source
  platform::ClipRef ringingSounds;
  std::vector<Source> policeAudioSourcePool;  // used in turn for positioned sounds
  std::string activeScene;                    // read when enabled
  std::vector<std::string> songsName;         // resource names of the radio songs
  int songIndex = 0;

  void PlayMenDieAudio();
  void PlayWomenDieAudio();
  void PlayCarExplosionClip();
  void OpenCarDoorClip();
  void CloseCarDoorClip();
  void PlayExitCarFrictionClip();
  void PlayMissionCompleteAudio();
  void PlayObjectCollectedAudio();
  void PlayRadioSong();
  void PlayNextSong();
  void PlayPreviousSong();
  void StopRadio();
  void PlayAudioClip(const platform::ClipRef& clip, const platform::Vec3& position);

  // The name of the chosen song, or "" when there are none.
  std::string currentSongName() const;

  // The table's rows, and the radio source's "radioPlaying" and "radioClip" only while that
  // source exists (a table's rows are always written).

 protected:
  void awake() override;
  void onEnable() override;

 private:
  void playRandom(const Clips& clips, const Source& source, const char* clipsField,
                  const char* sourceField);
  void playOnce(const platform::ClipRef& clip, const char* clipField);
  void startSongLoader();
  platform::Routine SongLoader(std::string name);

  int poolIndex = 0;
};

// The radio panel: next, previous, pause and volume buttons.
class MRadio : public platform::Component {
 public:
  CITYWIDE_FIELDS(MRadio);
  platform::Handle<platform::Text> Songname;
  platform::Handle<platform::Image> ResumePauseImage;
  std::string pauseSprite, resumeSprite;

  void NextSong();
  void PreviousSong();
  void VolumeUp();
  void VolumeDown();
  void PauseOrResume();
  void CloseRadio();
  void PlayAgain();

  bool paused() const { return isPaused; }
  // The table's rows, and "Songname", the label's text, only while the label exists.

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Routine StartAfterDelay();
  void showSongName();
  bool isPaused = false;
};

}  // namespace citywide::core
