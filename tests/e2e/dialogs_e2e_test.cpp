// The settings dialog and the log window worked by a person's keys and mouse: real X events
// from xdotool on an X server of the test's own, into the dialogs as F3 and F5 open them
// (tools/dialog-driver).  One run of the tool takes every round, so the X server and the
// program start once.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QMap>
#include <QPoint>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "e2e_support.h"
#include "hostlink/link_test_support.h"
#include "missing_tool.h"

namespace {

using namespace e2e;

// A run of dialog-driver: its lines are read as they come; the controls' places and the
// values after each round are kept by name.
class DriverRun {
 public:
  DriverRun(const QProcessEnvironment& env, const QStringList& args) : env_(env) {
    tool_->setProcessEnvironment(env);
    tool_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool_->start(QStringLiteral(ZEBL_BINARY_DIR "/dialog-driver"), args);
  }

  // Reads lines up to the one that begins with `line`; false when the tool ended or fell
  // silent first.
  bool WaitFor(const QString& line) {
    bool found = false;
    PollUntil(kToolMs, [&] {
      while (!found && tool_->canReadLine()) {
        const QString got = QString::fromUtf8(tool_->readLine()).trimmed();
        const QStringList words = got.split(' ');
        if (words.value(0) == "at" && words.size() == 4) {
          at_[words[1]] = QPoint(words[2].toInt(), words[3].toInt());
        } else if (words.value(0) == "state" && words.size() >= 2) {
          state_[words[1]] = got.section(' ', 2);
        }
        found = got.startsWith(line);
      }
      if (found || tool_->state() == QProcess::NotRunning) return true;
      tool_->waitForReadyRead(50);
      return false;
    });
    return found;
  }

  // `times` left clicks in the middle of the control `name`.  The X server carries out one
  // client's requests in order, so the pointer is there before the button goes down.  (With
  // --sync, a move to where the pointer already is waits for a motion that never comes.)
  bool Click(const QString& name, int times = 1) {
    if (!at_.contains(name)) return false;
    const QPoint p = at_[name];
    return XdoTool(env_, {"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
                          "--repeat", QString::number(times), "--delay", "50", "1"}) == 0;
  }
  bool Key(const QStringList& keys) {
    return XdoTool(env_, QStringList{"key", "--delay", "20"} + keys) == 0;
  }
  bool Type(const QString& text) { return XdoTool(env_, {"type", "--delay", "20", text}) == 0; }

  QString State(const QString& key) const { return state_.value(key, "<none>"); }
  int ExitCode() {
    tool_->waitForFinished(kToolMs);
    return tool_->exitStatus() == QProcess::NormalExit ? tool_->exitCode() : -1;
  }

 private:
  QProcessEnvironment env_;
  Child tool_;
  QMap<QString, QPoint> at_;
  QMap<QString, QString> state_;
};

// Cancel keeps the link kind, the link Open Port opened and the language, and puts back only
// the previewed geometry; arrows that reach the top of their ranges show every digit, a key
// released in the edit keeps it, OK stores it, and typing stays limited; the log window shows
// and keeps a four-digit log life.
TEST(DialogsEndToEnd, KeysAndMouseInTheSettingsDialogAndTheLogWindow) {
  if (const QString missing = XdoToolMissing(); !missing.isEmpty())
    ZEBL_SKIP_FOR_MISSING_TOOL(missing.toStdString());
  if (QStandardPaths::findExecutable("Xvfb").isEmpty())
    ZEBL_SKIP_FOR_MISSING_TOOL("Xvfb is missing: run scripts/install-deps.sh");
  ASSERT_TRUE(QFile::exists(ZEBL_BINARY_DIR "/dialog-driver")) << "dialog-driver is not built";
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error, QStringLiteral("1024x768x24"));
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();

  QTemporaryDir dir, runtime;
  // The main window lies off the screen, so it covers no dialog.
  ASSERT_TRUE(WriteFile(dir.filePath("zebl-display.ini"),
                        "[Main]\r\nLang=english\r\nComKind=2\r\nServerPort=5000\r\n"
                        "UDPIPAddress=127.0.0.1\r\nMain_DSP_PORT=0\r\nModuleWidth=238\r\n"
                        "ModuleHeight=98\r\nPreviewXPos=-9999\r\nPreviewYPos=-9000\r\n"
                        "ProgramType=24\r\nLogLife=1000\r\n"));
  const QProcessEnvironment env = XEnvironment(display, runtime.path());
  DriverRun run(env, {dir.path(), "settings", "settings", "log", "log"});
  const QString udpPort = QString::number(FreeUdpPort());

  // Round 1: UDP radio, a port typed, Open Port, Korean from the list, one width arrow,
  // Cancel.
  ASSERT_TRUE(run.WaitFor("ready settings"));
  ASSERT_TRUE(run.Click("rbUDP"));
  ASSERT_TRUE(run.Click("Edit8"));
  ASSERT_TRUE(run.Key({"ctrl+a"}));
  ASSERT_TRUE(run.Type(udpPort));
  ASSERT_TRUE(run.Click("BPortCon"));
  ASSERT_TRUE(run.Click("cbLanguage"));
  ASSERT_TRUE(run.WaitFor("popup"));
  ASSERT_TRUE(run.Key({"Up", "Return"}));
  ASSERT_TRUE(run.Click("udWidthUpDn.up"));
  ASSERT_TRUE(run.Click("BitBtnCancel"));
  ASSERT_TRUE(run.WaitFor("closed settings"));
  EXPECT_EQ(run.State("Result"), "2");
  EXPECT_EQ(run.State("ComKind"), "3");
  EXPECT_EQ(run.State("Main_DSP_PORT"), udpPort);
  EXPECT_EQ(run.State("UdpBoundPort"), udpPort);
  EXPECT_EQ(run.State("Lang"), "korea");
  EXPECT_EQ(run.State("MenuOption"), QString::fromUtf8("환경설정"));
  EXPECT_EQ(run.State("ModuleWidth"), "238");
  EXPECT_EQ(run.State("Window"), QString("-9999,-9000,%1x%2").arg(238 * 16 + 5).arg(98 * 16 + 5));

  // Round 2: the width arrow past 240, a key in the width edit, a typed digit too many; the
  // left arrow below -9999 and a key there; three digits typed into the height; OK.
  ASSERT_TRUE(run.WaitFor("ready settings"));
  ASSERT_TRUE(run.Click("udWidthUpDn.up", 3));
  ASSERT_TRUE(run.Click("EdtMainWidth"));
  ASSERT_TRUE(run.Key({"End"}));
  ASSERT_TRUE(run.Type("5"));
  ASSERT_TRUE(run.Click("udLeftUpDn.down"));
  ASSERT_TRUE(run.Click("EdtContainerLeft"));
  ASSERT_TRUE(run.Key({"End"}));
  ASSERT_TRUE(run.Click("EdtMainHeight"));
  ASSERT_TRUE(run.Key({"ctrl+a"}));
  ASSERT_TRUE(run.Type("123"));
  ASSERT_TRUE(run.Click("BitBtnOk"));
  ASSERT_TRUE(run.WaitFor("closed settings"));
  EXPECT_EQ(run.State("Result"), "1");
  EXPECT_EQ(run.State("ModuleWidth"), "240");
  EXPECT_EQ(run.State("PreviewXPos"), "-10000");
  EXPECT_EQ(run.State("ModuleHeight"), "12");
  EXPECT_EQ(run.State("ComKind"), "3");
  QFile settings(dir.filePath("zebl-display.ini"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  const QByteArray saved = settings.readAll();
  for (const char* line : {"\r\nModuleWidth=240\r\n", "\r\nPreviewXPos=-10000\r\n"})
    EXPECT_TRUE(saved.contains(line)) << line;

  // Round 3: the log life of 1000 days shown whole; one more typed digit refused; OK.
  ASSERT_TRUE(run.WaitFor("ready log"));
  ASSERT_TRUE(run.Click("EditLogLife"));
  ASSERT_TRUE(run.Key({"End"}));
  ASSERT_TRUE(run.Type("7"));
  ASSERT_TRUE(run.Click("BitBtnOk"));
  ASSERT_TRUE(run.WaitFor("closed log"));
  EXPECT_EQ(run.State("Result"), "1");
  EXPECT_EQ(run.State("LogLife"), "1000");

  // Round 4: five digits typed over it, three taken.
  ASSERT_TRUE(run.WaitFor("ready log"));
  ASSERT_TRUE(run.Click("EditLogLife"));
  ASSERT_TRUE(run.Key({"ctrl+a"}));
  ASSERT_TRUE(run.Type("12345"));
  ASSERT_TRUE(run.Click("BitBtnOk"));
  ASSERT_TRUE(run.WaitFor("closed log"));
  EXPECT_EQ(run.State("LogLife"), "123");

  ASSERT_TRUE(run.WaitFor("end"));
  EXPECT_EQ(run.ExitCode(), 0);
}

}  // namespace
