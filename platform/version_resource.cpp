/*
 * Answers only the FileVersion key, joining four build-configured numbers with dots; others get
 * empty text.
 */
#include "platform/version_resource.h"

#include <string>

AnsiString VersionString(const AnsiString& key) {
  if (key != "FileVersion") return {};
  return std::to_string(ZEBL_VERSION_MAJOR) + "." + std::to_string(ZEBL_VERSION_MINOR) + "." +
         std::to_string(ZEBL_VERSION_PATCH) + "." + std::to_string(ZEBL_VERSION_TWEAK);
}
