/*
 * Plays the game's sound effects and runs the radio through its panel. Effects go to fixed sources
 * or, when positioned, to a pool used in turn. For the radio, MRadio asks the MAudioManager
 * instance for a song, the manager moves songIndex and starts a load, and the radio source plays
 * the clip once it arrives. The panel's label follows songIndex, so it can name a song that is
 * still loading. MRadio tests for a missing manager on each use, so the panel works silently
 * without one.
 */
#include "core/audio_manager.hpp"

#include <nlohmann/json.hpp>

#include "core/names.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

namespace {
// startSongLoader both stops and starts the routine under this name; the two must match for a new
// request to replace the old one.
constexpr const char* kSongLoader = "SongLoader";
constexpr float kVolumeStep = 0.1f;
constexpr double kRadioStartDelay = 2;   // real seconds after the panel opens
constexpr double kRadioReturnDelay = 1;  // game seconds after the panel closes
}  // namespace

// --- sound board --------------------------------------------------------------------------

void MAudioManager::awake() {
  runtime().setInstance<MAudioManager>(*this);
}

void MAudioManager::onEnable() {
  // The name is taken at enable time and PlayRadioSong relies on it. With no active scene it is
  // empty, which keeps that call from choosing a song.
  Scene* s = runtime().activeScene();
  activeScene = s ? s->name() : "";
}

// Reports a missing source or an empty list under the given field names instead of playing. The
// field names are only for those reports.
void MAudioManager::playRandom(const Clips& clips, const Source& source, const char* clipsField,
                               const char* sourceField) {
  if (!require(*this, source, sourceField)) return;
  if (clips.empty()) {
    reportMissing(*this, clipsField);
    return;
  }
  // The upper bound has to be exclusive: three clips give indexes 0 to 2. The same clip may come
  // up twice running.
  source->clip = clips[runtime().random().range(0, static_cast<int>(clips.size()))];
  source->play();
}

void MAudioManager::PlayMenDieAudio() {
  playRandom(menDieClips, hitAudioSource, "menDieClips", "hitAudioSource");
}
void MAudioManager::PlayWomenDieAudio() {
  playRandom(womenDieClips, hitAudioSource, "womenDieClips", "hitAudioSource");
}
void MAudioManager::PlayCarExplosionClip() {
  playRandom(explosionClips, audioSource, "explosionClips", "audioSource");
}
void MAudioManager::OpenCarDoorClip() {
  playRandom(doorCarOpenClips, audioSource, "doorCarOpenClips", "audioSource");
}
void MAudioManager::CloseCarDoorClip() {
  playRandom(doorCarCloseClips, audioSource, "doorCarCloseClips", "audioSource");
}

void MAudioManager::PlayExitCarFrictionClip() {
  if (!require(*this, extraAudioSource, "extraAudioSource") ||
      !require(*this, exitCarFrictionClip.get(), "exitCarFrictionClip"))
    return;
  extraAudioSource->clip = exitCarFrictionClip;
  extraAudioSource->play();
}

// Leaves the source's clip field alone, unlike PlayExitCarFrictionClip, which assigns it on the
// same source.
void MAudioManager::playOnce(const ClipRef& clip, const char* clipField) {
  if (!require(*this, extraAudioSource, "extraAudioSource") ||
      !require(*this, clip.get(), clipField))
    return;
  extraAudioSource->playOneShot(clip);
}

void MAudioManager::PlayMissionCompleteAudio() {
  playOnce(missionCompleteClip, "missionCompleteClip");
}
void MAudioManager::PlayObjectCollectedAudio() {
  playOnce(objectCollectClip, "objectCollectClip");
}

void MAudioManager::PlayAudioClip(const ClipRef& clip, const Vec3& position) {
  if (policeAudioSourcePool.empty()) {
    reportMissing(*this, "policeAudioSourcePool");
    return;
  }
  // Wrapping before use keeps the index valid even if the pool has shrunk. With three sources the
  // calls use 0, 1, 2, then 3 wraps to 0.
  poolIndex %= static_cast<int>(policeAudioSourcePool.size());
  if (AudioSource* source = policeAudioSourcePool[poolIndex].get()) {
    source->clip = clip;
    source->transform().setPosition(position);
    source->play();
  } else {
    reportMissing(*this, "policeAudioSourcePool entry");
  }
  // Advances after an empty entry too, so one missing source costs a single sound and the next
  // call moves on.
  poolIndex += 1;
}

// --- radio --------------------------------------------------------------------------------

void MAudioManager::PlayRadioSong() {
  if (activeScene != scenes::OpenWorld) return;
  if (songsName.empty()) {
    reportMissing(*this, "songsName");
    return;
  }
  // Each call picks afresh, so the radio does not resume the song it played before.
  songIndex = runtime().random().range(0, static_cast<int>(songsName.size()));
  startSongLoader();
}

void MAudioManager::PlayNextSong() {
  if (songsName.empty()) return;
  // Wraps at the end: with four songs, index 3 goes to 0. PlayPreviousSong mirrors this, taking 0
  // to 3.
  songIndex = songIndex + 1 >= static_cast<int>(songsName.size()) ? 0 : songIndex + 1;
  startSongLoader();
}

void MAudioManager::PlayPreviousSong() {
  if (songsName.empty()) return;
  songIndex = songIndex - 1 < 0 ? static_cast<int>(songsName.size()) - 1 : songIndex - 1;
  startSongLoader();
}

void MAudioManager::StopRadio() {
  if (radioAudioSource) radioAudioSource->stop();
}

std::string MAudioManager::currentSongName() const {
  // The index starts at 0, so a non-empty list gives its first name even before a song is chosen.
  // The range test covers an empty list or one that became shorter.
  if (songIndex < 0 || songIndex >= static_cast<int>(songsName.size())) return {};
  return songsName[songIndex];
}

void MAudioManager::startSongLoader() {
  // Only the latest request plays: a slower earlier load must not replace the chosen song.
  stopRoutine(std::string_view(kSongLoader));
  // Comes after the stop, so an inactive object also drops its pending load. songIndex has already
  // moved by then, and the label shows the new choice.
  if (!gameObject().activeInHierarchy()) return;
  startRoutine(SongLoader(songsName[songIndex]), kSongLoader);
}

// The name is taken by value because the routine outlives the call; a reference into songsName
// could dangle if the list changed during the load.
Routine MAudioManager::SongLoader(std::string name) {
  auto request = runtime().system<AudioClips>().loadAsync(name);
  while (!request->isDone) co_await nextFrame();
  // A song that fails to load ends the routine quietly and leaves the source as it was, while a
  // missing source is reported.
  if (!request->clip || !require(*this, radioAudioSource, "radioAudioSource")) co_return;
  radioAudioSource->clip = request->clip;
  radioAudioSource->play();
}

const Fields<MAudioManager>& MAudioManager::fields() {
  using C = MAudioManager;
  static const auto table =
      Fields<C>()
          .field("activeScene", &C::activeScene)
          .field("songIndex", &C::songIndex)
          .computed("song", [](const C& c) { return c.currentSongName(); })
          .field("poolIndex", &C::poolIndex)
          .computed("radioPlaying",
                    [](const MAudioManager& c) -> std::optional<bool> {
                      if (auto* radio = c.radioAudioSource.get()) return radio->isPlaying();
                      return std::nullopt;
                    })
          .computed("radioClip", [](const MAudioManager& c) -> std::optional<std::string> {
            auto* radio = c.radioAudioSource.get();
            if (!radio) return std::nullopt;
            // Tells apart three cases: no source gives no value, a source without a clip gives "",
            // and otherwise the clip's name is given.
            return radio->clip ? radio->clip->name : "";
          });
  return table;
}

// --- radio panel --------------------------------------------------------------------------

void MRadio::onEnable() {
  // Runs on every enable, including the one PlayAgain causes by reactivating the panel.
  startRoutine(StartAfterDelay(), "StartAfterDelay");
}

Routine MRadio::StartAfterDelay() {
  // Real time, so slowing or pausing the game clock does not hold back the first song.
  co_await waitRealtime(kRadioStartDelay);
  if (auto* audio = MAudioManager::Instance(runtime())) audio->PlayRadioSong();
  showSongName();
}

// Closing the panel silences the radio only briefly: closed at game second 10, PlayAgain brings
// back the panel and a random song at 11.
void MRadio::onDisable() {
  if (auto* audio = MAudioManager::Instance(runtime())) audio->StopRadio();
  invoke("PlayAgain", kRadioReturnDelay);
}

void MRadio::PlayAgain() {
  gameObject().setActive(true);
  if (auto* audio = MAudioManager::Instance(runtime())) audio->PlayRadioSong();
  showSongName();
}

// Call after the song has been changed, since it copies the name of the current index. Without a
// manager the label keeps its old text.
void MRadio::showSongName() {
  auto* audio = MAudioManager::Instance(runtime());
  if (!audio || !require(*this, Songname, "Songname")) return;
  Songname->setText(audio->currentSongName());
}

void MRadio::NextSong() {
  if (auto* audio = MAudioManager::Instance(runtime())) audio->PlayNextSong();
  showSongName();
}

void MRadio::PreviousSong() {
  if (auto* audio = MAudioManager::Instance(runtime())) audio->PlayPreviousSong();
  showSongName();
}

void MRadio::VolumeUp() {
  // The source is tested as well as the manager, as either may be absent; then the button does
  // nothing.
  if (auto* audio = MAudioManager::Instance(runtime()); audio && audio->radioAudioSource)
    audio->radioAudioSource->setVolume(audio->radioAudioSource->volume() + kVolumeStep);
}

void MRadio::VolumeDown() {
  if (auto* audio = MAudioManager::Instance(runtime()); audio && audio->radioAudioSource)
    audio->radioAudioSource->setVolume(audio->radioAudioSource->volume() - kVolumeStep);
}

// The flag belongs to the panel and is not read from the source, so the flag and image switch even
// when there is no radio source. The first press sets isPaused, shows pauseSprite and pauses; the
// second undoes it with resumeSprite.
void MRadio::PauseOrResume() {
  auto* audio = MAudioManager::Instance(runtime());
  AudioSource* radio = audio ? audio->radioAudioSource.get() : nullptr;
  if (isPaused) {
    isPaused = false;
    if (ResumePauseImage) ResumePauseImage->sprite = resumeSprite;
    if (radio) radio->unPause();
  } else {
    isPaused = true;
    if (ResumePauseImage) ResumePauseImage->sprite = pauseSprite;
    if (radio) radio->pause();
  }
}

void MRadio::CloseRadio() {
  // Deactivating is enough: onDisable then stops the radio and schedules the return.
  gameObject().setActive(false);
}

const Fields<MRadio>& MRadio::fields() {
  using C = MRadio;
  static const auto table =
      Fields<C>()
          .field("isPaused", &C::isPaused)
          .method("NextSong", &C::NextSong)
          .method("PreviousSong", &C::PreviousSong)
          .method("VolumeUp", &C::VolumeUp)
          .method("VolumeDown", &C::VolumeDown)
          .method("PauseOrResume", &C::PauseOrResume)
          .method("CloseRadio", &C::CloseRadio)
          .method("PlayAgain", &C::PlayAgain)
          .computed("Songname", [](const MRadio& c) -> std::optional<std::string> {
            // The row holds the label's text rather than the handle, and has no value while the
            // label is missing.
            if (auto* t = c.Songname.get()) return t->text();
            return std::nullopt;
          });
  return table;
}

}  // namespace citywide::core
