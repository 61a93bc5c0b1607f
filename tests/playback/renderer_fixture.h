#pragma once
// A main window in a temporary program folder playing a schedule through the real renderer,
// with the multimedia timers on virtual time: the fixture of the content loader tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <cstring>
#include <vector>

#include "fake_timer_device.h"
#include "platform/clock.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "temp_app_dir.h"

inline _STItem ScheduleRow(const char* name, uint8_t fileType, int32_t stay = 0,
                           _STEffectPair enter = {0, 0}, int32_t background = 0) {
  _STItem item{};
  std::strncpy(item.ContentName, name, sizeof item.ContentName - 1);
  item.FileType = fileType;
  item.MainEnterEffect = enter;
  item.StayTime = stay;
  item.BGIndex = background;
  return item;
}

class RendererFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    Screen(8, 4, 24);
    form->Setup.EffectSpeed = 2;
    Clock::SetTickSource([this] { return ++tick; });
  }
  void TearDown() override { CloseForm(form); }

  void Screen(int w, int h, int programType) { SetScreen(*form, w, h, programType); }
  void Write(const QString& relative, const QByteArray& bytes) {
    dir.write(relative, bytes.toStdString());
  }
  void Play(const std::vector<_STItem>& rows) {
    std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
    for (size_t i = 0; i < rows.size(); ++i) form->Schedule[i] = rows[i];
    form->ScheduleCount = static_cast<int32_t>(rows.size());
    form->ScheduleIndex = 0;
    form->SetDisplayRunning(true);
    ASSERT_NE(form->Preview, nullptr);
  }
  // Advances virtual time in steps of `step` ms until `done` or `limit` ms have passed.
  template <typename F>
  bool RunUntil(int limit, F done, int step = 10) {
    for (int ms = 0; ms < limit; ms += step) {
      if (done()) return true;
      device.Advance(step);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
  }
  // Advances the multimedia timers by `ms`, then lets the pause between passes run out if one
  // began (it runs on a real timer, from the event loop).
  void AdvanceWithPasses(int ms) {
    device.Advance(ms);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->PassPauseTimer || !form->PassPauseTimer->isActive(); }, 20000));
  }
  TFormPreview& P() { return *form->Preview; }
  const QImage& ScreenImage() { return form->Preview->PaintBox->Canvas; }
  // The colour of the log line that holds `text`; invalid when there is none.
  QColor LogColour(const QString& text) {
    const QTextDocument* doc = form->RichEditLog->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (b.text().contains(text)) return b.begin().fragment().charFormat().foreground().color();
    return QColor();
  }
  int LogLines(const QString& text) {
    int n = 0;
    const QTextDocument* doc = form->RichEditLog->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) n += b.text().contains(text);
    return n;
  }

  FakeTimerDevice device;  // before the form: outlives every timer
  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  int64_t tick = 0;
};
