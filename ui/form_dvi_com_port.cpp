/*
 * Sets up the second serial link, the board link, from the PortUse2, BaudRate2, DTR2 and RTS2
 * settings, and opens and closes it. The port buttons show the open state. Send relays a fill
 * command with the index of the checked colour radio, with CRC turned off for that one command.
 * Opening stores the chosen port values in the settings first.
 */
#include "ui/form_dvi_com_port.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "core/form_main.h"
#include "platform/combo_box.h"
#include "ui/dialog_support.h"
#include "ui_form_dvi_com_port.h"

namespace {
QString Text(const char* section, const char* key) {
  return FormMain->Language.Text(QString::fromLatin1(section), QString::fromLatin1(key));
}
}  // namespace

TFormDVIComPort::TFormDVIComPort(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormDVIComPort>()) {
  ui_->setupUi(this);
  auto& u = *ui_;
  ComBox1 = u.ComBox1;
  BaudBox1 = u.BaudBox1;
  cbDTR = u.cbDTR;
  cbRTS = u.cbRTS;
  BSystem = u.BSystem;
  BPortCon = u.BPortCon;
  BPortClose = u.BPortClose;
  BitBtnApply = u.BitBtnApply;
  BitBtnOk = u.BitBtnOk;
  // A radio's position here, 0 to 5, is the colour byte Send relays.
  rbColor = {u.rbColor1, u.rbColor2, u.rbColor3, u.rbColor4, u.rbColor5, u.rbColor6};

  setWindowTitle("ZEBL780 " + Text("MainMenu", "MenuOption"));
  u.Label1->setText(Text("FormComport", "FormComportLabel1"));
  u.Label2->setText(Text("FormComport", "FormComportLabel2"));
  u.Label3->setText(Text("FormComport", "FormComportLabel3"));
  u.Label4->setText(Text("FormComport", "FormComportLabel4"));
  BitBtnApply->setText(Text("FormServerDataTime", "FormServerDataTimeBtnSend"));
  BSystem->setText(Text("FormComport", "FormComportSystem"));
  BPortClose->setText(Text("FormComport", "FormComportButton1"));
  BPortCon->setText(Text("FormComport", "FormComportButton2"));

  ComBox1->OnDropDown = [this] { ComBox1DropDown(); };
  connect(ComBox1, &QComboBox::activated, this, &TFormDVIComPort::ComBox1ListBoxClick);
  connect(BSystem, &QPushButton::clicked, this, &TFormDVIComPort::BSystemClick);
  connect(BPortCon, &QPushButton::clicked, this, &TFormDVIComPort::BPortConClick);
  connect(BPortClose, &QPushButton::clicked, this, &TFormDVIComPort::BPortCloseClick);
  connect(BitBtnApply, &QPushButton::clicked, this, &TFormDVIComPort::BitBtnApplyClick);
  connect(BitBtnOk, &QPushButton::clicked, this, &TFormDVIComPort::BitBtnOkClick);
  // Send has nothing to send until a colour is chosen.
  for (QRadioButton* radio : rbColor) {
    // toggled fires for both radios of a switch; either call enables Send.
    connect(radio, &QRadioButton::toggled, BitBtnApply, [this] { BitBtnApply->setEnabled(true); });
  }
  FormCreate();
}

TFormDVIComPort::~TFormDVIComPort() = default;

void TFormDVIComPort::FormCreate() {
  const _STSetup& s = FormMain->Setup;
  ComBox1->setEditText(Cp949ToQString(s.PortUse2));
  BaudBox1->setCurrentIndex(s.BaudRate2);
  cbDTR->setCurrentIndex(s.DTR2);
  cbRTS->setCurrentIndex(s.RTS2);
  // Open Port is enabled only while the port is closed, and Close Port only while it is open.
  SetPortButtons(FormMain->PortOpen != 0);
  for (QRadioButton* radio : rbColor) radio->setChecked(false);
  // Every colour radio starts unchecked, so Send stays disabled until one is checked.
  BitBtnApply->setEnabled(false);
  SetUpSerialPortToolButton(BSystem);
}

void TFormDVIComPort::SetPortButtons(bool open) {
  BPortCon->setEnabled(!open);
  BPortClose->setEnabled(open);
}

void TFormDVIComPort::ComBox1DropDown() {
  RefreshComPortList(ComBox1);
}

void TFormDVIComPort::ComBox1ListBoxClick(int index) {
  // Copies the picked item into the combo's edit text, which Open Port reads.
  ComBox1->setEditText(ComBox1->itemText(index));
}

void TFormDVIComPort::BSystemClick() {
  StartSerialPortTool(*FormMain);
}

void TFormDVIComPort::BPortConClick() {
  _STSetup& s = FormMain->Setup;
  // The values are stored before opening, so they remain the settings even when the open fails.
  s.PortUse2 = QStringToCp949(ComBox1->currentText());
  s.BaudRate2 = static_cast<int8_t>(BaudBox1->currentIndex());
  s.DTR2 = static_cast<int8_t>(cbDTR->currentIndex());
  s.RTS2 = static_cast<int8_t>(cbRTS->currentIndex());
  const bool opened =
      FormMain->OpenBoardLink(s.PortUse2, static_cast<uint8_t>(s.BaudRate2),
                              static_cast<uint8_t>(s.DTR2), static_cast<uint8_t>(s.RTS2)) == 1;
  // A port that did not open is not open, whatever it was before: the next start must not
  // take it for open.
  if (!opened) FormMain->PortOpen = 0;
  SetPortButtons(opened);
}

void TFormDVIComPort::BPortCloseClick() {
  // Shows the port as closed when CloseBoardLink returns true; otherwise Close Port stays enabled.
  SetPortButtons(!FormMain->CloseBoardLink());
}

void TFormDVIComPort::BitBtnApplyClick() {
  int chosen = -1;
  // Takes the first checked radio's index; with none checked, nothing is sent.
  for (size_t i = 0; i < rbColor.size() && chosen < 0; ++i) {
    if (rbColor[i]->isChecked()) chosen = static_cast<int>(i);
  }
  if (chosen < 0) return;
  const uint8_t colour = static_cast<uint8_t>(chosen);
  const uint8_t crc = FormMain->CrcEnabled;
  FormMain->CrcEnabled = 0;  // the test colour goes out without a CRC
  FormMain->RelayCommand(LinkComPort2, 0, true, BoardFillColor, &colour, 1);
  FormMain->CrcEnabled = crc;
}

void TFormDVIComPort::BitBtnOkClick() {
  close();
}
