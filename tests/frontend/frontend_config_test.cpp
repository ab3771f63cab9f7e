/*
 * Loads the shipped frontend.json, then puts faulty texts through readFrontendConfig one by one.
 * Parsing and reading are separate steps: ConfigFile takes the text under a file name, and the
 * reader checks its keys and values. A refused text has to give an error that begins with the
 * file, line and key, and has to leave the target config as it was.
 */
#include "frontend/frontend_config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using frontend::FrontendConfig;

TEST(FrontendConfig, TheShippedFileReadsAndFaultsNameTheFileLineAndKey) {
  FrontendConfig shipped;
  std::string error;
  ASSERT_TRUE(frontend::loadFrontendConfig(std::string(CITYWIDE_ASSETS_DIR) + "/frontend.json",
                                           shipped, error))
      << error;
  EXPECT_EQ(shipped.storePage(), "market://details?id=com.citywide.game");
  EXPECT_EQ(shipped.rosterNames.size(), shipped.rosterPrices.size());

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{\n \"rosterName\": []\n}", "f.json:2: rosterName: unknown key"},
      {"{\n \"rosterNames\": [\"FireMan\", \"Batman\"],\n \"rosterPrices\": [0, 1]\n}",
       "f.json:2: rosterNames: 'Batman' is no character"},
      {"{\n \"rosterNames\": [\"FireMan\"],\n \"rosterPrices\": [0, 5]\n}",
       "f.json:3: rosterPrices: needs one price per roster name"},
      {"{\n \"rosterPrices\": [0, -5, 1, 2]\n}", "f.json:2: rosterPrices"},
      {"{\n \"applicationId\": \"\"\n}", "f.json:2: applicationId: must not be empty"},
      {"{\n \"openWorldAtStart\": 1\n}", "f.json:2: openWorldAtStart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::ConfigFile file("f.json");
    // These texts are well-formed JSON, so parsing has to succeed and the refusal must come from
    // the reader.
    ASSERT_TRUE(file.parseText(c.text, error)) << error;
    FrontendConfig out;
    out.applicationId = "kept";
    EXPECT_FALSE(frontend::readFrontendConfig(file, out, error));
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(out.applicationId, "kept");  // nothing half-applied
  }
}

}  // namespace
}  // namespace citywide::testing
