/*
 * Parsed JSON values carry no positions here, so the source text is kept beside the tree and
 * searched again whenever an error needs a line number. Reading from disk ends in parseText, which
 * stores the text before parsing so that syntax errors can be located too. The section checks run
 * on the parsed tree and report through the same key search.
 */
#include "platform/runtime/config_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace citywide::platform {

using nlohmann::json;

bool ConfigFile::parse(std::string& error) {
  // The reason is named: a missing file, a folder given for a file, a file not readable.
  std::error_code ec;
  // Opening a folder as a stream can succeed on some platforms and fail only on reading, so it is
  // caught first. A path that does not exist passes this test and fails at the open below.
  if (std::filesystem::is_directory(path_, ec)) {
    error = fmt::format("{}: cannot be read: Is a directory", path_);
    return false;
  }
  // Cleared so that a code left by an earlier call is not reported as the reason for this failure.
  errno = 0;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    error = fmt::format("{}: cannot be read: {}", path_,
                        std::strerror(errno != 0 ? errno : ENOENT));
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return parseText(ss.str(), error);
}

bool ConfigFile::parseText(std::string text, std::string& error) {
  text_ = std::move(text);
  try {
    root_ = json::parse(text_);
  } catch (const json::parse_error& e) {
    error = fmt::format("{}:{}: syntax error: {}", path_, lineOfOffset(e.byte), e.what());
    return false;
  } catch (const json::out_of_range& e) {
    // A number too large for a double ("1e400"); the parser names it, not where it stands.
    const std::string what = e.what();
    const size_t open = what.find('\''), close = what.rfind('\'');
    const std::string number =
        open != std::string::npos && close > open ? what.substr(open + 1, close - open - 1) : "";
    const size_t at = number.empty() ? std::string::npos : text_.find(number);
    error = fmt::format("{}:{}: {} is too large a number", path_,
                        at == std::string::npos ? 1 : lineOfOffset(at + 1),
                        number.empty() ? "a value" : number);
    return false;
  }
  if (!root_.is_object()) {
    error = fmt::format("{}:1: the file must hold one JSON object", path_);
    return false;
  }
  return true;
}

std::string ConfigFile::fail(std::string_view key, std::string_view reason) const {
  return fmt::format("{}:{}: {}: {}", path_, lineOfKey(key), key, reason);
}

size_t ConfigFile::lineOfOffset(size_t byte) const {
  size_t line = 1;
  for (size_t i = 0; i < text_.size() && i + 1 < byte; ++i) line += text_[i] == '\n';
  return line;
}

size_t ConfigFile::lineOfKey(std::string_view dotted) const {
  const size_t dot = dotted.rfind('.');
  const std::string_view last = dotted.substr(dot == std::string_view::npos ? 0 : dot + 1);
  const std::string_view bare = last.substr(0, last.find('['));
  const size_t at = text_.find("\"" + std::string(bare) + "\"");
  return at == std::string::npos ? 1 : lineOfOffset(at + 1);
}

bool ConfigSection::object(std::string_view key, const json*& out, std::string& error) const {
  out = nullptr;
  const auto it = value.find(key);
  if (it == value.end()) return true;
  if (!it->is_object()) {
    error = fail(key, "expected an object");
    return false;
  }
  // Points into the section's own JSON tree, so it is usable only while that tree lives unchanged.
  out = &*it;
  return true;
}

bool ConfigSection::onlyKeys(const std::set<std::string, std::less<>>& allowed,
                             std::string& error) const {
  for (auto it = value.begin(); it != value.end(); ++it)
    if (!allowed.contains(it.key())) {
      error = fail(it.key(), "unknown key");
      return false;
    }
  return true;
}

}  // namespace citywide::platform
