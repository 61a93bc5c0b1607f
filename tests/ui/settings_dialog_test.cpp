// The link and screen settings dialog: what it shows at opening, what OK and Cancel keep,
// Open Port on real links, the geometry preview and the colour test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include "core/form_message.h"
#include "dialog_test_support.h"
#include "hostlink/host_commands.h"
#include "hostlink/link_test_support.h"
#include "hostlink/loopback_host.h"
#include "ini_keys.h"
#include "platform/com_port.h"
#include "platform/combo_box.h"
#include "platform/pty_pair.h"
#include "platform/radio_group.h"
#include "platform/server_socket.h"
#include "platform/udp_server.h"
#include "platform/up_down.h"
#include "ui/dialog_support.h"
#include "ui/form_com_port.h"

namespace {

const std::string kSettings =
    "Lang=korea\r\nComKind=2\r\nServerPort=5000\r\nModuleWidth=4\r\nModuleHeight=2\r\n"
    "PreviewXPos=10\r\nPreviewYPos=20\r\nProgramType=24\r\n";

QColor PanelColour(const TFormMain& form) {
  return form.pnPreveiw->palette().color(QPalette::Window);
}

// Opens the dialog the way F3 does and runs `inside` in its modal loop; `inside` closes it.
void OpenSettings(TFormMain& form, const std::function<void(TFormComPort&)>& inside) {
  WhenOpen([&form, inside] {
    ASSERT_NE(form.ComPortForm, nullptr);
    inside(*form.ComPortForm);
  });
  form.NSetupClick();
}

TEST(SettingsDialog, OkWritesTheSettingsFileAndCancelLeavesItAsItWas) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  const std::string before = dir.read("zebl-display.ini");

  OpenSettings(*form, [](TFormComPort& d) {
    d.TeEdit4->setText("6001");
    d.udWidthUpDn->UpButton()->click();
    d.BitBtnCancelClick();
  });
  EXPECT_EQ(dir.read("zebl-display.ini"), before);
  EXPECT_EQ(form->Setup.ServerPort, 5000);
  EXPECT_EQ(form->Setup.ModuleWidth, 4);

  OpenSettings(*form, [](TFormComPort& d) {
    d.TeEdit4->setText("6001");
    d.udWidthUpDn->UpButton()->click();
    d.cbProgramType->setCurrentIndex(0);
    d.BitBtnOkClick();
  });
  const std::string after = dir.read("zebl-display.ini");
  for (const char* key : {"ServerPort=6001", "ModuleWidth=5", "ProgramType=2", "ComKind=2"}) {
    EXPECT_NE(after.find(std::string("\r\n") + key + "\r\n"), std::string::npos) << key;
  }
  EXPECT_EQ(form->ActiveProgramType, 2);
  EXPECT_EQ(form->size(), QSize(5 * 16 + 5, 2 * 16 + 5));
}

// What the dialog changes at once stays after Cancel: the link Open Port opened with the values
// it stored (and its kind), and the language; only the previewed size and position go back to
// the settings.  The title-bar close puts back none of those.
TEST(SettingsDialog, CancelKeepsWhatTookEffectAtOnceAndRestoresOnlyTheGeometry) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings + "UDPIPAddress=127.0.0.1\r\nMain_DSP_PORT=0\r\n");
  form->ActiveProgramType = 24;
  const std::string file = dir.read("zebl-display.ini");
  const QRect stored = form->geometry();
  const int udpPort = FreeUdpPort();
  OpenSettings(*form, [&](TFormComPort& d) {
    d.rbUDP->click();
    EXPECT_EQ(form->Setup.ComKind, 2);  // a radio alone is the dialog's own choice
    d.Edit8->setText(QString::number(udpPort));
    d.cbProgramType->setCurrentIndex(0);
    d.BPortConClick();  // stores the link values and opens the UDP link
    d.cbLanguage->setCurrentIndex(1);
    d.cbLanguageClick();
    EXPECT_EQ(d.windowTitle(), "Setup");
    d.udWidthUpDn->UpButton()->click();
    d.udLeftUpDn->UpButton()->click();
    d.BitBtnCancelClick();
  });
  EXPECT_EQ(form->Setup.ComKind, 3);
  EXPECT_EQ(form->Setup.Main_DSP_PORT, udpPort);
  EXPECT_EQ(form->ActiveProgramType, 2);
  ASSERT_TRUE(form->IdUDPServer->Active());  // the open link and the kind agree
  EXPECT_EQ(form->IdUDPServer->BoundPort(), udpPort);
  EXPECT_EQ(form->Setup.Lang, "english");
  EXPECT_EQ(form->NSetup->text(), "ZEBL Display Setup(F3)    ");
  EXPECT_EQ(form->geometry(), stored);
  EXPECT_EQ(form->Setup.ModuleWidth, 4);
  EXPECT_EQ(dir.read("zebl-display.ini"), file);  // only OK saves

  OpenSettings(*form, [&](TFormComPort& d) {
    d.rbServer->click();
    d.cbLanguage->setCurrentIndex(0);
    d.cbLanguageClick();
    d.udWidthUpDn->UpButton()->click();
    d.close();  // as the title-bar button closes it
  });
  EXPECT_EQ(form->Setup.ComKind, 3);  // the radio alone opened nothing: UDP still runs
  EXPECT_EQ(form->Setup.Lang, "korea");
  EXPECT_EQ(form->Language.Text("MainMenu", "MenuOption"), QString::fromUtf8("환경설정"));
  EXPECT_EQ(form->Setup.Main_DSP_PORT, udpPort);
  // The previewed width stays on screen; the setting keeps its value.
  EXPECT_EQ(form->width(), 5 * 16 + 5);
  EXPECT_EQ(form->Setup.ModuleWidth, 4);
  EXPECT_EQ(dir.read("zebl-display.ini"), file);
}

// A link radio opens nothing: with the server link running, a host's request made while the
// client radio is checked is answered on the server link, and ComKind stays the server link's
// before and after leaving the dialog without OK, so the next save and start keep it.
TEST(SettingsDialog, ARadioWithoutOkLeavesRepliesAndTheKindOnTheOpenLink) {
  struct Case {
    const char* name;
    void (*close)(TFormComPort&);
  } cases[] = {{"Cancel", [](TFormComPort& d) { d.BitBtnCancelClick(); }},
               {"TitleBarClose", [](TFormComPort& d) { d.close(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppDir dir;
    auto form = MakeLoadedForm(dir, kSettings + "CommWaitingTime=2\r\n");
    const int port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    QTcpSocket host;
    ASSERT_TRUE(ConnectHost(*form, host, port));
    constexpr int kGenericReply = 9;
    const QByteArray request = HostFrame(CmdSystemInfo, QByteArray::fromHex("000018"));
    QByteArray answer;
    OpenSettings(*form, [&](TFormComPort& d) {
      d.rbClient->setChecked(true);
      EXPECT_EQ(form->Setup.ComKind, 2);
      answer = AskHost(host, request, kGenericReply);
      c.close(d);
    });
    EXPECT_GE(answer.size(), kGenericReply) << "no reply on the link the request came from";
    EXPECT_EQ(form->Setup.ComKind, 2);
    EXPECT_TRUE(form->ServerSocket1->Active());
    form->SaveSettings();
    EXPECT_NE(dir.read("zebl-display.ini").find("\r\nComKind=2\r\n"), std::string::npos);
    form->CloseAllLinks();
  }
}

// The settings as a fresh start reads them from the file.
std::unique_ptr<TFormMain> Reloaded(const TempAppDir& dir) {
  auto again = dir.makeForm();
  again->LoadSettings();
  return again;
}

// A host's save while the operator has the UDP radio (and other choices) open writes the
// settings in force: Cancel leaves the file, and a start from it, on the TCP server the display
// keeps running, whichever way the dialog was left.
TEST(SettingsDialog, AHostsSaveWhileChoicesAreOpenWritesNoneOfThem) {
  struct Case {
    const char* name;
    void (*close)(TFormComPort&);
  } cases[] = {
      {"Cancel", [](TFormComPort& d) { QTest::mouseClick(d.BitBtnCancel, Qt::LeftButton); }},
      {"TitleBarClose", [](TFormComPort& d) { d.close(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppDir dir;
    auto form = MakeLoadedForm(dir, kSettings);
    const int port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    QTcpSocket host;
    ASSERT_TRUE(ConnectHost(*form, host, port));
    std::string whileOpen;
    OpenSettings(*form, [&](TFormComPort& d) {
      QTest::mouseClick(d.rbUDP, Qt::LeftButton);
      EXPECT_TRUE(d.rbUDP->isChecked());
      d.TeEdit4->setFocus();
      d.TeEdit4->selectAll();
      QTest::keyClicks(d.TeEdit4, "6001");
      d.udWidthUpDn->UpButton()->click();
      d.cbProgramType->setCurrentIndex(0);
      // The host hides the screen, which saves the settings with MainFormHide.
      host.write(HostFrame(CmdScreenControl, QByteArray(1, '\x01')));
      host.flush();
      EXPECT_TRUE(PumpUntil(
          [&] { return ValueOf(dir.read("zebl-display.ini"), "Main", "MainFormHide") == "1"; }));
      whileOpen = dir.read("zebl-display.ini");
      c.close(d);
    });
    EXPECT_EQ(ValueOf(whileOpen, "Main", "ComKind"), "2");
    const std::string file = dir.read("zebl-display.ini");
    EXPECT_EQ(file, whileOpen);  // leaving without OK saves nothing
    const std::pair<const char*, const char*> kept[] = {
        {"ComKind", "2"}, {"ServerPort", "5000"}, {"ModuleWidth", "4"}, {"ProgramType", "24"}};
    for (const auto& [key, value] : kept) {
      EXPECT_EQ(ValueOf(file, "Main", key), value) << key;
    }
    EXPECT_EQ(form->Setup.ComKind, 2);
    EXPECT_TRUE(form->ServerSocket1->Active());
    CloseForm(form);
    auto again = Reloaded(dir);
    EXPECT_EQ(again->Setup.ComKind, 2);
    EXPECT_EQ(again->Setup.ServerPort, 5000);
    EXPECT_EQ(again->MainFormHide, 1);
  }
}

// A host lays out another screen while the dialog is open; the operator changes only the
// server port and presses OK: the file keeps the host's size and colour type, and the port is
// the operator's.
TEST(SettingsDialog, OkKeepsTheScreenAHostLaidOutWhileTheDialogWasOpen) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir,
                             "Lang=english\r\nComKind=2\r\nServerPort=5000\r\nModuleWidth=8\r\n"
                             "ModuleHeight=5\r\nProgramType=24\r\n");
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  QTcpSocket host;
  ASSERT_TRUE(ConnectHost(*form, host, port));
  OpenSettings(*form, [&](TFormComPort& d) {
    EXPECT_EQ(d.EdtMainWidth->text(), "8");
    // 6 rows of 4 modules, 3 colours.
    host.write(HostFrame(CmdScreenLayout, QByteArray::fromHex("060402")));
    host.flush();
    EXPECT_TRUE(PumpUntil([&] { return form->Setup.ModuleWidth == 4; }));
    d.TeEdit4->setFocus();
    d.TeEdit4->selectAll();
    QTest::keyClicks(d.TeEdit4, "6001");
    QTest::mouseClick(d.BitBtnOk, Qt::LeftButton);
  });
  const std::string file = dir.read("zebl-display.ini");
  const std::pair<const char*, const char*> stored[] = {{"ModuleWidth", "4"},
                                                        {"ModuleHeight", "6"},
                                                        {"ProgramType", "2"},
                                                        {"ServerPort", "6001"},
                                                        {"ComKind", "2"}};
  for (const auto& [key, value] : stored) {
    EXPECT_EQ(ValueOf(file, "Main", key), value) << key;
  }
  EXPECT_EQ(form->ActiveProgramType, 2);
  EXPECT_EQ(form->size(), QSize(4 * 16 + 5, 6 * 16 + 5));
  CloseForm(form);
  auto again = Reloaded(dir);
  EXPECT_EQ(again->Setup.ModuleWidth, 4);
  EXPECT_EQ(again->Setup.ModuleHeight, 6);
  EXPECT_EQ(again->Setup.ProgramType, 2);
  EXPECT_EQ(again->Setup.ServerPort, 6001);
}

// Every setting the dialog edits: one changed outside the dialog while it is open (a host, an
// end's save) and left alone by the operator stays as it was changed; one the operator changed
// is the operator's.
TEST(SettingsDialog, OkStoresTheFieldsTheOperatorChangedAndKeepsTheOthersAsTheyStand) {
  struct Field {
    const char* name;
    void (*outside)(TFormMain&);          // changes the setting while the dialog is open
    void (*operatorEdit)(TFormComPort&);  // changes its control to another value
    bool (*isOutside)(const TFormMain&);
    bool (*isOperators)(const TFormMain&);
  };
  const Field fields[] = {
      {"PortUse1", [](TFormMain& f) { f.Setup.PortUse1 = "ttyS7"; },
       [](TFormComPort& d) { d.ComBox1->setEditText("ttyUSB3"); },
       [](const TFormMain& f) { return f.Setup.PortUse1 == "ttyS7"; },
       [](const TFormMain& f) { return f.Setup.PortUse1 == "ttyUSB3"; }},
      {"BaudRate1", [](TFormMain& f) { f.Setup.BaudRate1 = 3; },
       [](TFormComPort& d) { d.BaudBox1->setCurrentIndex(1); },
       [](const TFormMain& f) { return f.Setup.BaudRate1 == 3; },
       [](const TFormMain& f) { return f.Setup.BaudRate1 == 1; }},
      {"DTR1", [](TFormMain& f) { f.Setup.DTR1 = 2; },
       [](TFormComPort& d) { d.cbDTR->setCurrentIndex(1); },
       [](const TFormMain& f) { return f.Setup.DTR1 == 2; },
       [](const TFormMain& f) { return f.Setup.DTR1 == 1; }},
      {"RTS1", [](TFormMain& f) { f.Setup.RTS1 = 3; },
       [](TFormComPort& d) { d.cbRTS->setCurrentIndex(1); },
       [](const TFormMain& f) { return f.Setup.RTS1 == 3; },
       [](const TFormMain& f) { return f.Setup.RTS1 == 1; }},
      {"IPAddress", [](TFormMain& f) { f.Setup.IPAddress = "127.0.0.9"; },
       [](TFormComPort& d) { d.Edit3->setText("127.0.0.5"); },
       [](const TFormMain& f) { return f.Setup.IPAddress == "127.0.0.9"; },
       [](const TFormMain& f) { return f.Setup.IPAddress == "127.0.0.5"; }},
      {"IPPort", [](TFormMain& f) { f.Setup.IPPort = 7001; },
       [](TFormComPort& d) { d.Edit4->setText("7002"); },
       [](const TFormMain& f) { return f.Setup.IPPort == 7001; },
       [](const TFormMain& f) { return f.Setup.IPPort == 7002; }},
      // A flag has one other value: here the operator's and the outside change agree.
      {"DDNS", [](TFormMain& f) { f.Setup.DDNS = 1; },
       [](TFormComPort& d) { d.cbDDNS->setChecked(true); },
       [](const TFormMain& f) { return f.Setup.DDNS == 1; },
       [](const TFormMain& f) { return f.Setup.DDNS == 1; }},
      {"ServerPort", [](TFormMain& f) { f.Setup.ServerPort = 7003; },
       [](TFormComPort& d) { d.TeEdit4->setText("7004"); },
       [](const TFormMain& f) { return f.Setup.ServerPort == 7003; },
       [](const TFormMain& f) { return f.Setup.ServerPort == 7004; }},
      {"UDPIPAddress", [](TFormMain& f) { f.Setup.UDPIPAddress = "127.0.0.7"; },
       [](TFormComPort& d) { d.Edit6->setText("127.0.0.8  "); },
       [](const TFormMain& f) { return f.Setup.UDPIPAddress == "127.0.0.7"; },
       [](const TFormMain& f) { return f.Setup.UDPIPAddress == "127.0.0.8"; }},
      {"Main_SRC_PORT", [](TFormMain& f) { f.Setup.Main_SRC_PORT = 7005; },
       [](TFormComPort& d) { d.Edit7->setText("7006"); },
       [](const TFormMain& f) { return f.Setup.Main_SRC_PORT == 7005; },
       [](const TFormMain& f) { return f.Setup.Main_SRC_PORT == 7006; }},
      {"Main_DSP_PORT", [](TFormMain& f) { f.Setup.Main_DSP_PORT = 7007; },
       [](TFormComPort& d) { d.Edit8->setText("7008 "); },
       [](const TFormMain& f) { return f.Setup.Main_DSP_PORT == 7007; },
       [](const TFormMain& f) { return f.Setup.Main_DSP_PORT == 7008; }},
      {"ProgramType",
       [](TFormMain& f) {
         f.Setup.ProgramType = 3;
         f.ActiveProgramType = 3;
       },
       [](TFormComPort& d) { d.cbProgramType->setCurrentIndex(0); },
       [](const TFormMain& f) { return f.Setup.ProgramType == 3 && f.ActiveProgramType == 3; },
       [](const TFormMain& f) { return f.Setup.ProgramType == 2 && f.ActiveProgramType == 2; }},
      {"ModuleWidth", [](TFormMain& f) { f.Setup.ModuleWidth = 9; },
       [](TFormComPort& d) { d.udWidthUpDn->UpButton()->click(); },
       [](const TFormMain& f) { return f.Setup.ModuleWidth == 9; },
       [](const TFormMain& f) { return f.Setup.ModuleWidth == 5; }},
      {"ModuleHeight", [](TFormMain& f) { f.Setup.ModuleHeight = 7; },
       [](TFormComPort& d) { d.udHeightUpDn->UpButton()->click(); },
       [](const TFormMain& f) { return f.Setup.ModuleHeight == 7; },
       [](const TFormMain& f) { return f.Setup.ModuleHeight == 3; }},
      {"PreviewXPos", [](TFormMain& f) { f.Setup.PreviewXPos = 30; },
       [](TFormComPort& d) { d.udLeftUpDn->UpButton()->click(); },
       [](const TFormMain& f) { return f.Setup.PreviewXPos == 30 && f.x() == 30; },
       [](const TFormMain& f) { return f.Setup.PreviewXPos == 11 && f.x() == 11; }},
      {"PreviewYPos", [](TFormMain& f) { f.Setup.PreviewYPos = 40; },
       [](TFormComPort& d) { d.udTopUpDn->UpButton()->click(); },
       [](const TFormMain& f) { return f.Setup.PreviewYPos == 40 && f.y() == 40; },
       [](const TFormMain& f) { return f.Setup.PreviewYPos == 21 && f.y() == 21; }},
      {"ComKind", [](TFormMain& f) { f.Setup.ComKind = 0; },
       [](TFormComPort& d) { d.rbUDP->setChecked(true); },
       [](const TFormMain& f) { return f.Setup.ComKind == 0; },
       [](const TFormMain& f) { return f.Setup.ComKind == 3; }},
      {"Lang", [](TFormMain& f) { f.Setup.Lang = "china"; },
       [](TFormComPort& d) {
         d.cbLanguage->setCurrentIndex(1);
         d.cbLanguageClick();
       },
       [](const TFormMain& f) { return f.Setup.Lang == "china"; },
       [](const TFormMain& f) { return f.Setup.Lang == "english"; }},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    for (const bool operatorChanges : {false, true}) {
      SCOPED_TRACE(operatorChanges ? "the operator changes it" : "the operator leaves it");
      TempAppDir dir;
      auto form = MakeLoadedForm(dir, kSettings);
      TFormComPort d(form.get());
      d.show();
      field.outside(*form);
      if (operatorChanges) field.operatorEdit(d);
      d.BitBtnOkClick();
      EXPECT_EQ(d.Tag, 1);
      EXPECT_TRUE(operatorChanges ? field.isOperators(*form) : field.isOutside(*form));
    }
  }
}

// Open Port takes the colour type in force from the combo only when the operator chose one or
// nothing changed it meanwhile: a host's colour type that came while the dialog was open stays.
TEST(SettingsDialog, OpenPortKeepsAColourTypeAHostSetWhileTheDialogWasOpen) {
  for (const bool operatorChooses : {false, true}) {
    SCOPED_TRACE(operatorChooses ? "the operator chooses 3 colours" : "the combo left alone");
    TempAppDir dir;
    auto form = MakeLoadedForm(dir, kSettings);
    form->ActiveProgramType = 24;
    TFormComPort d(form.get());
    d.show();
    form->ActiveProgramType = 3;  // as a host's system-info request sets it
    form->Setup.ProgramType = 3;
    if (operatorChooses) d.cbProgramType->setCurrentIndex(0);
    d.TeEdit4->setText(QString::number(FreeTcpPort()));
    d.BPortConClick();
    EXPECT_EQ(form->ActiveProgramType, operatorChooses ? 2 : 3);
    d.BitBtnOkClick();
    EXPECT_EQ(form->ActiveProgramType, operatorChooses ? 2 : 3);
    EXPECT_EQ(form->Setup.ProgramType, operatorChooses ? 2 : 3);
    form->CloseAllLinks();
  }
}

TEST(SettingsDialog, OpeningShowsTheSettings) {
  struct Case {
    const char* keys;
    QRadioButton* TFormComPort::*checked;
    uint8_t kindAfter;
    int languageItem;
    int programTypeItem;
    int colourItems;
    const char* portButton;
  };
  const Case cases[] = {
      {"ComKind=0\r\nLang=english\r\nProgramType=2\r\n", &TFormComPort::rbSerial, 0, 1, 0, 4,
       "Open Port"},
      {"ComKind=1\r\nLang=korea\r\nProgramType=24\r\n", &TFormComPort::rbClient, 1, 0, 1, 8,
       nullptr},
      {"ComKind=7\r\nLang=japan\r\nProgramType=8\r\n", &TFormComPort::rbServer, 2, -1, 1, 8,
       "Connected"},
      {"ComKind=3\r\nLang=english\r\nProgramType=3\r\n", &TFormComPort::rbUDP, 3, 1, 1, 8,
       "Connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempAppDir dir;
    auto form = MakeLoadedForm(dir, std::string(c.keys) + "ServerPort=4321\r\n");
    form->ActiveProgramType = form->Setup.ProgramType;
    TFormComPort d(form.get());
    EXPECT_TRUE((d.*c.checked)->isChecked());
    EXPECT_EQ(form->Setup.ComKind, c.kindAfter);
    EXPECT_EQ(d.cbLanguage->currentIndex(), c.languageItem);
    EXPECT_EQ(d.LastLanguageIndex, c.languageItem);
    EXPECT_EQ(d.cbProgramType->currentIndex(), c.programTypeItem);
    EXPECT_EQ(d.rgScreen->Items().size(), c.colourItems);
    EXPECT_EQ(d.rgScreen->ItemIndex(), -1);
    EXPECT_EQ(d.TeEdit4->text(), "4321");
    if (c.portButton) {
      EXPECT_EQ(d.BPortCon->text(), c.portButton);
    }
    // Serial controls only with the serial radio, UDP ones only with the UDP radio.
    EXPECT_EQ(d.ComBox1->isEnabled(), c.kindAfter == 0);
    EXPECT_EQ(d.Edit8->isEnabled(), c.kindAfter == 3);
    EXPECT_EQ(d.TeEdit4->isEnabledTo(&d), c.kindAfter == 2);
  }
}

// Fields the operator left alone keep the values in force, also those their controls cannot
// show (the up-downs end at 240 and 99 modules, the colour combo has two items, the language
// combo none for Arabic); the one field changed is stored, in memory, the file and a start.
TEST(SettingsDialog, OkKeepsValuesTheControlsCannotShowInFieldsLeftAlone) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir,
                             "Lang=arap\r\nComKind=2\r\nServerPort=5000\r\nModuleWidth=300\r\n"
                             "ModuleHeight=100\r\nProgramType=8\r\nBaudRate1=20\r\n"
                             "DTR1=9\r\n");
  ASSERT_EQ(form->Setup.Lang, "arap");
  ASSERT_EQ(form->ActiveProgramType, 8);
  OpenSettings(*form, [](TFormComPort& d) {
    EXPECT_EQ(d.udHeightUpDn->Position(), 99);
    EXPECT_EQ(d.cbLanguage->currentIndex(), -1);
    d.TeEdit4->setText("6001");
    d.BitBtnOkClick();
    EXPECT_EQ(d.Tag, 1);
  });
  EXPECT_EQ(form->Setup.ServerPort, 6001);
  EXPECT_EQ(form->Setup.ModuleWidth, 300);
  EXPECT_EQ(form->Setup.ModuleHeight, 100);
  EXPECT_EQ(form->Setup.ProgramType, 8);
  EXPECT_EQ(form->ActiveProgramType, 8);
  EXPECT_EQ(form->Setup.BaudRate1, 20);
  EXPECT_EQ(form->Setup.DTR1, 9);
  EXPECT_EQ(form->Setup.Lang, "arap");
  const std::string file = dir.read("zebl-display.ini");
  const std::pair<const char*, const char*> stored[] = {
      {"ServerPort", "6001"}, {"ModuleWidth", "300"}, {"ModuleHeight", "100"},
      {"ProgramType", "8"},   {"BaudRate1", "20"},    {"DTR1", "9"}};
  for (const auto& [key, value] : stored) EXPECT_EQ(ValueOf(file, "Main", key), value) << key;
  CloseForm(form);
  auto again = Reloaded(dir);
  EXPECT_EQ(again->Setup.ModuleHeight, 100);
  EXPECT_EQ(again->Setup.ProgramType, 8);
}

// Open Port stores the link values the operator changed and opens the link with them; a field
// changed back after it is still the operator's, and OK stores it as its control shows it then
// (the file, and so the next start, hold what the dialog showed at OK).
TEST(SettingsDialog, OpenPortThenAFieldChangedBackThenOkStoresWhatTheControlShows) {
  struct Case {
    const char* name;
    std::function<void(TFormComPort&)> change;      // before Open Port
    std::function<void(TFormComPort&)> changeBack;  // after it, before OK
    std::function<void(const TFormMain&)> afterOpenPort;
    std::function<void(const TFormMain&)> afterOk;  // in memory and read back from the file
  };
  const int tcpPort = FreeTcpPort();
  const int udpPort = FreeUdpPort();
  const Case cases[] = {
      {"ServerPort", [&](TFormComPort& d) { d.TeEdit4->setText(QString::number(tcpPort)); },
       [](TFormComPort& d) { d.TeEdit4->setText("5000"); },
       [&](const TFormMain& f) {
         EXPECT_EQ(f.Setup.ServerPort, tcpPort);
         EXPECT_TRUE(f.ServerSocket1->Active());
       },
       [](const TFormMain& f) { EXPECT_EQ(f.Setup.ServerPort, 5000); }},
      {"ComKind",
       [&](TFormComPort& d) {
         d.rbUDP->click();
         d.Edit8->setText(QString::number(udpPort));
       },
       [](TFormComPort& d) { d.rbServer->click(); },
       [](const TFormMain& f) {
         EXPECT_EQ(f.Setup.ComKind, 3);
         EXPECT_TRUE(f.IdUDPServer->Active());
       },
       [](const TFormMain& f) { EXPECT_EQ(f.Setup.ComKind, 2); }},
      // The colour type in force goes with Open Port; OK stores the one chosen back, in force
      // and in the file alike.
      {"ProgramType",
       [&](TFormComPort& d) {
         d.TeEdit4->setText(QString::number(tcpPort));
         d.cbProgramType->setCurrentIndex(0);
       },
       [](TFormComPort& d) { d.cbProgramType->setCurrentIndex(1); },
       [](const TFormMain& f) {
         EXPECT_EQ(f.ActiveProgramType, 2);
         EXPECT_EQ(f.Setup.ProgramType, 24);
       },
       [](const TFormMain& f) {
         EXPECT_EQ(f.ActiveProgramType, 24);
         EXPECT_EQ(f.Setup.ProgramType, 24);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppDir dir;
    auto form = MakeLoadedForm(dir, kSettings + "Main_DSP_PORT=0\r\n");
    ASSERT_EQ(form->ActiveProgramType, 24);
    OpenSettings(*form, [&](TFormComPort& d) {
      c.change(d);
      d.BPortConClick();
      c.afterOpenPort(*form);
      c.changeBack(d);
      d.BitBtnOkClick();
      EXPECT_EQ(d.Tag, 1);
    });
    c.afterOk(*form);
    form->CloseAllLinks();
    CloseForm(form);
    c.afterOk(*Reloaded(dir));
  }
}

// A port no link can use (outside 0 to 65535) is refused with a box that names its field, by
// OK and by Open Port alike: nothing is stored or opened and the dialog stays open; the ends
// of the range are taken.
TEST(SettingsDialog, APortNoLinkCanUseIsRefusedWithABoxNamingItsField) {
  struct Case {
    const char* name;
    QLineEdit* TFormComPort::*edit;
    const char* text;
    const char* field;  // in the box; null: taken
    int32_t _STSetup::*setting;
    const char* key;
  };
  const Case cases[] = {
      {"ServerPortAbove", &TFormComPort::TeEdit4, "70000", "Server TCP/IP Comm. - ZEBL Local Port",
       &_STSetup::ServerPort, "ServerPort"},
      {"ServerPortBelow", &TFormComPort::TeEdit4, "-1", "Server TCP/IP Comm. - ZEBL Local Port",
       &_STSetup::ServerPort, "ServerPort"},
      {"ClientPort", &TFormComPort::Edit4, "65536", "Client TCP/IP Comm. - ZEBL Local Port",
       &_STSetup::IPPort, "IPPort"},
      {"UdpPort", &TFormComPort::Edit8, "99999", "UDP/IP Comm. - KorvoDsp Local Port",
       &_STSetup::Main_DSP_PORT, "Main_DSP_PORT"},
      {"UdpSourcePort", &TFormComPort::Edit7, "-5", "UDP/IP Comm. - KorvoChe Local Port",
       &_STSetup::Main_SRC_PORT, "Main_SRC_PORT"},
      {"HighestPort", &TFormComPort::Edit4, "65535", nullptr, &_STSetup::IPPort, "IPPort"},
      {"LowestPort", &TFormComPort::Edit8, "0", nullptr, &_STSetup::Main_DSP_PORT, "Main_DSP_PORT"},
  };
  for (const bool openPort : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (openPort ? " by Open Port" : " by OK"));
      TempAppDir dir;
      auto form = MakeLoadedForm(dir,
                                 "Lang=english\r\nComKind=1\r\nIPPort=7000\r\n"
                                 "Main_SRC_PORT=7001\r\nMain_DSP_PORT=7002\r\n"
                                 "ServerPort=7003\r\n");
      const int32_t before = form->Setup.*c.setting;
      MessageBoxWatch boxes(*form);
      TFormComPort d(form.get());
      d.show();
      (d.*c.edit)->setText(c.text);
      if (openPort) {
        d.rbServer->setChecked(true);  // any kind: the check is of every port changed
        d.BPortConClick();
      } else {
        d.BitBtnOkClick();
      }
      if (c.field) {
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(
            QString("%1: '%2' is not a port from 0 to 65535.").arg(c.field, c.text)))
            << boxes.texts[0].toStdString();
        EXPECT_EQ(form->Setup.*c.setting, before);
        EXPECT_EQ(form->Setup.ComKind, 1);
        EXPECT_FALSE(form->ServerSocket1->Active());
        EXPECT_EQ(d.Tag, 0);
        EXPECT_TRUE(d.isVisible());
        d.BitBtnCancelClick();
        EXPECT_EQ(form->Setup.*c.setting, before);
      } else {
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(form->Setup.*c.setting, std::atoi(c.text));
      }
      form->SaveSettings();  // what an end would write
      EXPECT_EQ(ValueOf(dir.read("zebl-display.ini"), "Main", c.key),
                c.field ? std::to_string(before) : std::string(c.text));
      form->CloseAllLinks();
    }
  }
}

TEST(SettingsDialog, APortFieldWithoutANumberShowsTheErrorBoxAndKeepsTheDialogOpen) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  TFormComPort d(form.get());
  d.show();
  d.TeEdit4->setText("12a");
  QString boxText;
  WhenOpen([&] {
    ASSERT_NE(form->MessageForm, nullptr);
    boxText = form->MessageForm->laMessage->text();
    form->MessageForm->btnYesClick();
  });
  d.BitBtnOkClick();
  EXPECT_TRUE(boxText.contains("'12a' is not a valid integer value."));
  EXPECT_EQ(d.Tag, 0);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(form->Setup.ServerPort, 5000);
  d.BitBtnCancelClick();
}

class OpenPort : public ::testing::Test {
 protected:
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = MakeLoadedForm(dir, kSettings);
};

TEST_F(OpenPort, OpensTheTcpServerOnTheTypedPortAndClosePortClosesIt) {
  const int port = FreeTcpPort();
  TFormComPort d(form.get());
  d.TeEdit4->setText(QString::number(port));
  d.BPortConClick();
  EXPECT_EQ(form->Setup.ServerPort, port);
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  EXPECT_TRUE(PumpUntil([&] { return probe.state() == QAbstractSocket::ConnectedState; }));
  d.BPortCloseClick();
  EXPECT_FALSE(form->ServerSocket1->Active());
}

// Close Port acts on the kind the radios show, not on the link in force: with the server
// link running and another radio checked it closes nothing that runs.
TEST_F(OpenPort, ClosePortClosesTheCheckedKindNotTheLinkInForce) {
  ASSERT_NE(OpenServerLink(*form), 0);
  TFormComPort d(form.get());
  d.rbClient->setChecked(true);
  EXPECT_EQ(form->Setup.ComKind, 2);
  d.BPortCloseClick();
  EXPECT_TRUE(form->ServerSocket1->Active());
  d.rbServer->setChecked(true);
  d.BPortCloseClick();
  EXPECT_FALSE(form->ServerSocket1->Active());
}

TEST_F(OpenPort, OpensTheSerialLineNamedInTheCombo) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TFormComPort d(form.get());
  d.rbSerial->setChecked(true);
  d.ComBox1->setEditText(pty.SlavePath());
  d.BaudBox1->setCurrentIndex(6);
  d.BPortConClick();
  EXPECT_EQ(form->Setup.ComKind, 0);
  EXPECT_EQ(form->Setup.PortUse1, QStringToCp949(pty.SlavePath()));
  EXPECT_EQ(form->Setup.BaudRate1, 6);
  ASSERT_TRUE(form->ComPort1->IsOpen());
  // Bytes the host sends arrive at the display.
  pty.Write(std::string("\x10\x02", 2));
  EXPECT_TRUE(PumpUntil([&] { return form->HostRx.State != 0; }));
}

TEST(SettingsDialog, ArrowsPreviewTheGeometryAndCancelRestoresIt) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  const QRect stored = form->geometry();
  TFormComPort d(form.get());
  d.show();
  d.udWidthUpDn->UpButton()->click();
  d.udHeightUpDn->UpButton()->click();
  d.udLeftUpDn->DownButton()->click();
  EXPECT_EQ(d.EdtMainWidth->text(), "5");
  EXPECT_EQ(form->pnPreveiw->size(), QSize(5 * 16 + 2, 3 * 16 + 2));
  EXPECT_EQ(form->size(), QSize(5 * 16 + 5, 3 * 16 + 5));
  EXPECT_EQ(form->x(), 9);
  d.BitBtnCancelClick();
  EXPECT_EQ(d.Tag, 2);
  EXPECT_EQ(form->geometry(), stored);
}

TEST(SettingsDialog, TypedSizesGoToTheUpDownsAndLettersGiveTheFallback) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  TFormComPort d(form.get());
  d.show();
  d.EdtMainWidth->setFocus();
  d.EdtMainWidth->clear();
  QTest::keyClicks(d.EdtMainWidth, "ab");
  EXPECT_EQ(d.udWidthUpDn->Position(), 6);
  d.EdtContainerLeft->clear();
  QTest::keyClicks(d.EdtContainerLeft, "77");
  EXPECT_EQ(form->x(), 10);  // typing alone moves nothing
  QTest::keyClick(d.EdtContainerLeft, Qt::Key_Return);
  EXPECT_EQ(form->x(), 77);
  d.BitBtnOkClick();
  EXPECT_EQ(form->Setup.ModuleWidth, 6);
  EXPECT_EQ(form->Setup.PreviewXPos, 77);
}

// The size edits take two typed characters and the position edits five, yet show every
// digit the arrows reach; a key released in an edit then keeps that number.
TEST(SettingsDialog, ArrowsToTheEndsOfTheirRangesShowEveryDigitAndKeysKeepIt) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir,
                             "Lang=english\r\nComKind=2\r\nModuleWidth=238\r\n"
                             "ModuleHeight=98\r\nPreviewXPos=-9999\r\n"
                             "PreviewYPos=-32766\r\n");
  TFormComPort d(form.get());
  d.show();
  struct Row {
    QLineEdit* edit;
    TUpDown* upDown;
    QToolButton* arrow;
    int clicks;
    int32_t end;
  };
  const Row rows[] = {
      {d.EdtMainWidth, d.udWidthUpDn, d.udWidthUpDn->UpButton(), 3, 240},
      {d.EdtMainHeight, d.udHeightUpDn, d.udHeightUpDn->UpButton(), 2, 99},
      {d.EdtContainerLeft, d.udLeftUpDn, d.udLeftUpDn->DownButton(), 1, -10000},
      {d.EdtContainerTop, d.udTopUpDn, d.udTopUpDn->DownButton(), 2, -32767},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < r.clicks; ++i) r.arrow->click();
    const QString digits = QString::number(r.end);
    EXPECT_EQ(r.edit->text(), digits);
    r.edit->setFocus();
    QTest::keyClick(r.edit, Qt::Key_End);  // a key released: the up-down takes the text
    QTest::keyClicks(r.edit, "1");         // past what a person may type: refused
    EXPECT_EQ(r.edit->text(), digits);
    EXPECT_EQ(r.upDown->Position(), r.end) << digits.toStdString();
  }
  EXPECT_EQ(form->width(), 240 * 16 + 5);
  d.BitBtnOkClick();
  EXPECT_EQ(form->Setup.ModuleWidth, 240);
  EXPECT_EQ(form->Setup.ModuleHeight, 99);
  EXPECT_EQ(form->Setup.PreviewXPos, -10000);
  EXPECT_EQ(form->Setup.PreviewYPos, -32767);
}

TEST(SettingsDialog, TypingIsCutAtTwoCharactersForSizesAndFiveForPositions) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  TFormComPort d(form.get());
  d.show();
  const std::pair<QLineEdit*, const char*> typed[] = {{d.EdtMainWidth, "99"},
                                                      {d.EdtMainHeight, "12"},
                                                      {d.EdtContainerLeft, "-1234"},
                                                      {d.EdtContainerTop, "12345"}};
  const char* keys[] = {"999", "123", "-12345", "123456"};
  for (size_t i = 0; i < 4; ++i) {
    QLineEdit* edit = typed[i].first;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, keys[i]);
    EXPECT_EQ(edit->text(), typed[i].second);
  }
  d.BitBtnOkClick();
  EXPECT_EQ(form->Setup.ModuleWidth, 99);
  EXPECT_EQ(form->Setup.ModuleHeight, 12);
  EXPECT_EQ(form->Setup.PreviewXPos, -1234);
  EXPECT_EQ(form->Setup.PreviewYPos, 12345);
}

TEST(SettingsDialog, ColourTestFollowsTheColourTypeAndClosingTurnsThePanelBlack) {
  struct Case {
    int programTypeItem, item;
    QColor colour;
  };
  const Case cases[] = {
      {1, 7, QColor(255, 255, 255)}, {1, 4, QColor(0, 0, 255)},   {1, 5, QColor(255, 0, 255)},
      {1, 6, QColor(0, 255, 255)},   {0, 3, QColor(255, 255, 0)}, {0, 1, QColor(255, 0, 0)},
      {0, 4, QColor(0, 0, 0)},       {0, 7, QColor(0, 0, 0)},
  };
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  form->ActiveProgramType = 24;
  for (const Case& c : cases) {
    TFormComPort d(form.get());
    d.show();
    d.cbProgramType->setCurrentIndex(c.programTypeItem);
    d.rgScreen->Button(c.item)->click();
    EXPECT_EQ(PanelColour(*form), c.colour) << c.programTypeItem << " " << c.item;
    d.close();
    EXPECT_EQ(PanelColour(*form), QColor(Qt::black));
  }
}

TEST(SettingsDialog, SerialPortListIsSortedWithAFallbackOfTenNames) {
  EXPECT_EQ(SerialPortList({}), QStringList({"COM1", "COM10", "COM2", "COM3", "COM4", "COM5",
                                             "COM6", "COM7", "COM8", "COM9"}));
  EXPECT_EQ(SerialPortList({"ttyUSB0", "ttyS1", "ttyACM0"}),
            QStringList({"ttyACM0", "ttyS1", "ttyUSB0"}));
}

TEST(SettingsDialog, TheSerialPortToolButtonIsOfferedOnlyWhereTheToolIsInstalled) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings + "ComKind=0\r\n");
  TFormComPort d(form.get());
  const bool installed = QFileInfo(QString::fromLatin1(kSerialPortTool)).isExecutable();
  EXPECT_EQ(d.BSystem->isEnabled(), installed);
  EXPECT_EQ(d.BSystem->toolTip().isEmpty(), installed);
}

TEST(DialogNumbers, IntegersAreTakenAsTheDialogsTakeThem) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {{"5000", 5000},
                        {"  42", 42},
                        {"-7", -7},
                        {"+3", 3},
                        {"12 ", {}},
                        {"12a", {}},
                        {"", {}},
                        {"-", {}},
                        {"2147483647", 2147483647},
                        {"2147483648", {}},
                        {"-2147483648", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

}  // namespace
