// Test entry: one QApplication for the whole run, on the offscreen platform unless the
// caller chose another.
#include <gtest/gtest.h>

#include "platform/event_nesting.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The media tests play through the GStreamer backend (Debian's other backend of this Qt crashes
  // on some files).
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  // The program's own application object, so that work queued to the main loop runs where it
  // runs in the program.
  TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
