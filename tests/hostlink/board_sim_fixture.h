#pragma once
// The board simulator (tools/board-sim) on one end of a pair of linked pseudo-terminals made
// by socat, a main window in a temporary program folder with its board port on the other.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <memory>

#include "link_test_support.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

class BoardSimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    boardEnd = app.file("board");
    displayEnd = app.file("display");
    socat.start("socat", {"pty,raw,echo=0,link=" + boardEnd, "pty,raw,echo=0,link=" + displayEnd});
    ASSERT_TRUE(socat.waitForStarted());
    ASSERT_TRUE(
        PumpUntil([&] { return QFileInfo::exists(boardEnd) && QFileInfo::exists(displayEnd); }));
    form = app.makeForm();
  }
  void TearDown() override {
    CloseForm(form);
    for (QProcess* p : {&sim, &socat}) {
      p->kill();
      p->waitForFinished();
    }
  }
  // Starts the simulator with the options `mode`, waits for its "ready" and opens the board
  // port on the display's end.
  void StartSim(const QStringList& mode) {
    sim.start(QStringLiteral(ZEBL_BINARY_DIR "/board-sim"),
              QStringList{"--device", boardEnd} + mode);
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(PumpUntil([&] { return sim.canReadLine(); }));
    ASSERT_EQ(sim.readLine().trimmed(), "ready");
    ASSERT_EQ(
        form->OpenBoardLink(QStringToCp949(QFileInfo(displayEnd).canonicalFilePath()), 6, 0, 0), 1);
  }

  TempAppDir app;
  QString boardEnd, displayEnd;
  QProcess socat, sim;
  std::unique_ptr<TFormMain> form;
};
