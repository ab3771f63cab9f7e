#pragma once
// The vocabulary the whole game shares: stored-settings keys, tags, layers, scene names and
// resource names. Everything that compares or stores one of these texts uses the constant.
#include <string>
#include <string_view>

namespace citywide::core {

// Key constants of the settings store, as the game has always named them. Only some of them
// are keys in use; the rest are kept because stored files and tools may refer to them.
struct Prefs {
  static constexpr const char* mode = "Mode";
  static constexpr const char* Coin = "coins";  // in use
  static constexpr const char* rescueLevel = "Rescue Level";
  static constexpr const char* brigadeLevel = "Brigade Level";
  static constexpr const char* Volume = "volume";  // in use
  static constexpr const char* Quality = "quality";
  static constexpr const char* Tutorial = "Tutorial";                    // in use
  static constexpr const char* questNumber = "QuestNumber";              // in use
  static constexpr const char* sequenceCompleted = "SequenceCompleted";  // in use
  static constexpr const char* environment = "Environment";
};

// Every stored-settings key in use. Values are integers unless noted; flags are 1, or 6676
// for the three marker keys.
namespace keys {
inline constexpr const char* coins = "coins";
inline constexpr const char* playerOwnedPrefix = "Player";  // + roster index in decimal
inline constexpr const char* PlayerBought = "PlayerBought";
inline constexpr const char* Tutorial = "Tutorial";
inline constexpr const char* otp = "otp";
inline constexpr const char* myotp = "myotp";
inline constexpr const char* volume = "volume";  // float
inline constexpr const char* ticks = "ticks";
inline constexpr const char* P_SuperP_FirstTime = "P_SuperP_FirstTime";
inline constexpr const char* P_SuperP_1 = "P_SuperP_1";
inline constexpr const char* P_SuperP_2 = "P_SuperP_2";
inline constexpr const char* P_SuperP_3 = "P_SuperP_3";
inline constexpr const char* Laser = "Laser";
inline constexpr const char* CountData = "CountData";
inline constexpr const char* RateUs = "RateUs";
inline constexpr const char* Five = "Five";
inline constexpr const char* gameOpenCounter = "gameOpenCounter";
inline constexpr const char* RemoveInterAds = "RemoveInterAds";
inline constexpr const char* ButtonCountPrefix = "ButtonCount_";  // + button index
inline constexpr const char* ButtonCountIndex = "ButtonCountIndex";
inline constexpr const char* SelectedStuntCar = "SelectedStuntCar";
inline constexpr const char* SelectedStuntLevel = "SelectedStuntLevel";
inline constexpr const char* SelectedLevel = "Selected Level";
inline constexpr const char* QuestNumber = "QuestNumber";
inline constexpr const char* SequenceCompleted = "SequenceCompleted";
inline constexpr const char* CutsceneLoaded = "CutsceneLoaded";
inline constexpr const char* MCarStollenDealerMission = "MCarStollenDealerMission";
inline constexpr const char* MCarStuntsDealerMission = "MCarStuntsDealerMission";
inline constexpr const char* MOfficersDealerMission = "MOfficersDealerMission";
inline constexpr const char* taskScenePrefix = "taskScene";           // + taskUID
inline constexpr const char* taskOutroScenePrefix = "tasOutroScene";  // + taskUID
inline constexpr const char* isAppRated = "isAppRated";
inline constexpr const char* remindRating = "remindRating";

// The two flag values the game stores.
inline constexpr int kFlagSet = 1;
inline constexpr int kMarker = 6676;  // "Tutorial", "RateUs" and the dealer-name key

inline std::string playerOwned(int rosterIndex) {
  return playerOwnedPrefix + std::to_string(rosterIndex);
}
}  // namespace keys

namespace tags {
inline constexpr const char* Player = "Player";
inline constexpr const char* CarPlayer = "CarPlayer";
inline constexpr const char* PLAYER = "PLAYER";
inline constexpr const char* CarTrigger = "CarTrigger";
inline constexpr const char* TrafficCar = "TrafficCar";
inline constexpr const char* Pedestrain = "Pedestrain";
inline constexpr const char* FemalePedestrain = "FemalePedestrain";
inline constexpr const char* Enemy = "Enemy";
inline constexpr const char* Crash = "Crash";
inline constexpr const char* SavePoint = "SavePoint";
inline constexpr const char* SloMo = "SloMo";
inline constexpr const char* finish = "finish";
inline constexpr const char* BreakAble = "BreakAble";
inline constexpr const char* prop = "prop";
inline constexpr const char* Untagged = "Untagged";
inline constexpr const char* TrashBlue = "TrashBlue";
inline constexpr const char* TrashGreen = "TrashGreen";
inline constexpr const char* TrashRed = "TrashRed";
inline constexpr const char* TrashYellow = "TrashYellow";
inline constexpr const char* MainCamera = "MainCamera";
}  // namespace tags

// What objects are on a watcher's map (platform::MapKind): replays draw each kind with its
// own shape and colour.
namespace kinds {
inline constexpr const char* player = "player";
inline constexpr const char* car = "car";
inline constexpr const char* bike = "bike";
inline constexpr const char* policeCar = "police-car";
inline constexpr const char* stuntCar = "stunt-car";
inline constexpr const char* jetPack = "jet-pack";
inline constexpr const char* pedestrian = "pedestrian";
inline constexpr const char* officer = "officer";
inline constexpr const char* enemy = "enemy";
inline constexpr const char* helicopter = "helicopter";
inline constexpr const char* rideableHelicopter = "rideable-helicopter";  // the player's to fly
inline constexpr const char* rocket = "rocket";                           // in flight
inline constexpr const char* explosion = "explosion";                     // a rocket's hit
inline constexpr const char* effect = "effect";
inline constexpr const char* marker = "marker";
inline constexpr const char* prop = "prop";  // street furniture: trees, poles, cones, bins
}  // namespace kinds

// Layers set by code on vehicles; the rest of the table is in docs/layers.md.
namespace layers {
inline constexpr int kUndrivenVehicle = 10;
inline constexpr int kPlayerVehicle = 11;
inline constexpr int kPursuingPolice = 16;
}  // namespace layers

namespace scenes {
inline constexpr const char* NewNewMenu = "NewNewMenu";
inline constexpr const char* MainMenu = "MainMenu";
inline constexpr const char* OpenWorld = "OpenWorld";
inline constexpr const char* Tutorial = "Tutorial";
inline constexpr const char* StuntMode = "StuntMode";
inline constexpr const char* LuckyWheel = "LuckyWheel";
inline constexpr const char* AdsTesting = "AdsTesting";
inline constexpr const char* gpscene = "gpscene";
}  // namespace scenes

namespace resources {
inline constexpr const char* carDriverSuffix = "CarDriver";
inline constexpr const char* jetDriverSuffix = "JetDriver";
inline constexpr const char* pathMaterial = "material/path_mat";
// The characters a player can be, by resource name.
inline constexpr const char* kCharacters[] = {"FireManNew1", "FireManNew2", "FireManNew3",
                                              "FireManRed",  "FireMan",     "FireManGreen",
                                              "FireManBlue", "Megan"};
inline constexpr const char* kCloneSuffix = "(Clone)";
}  // namespace resources

}  // namespace citywide::core
