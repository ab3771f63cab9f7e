#pragma once
// A configuration file being read: its text is kept so that every error names the file, the
// line and the key, "<file>:<line>: <key>: <reason>". Sections of it are read by the field
// tables (fields.hpp) of the components and structs they configure.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

namespace citywide::platform {

class ConfigFile {
 public:
  explicit ConfigFile(std::string path) : path_(std::move(path)) {}

  // Reads and parses the file, which must hold one JSON object; false with `error` set.
  bool parse(std::string& error);
  // The same for text already read (as if it were the file's).
  bool parseText(std::string text, std::string& error);
  const nlohmann::json& root() const { return root_; }
  const std::string& path() const { return path_; }

  // "<file>:<line>: <key>: <reason>", the line being where the key's last part first appears.
  std::string fail(std::string_view key, std::string_view reason) const;

 private:
  size_t lineOfOffset(size_t byte) const;
  size_t lineOfKey(std::string_view dotted) const;

  std::string path_;
  std::string text_;
  nlohmann::json root_;
};

// One object of a configuration file and its dotted place in it ("wanted",
// "wanted.progressConfigurations[1]"); the top level has an empty place.
struct ConfigSection {
  const ConfigFile& file;
  const nlohmann::json& value;
  std::string place;

  // The dotted name of `key` inside this section.
  std::string keyName(std::string_view key) const {
    return place.empty() ? std::string(key) : place + "." + std::string(key);
  }
  std::string fail(std::string_view key, std::string_view reason) const {
    return file.fail(keyName(key), reason);
  }
  // `out` = the sub-object at `key`, or null when absent; false (with `error`) when the key
  // holds something else.
  bool object(std::string_view key, const nlohmann::json*& out, std::string& error) const;
  ConfigSection child(std::string_view key, const nlohmann::json& v) const {
    return {file, v, keyName(key)};
  }
  // Fails on any key not in `allowed`.
  bool onlyKeys(const std::set<std::string, std::less<>>& allowed, std::string& error) const;
};

}  // namespace citywide::platform
