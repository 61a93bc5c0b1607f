// The look whether the shown main window reached the screen, on the offscreen platform: there
// the platform shows its windows itself and no window manager can lose the request, so the
// look ends at its first tick, asks nothing again and says nothing.  (Under X with a window
// manager that loses the request: tests/e2e/late_window_manager_e2e_test.cpp.)
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "core/form_main.h"
#include "temp_app_dir.h"

namespace {

TEST(WindowShown, OffscreenTheLookEndsAtItsFirstTickWithoutALine) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->show();
  ASSERT_TRUE(form->ShowWatchTimer->isActive()) << "the showing was not looked at";
  // One tick is 1 s; the limit only keeps a look that never ends from hanging the run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->ShowWatchTimer->isActive(); }, 60000))
      << "the look goes on without end";
  EXPECT_FALSE(form->WindowNotShownSaid) << "said that the window was not shown";
  CloseForm(form);
}

}  // namespace
