// The wanted level's configuration in openworld.json: bad values name the file, the line, the
// key and the reason; the shipped file reads as written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "police/wanted_level.hpp"
#include "scenes/assets.hpp"

namespace citywide::testing {
namespace {

TEST(WantedConfigFile, BadValuesNameTheFileTheKeyAndTheReason) {
  // Each row holds a single fault, so the expected message is unambiguous. In the minQuantity row
  // the first band is an empty object that passes, which shows that a band may leave keys out and
  // that the index in the message is that of the faulty band, 1.
  const struct {
    const char* wanted;   // the "wanted" object's text
    const char* message;  // after "<file>:2: "
  } cases[] = {
      {R"({"fleetime": 3})", "wanted.fleetime: unknown key"},
      {R"({"fleeTime": 0})", "wanted.fleeTime: 0 is outside 0.01..3600"},
      {R"({"maxAllowedPoliceCars": 1.5})",
       "wanted.maxAllowedPoliceCars: 1.5 is not a whole number"},
      {R"({"layersToDetectPoints": [20, 32]})",
       "wanted.layersToDetectPoints: expected a list of layers 0..31"},
      {R"({"progressionDistribution": {"Dog": 0.1}})",
       "wanted.progressionDistribution.Dog: unknown key"},
      {R"({"progressionDistribution": {"Civilian": 2}})",
       "wanted.progressionDistribution.Civilian: 2 is outside 0..1"},
      {R"({"progressConfigurations": []})",
       "wanted.progressConfigurations: expected a list of star bands, lowest first"},
      {R"({"progressConfigurations": [{"npcTypes": ["Tank"]}]})",
       "wanted.progressConfigurations[0].npcTypes: \"Tank\" is not a police template "
       "(PoliceOfficer)"},
      {R"({"progressConfigurations": [{}, {"minQuantity": 3, "maxQuantity": 2}]})",
       "wanted.progressConfigurations[1].maxQuantity: 2 is below minQuantity 3"},
      {R"({"progressConfigurations": [{"colorRange": [1, 0, 0]}]})",
       "wanted.progressConfigurations[0].colorRange: expected four numbers 0..1 [r, g, b, a]"},
  };
  const std::string path = std::string(CITYWIDE_BINARY_DIR) + "/wanted_test_config.json";
  for (const auto& [wanted, message] : cases) {
    std::ofstream(path) << "{\n  \"wanted\": " << wanted << "\n}\n";
    scenes::GameAssets out;
    std::string error;
    EXPECT_FALSE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << wanted;
    EXPECT_EQ(error, path + ":2: " + message) << wanted;
  }
  scenes::GameAssets out;
  std::string error;
  ASSERT_TRUE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error)) << error;
  // The controller's own table reads the shipped section into it.
  const platform::ConfigFile& file = *out.openWorld.file;
  // Filled straight from the parsed section, without a scene. `file` refers into `out`, so `out`
  // has to stay alive while the table reads.
  police::PoliceWantedLevelController w;
  ASSERT_TRUE(police::PoliceWantedLevelController::fields().read(
      w, {file, file.root()["wanted"], "wanted"}, error))
      << error;
  // Stops the test on a wrong count, since the checks below index band 4, the last of five.
  ASSERT_EQ(w.progressConfigurations.size(), 5u);
  EXPECT_EQ(w.progressConfigurations[4].minChopperQuantity, 1);
  EXPECT_EQ(w.progressConfigurations[4].name, "Star-5");
  EXPECT_EQ(w.progressConfigurations[4].previousProgressIndex, 4);
  // At 0.05 a kill, three kills give the 0.15 that the wanted scene test expects on the bar.
  EXPECT_EQ(w.progressionDistribution[1].progressionAmount, 0.05f);  // a civilian
  // Layers become bits of one 32-bit mask: layer 20 alone is 1 << 20. That is why layer 32 is
  // refused above.
  EXPECT_EQ(w.layersToDetectPoints, 1u << 20);
}

TEST(OpenWorldConfigFile, TheAdvertIntervalIsADecimalNumberOfSecondsAsText) {
  const std::string path = std::string(CITYWIDE_BINARY_DIR) + "/ads_test_config.json";
  // The raw strings keep the JSON quotes, so the bare 45 fails for being a number and not text,
  // while "1e999" is well formed but too large for a double.
  for (const char* bad : {R"("forty")", R"("-45")", R"("")", "45", R"("45s")", R"("1e999")"}) {
    std::ofstream(path) << "{\n  \"gameplayAdSeconds\": " << bad << "\n}\n";
    scenes::GameAssets out;
    std::string error;
    EXPECT_FALSE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << bad;
    EXPECT_EQ(error, path +
                         ":2: gameplayAdSeconds: expected a decimal number of seconds >= 0 as "
                         "text, e.g. \"45\"")
        << bad;
  }
  std::ofstream(path) << "{\n  \"gameplayAdSeconds\": \"30.5\"\n}\n";
  scenes::GameAssets out;
  std::string error;
  EXPECT_TRUE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << error;
}

}  // namespace
}  // namespace citywide::testing
