#pragma once
// The sound catalogue (assets/audio.json): every clip the game may load, with its length, and
// which clips the audio manager and the horn play. Read and checked before anything is built.
#include <map>
#include <string>
#include <vector>

namespace citywide::core {

struct AudioAssets {
  std::map<std::string, double> clips;  // every loadable clip: name -> length in seconds
  std::vector<std::string> songs;
  std::vector<std::string> menDie, womenDie, explosion, doorOpen, doorClose, horn;
  std::string missionComplete, exitCarFriction, objectCollect, beep, ringing;
  int positionedSources = 3;
};

// Reads `path`; false with one message "<file>:<line>: <key>: <reason>" on failure.
bool loadAudioAssets(const std::string& path, AudioAssets& out, std::string& error);

}  // namespace citywide::core
