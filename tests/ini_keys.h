#pragma once
// Reading a written settings file back in tests.
#include <string>
#include <vector>

// The keys of one section of a settings file, in file order.
inline std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
  std::vector<std::string> keys;
  bool in = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 2;
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + section + "]";
    } else if (in && line.find('=') != std::string::npos) {
      keys.push_back(line.substr(0, line.find('=')));
    }
  }
  return keys;
}

// The value of `key` in `section` of a settings file's text; "<none>" when it is not there.
inline std::string ValueOf(const std::string& text, const std::string& section,
                           const std::string& key) {
  bool in = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 2;
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + section + "]";
    } else if (in && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "<none>";
}
