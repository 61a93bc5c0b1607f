#pragma once
// A test that needs an outside tool (an X server, xdotool, gst-launch-1.0, the sound server)
// skips where the tool is not installed, but fails where it must be: the test script, which
// installs every tool, sets ZEBL_REQUIRE_TOOLS=1, and CI sets CI=true, so a missing install
// step turns the run red instead of passing with the test left out.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

inline bool ToolsRequired() {
  return qgetenv("ZEBL_REQUIRE_TOOLS") == "1" || qgetenv("CI").toLower() == "true";
}

// Ends the current test (or its SetUp) for a missing tool: a skip, or a failure when tools are
// required.  `reason` is streamed as a GoogleTest message.
#define ZEBL_SKIP_FOR_MISSING_TOOL(reason)                                          \
  do {                                                                              \
    if (ToolsRequired()) GTEST_FAIL() << reason << " (a required tool is missing)"; \
    GTEST_SKIP() << reason;                                                         \
  } while (0)
