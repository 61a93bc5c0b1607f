/*
 * Edits the host link, screen size and position, colour type and language through the main form's
 * settings, with a live preview on the main window. FormCreate copies the settings into the
 * controls and keeps them as shown_. Open Port and OK read the controls through ControlValues,
 * check the port numbers with PortsUsable, and then store only the fields the operator changed,
 * judged by Changed against shown_ and took_. The up-downs move and resize the main window at
 * once. Clear and Cancel put the geometry back from the settings. done runs FormCloseQuery once to
 * show the preview again and blacken the panel.
 */
#include "ui/form_com_port.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "core/form_main.h"
#include "platform/combo_box.h"
#include "platform/radio_group.h"
#include "platform/up_down.h"
#include "ui/dialog_support.h"
#include "ui_form_com_port.h"

namespace {

// The command byte the link test in BConnectClick relays, with the ten ASCII digits as its data.
constexpr uint8_t kCmdLinkTest = 0x6A;
constexpr int kEnterKey = 13;  // Windows key code of Enter

// Language names of the cbLanguage items 0 to 4; the combo lists the first two.
const char* const kLanguageNames[] = {"korea", "english", "japan", "china", "arap"};

// Compares the name case-insensitively with the five names, so "Korea" gives 0; a name that
// matches none gives 1, the english item.
int LanguageIndexOf(const AnsiString& lang) {
  const QString lower = Cp949ToQString(lang).toLower();
  for (int i = 0; i < 5; ++i) {
    if (lower == QLatin1String(kLanguageNames[i])) return i;
  }
  return 1;
}

// Any index outside 0 to 4, including -1 when the combo shows no item, gives "english".
AnsiString LanguageNameOf(int index) {
  return index >= 0 && index < 5 ? kLanguageNames[index] : "english";
}

// Looks the caption up in the main form's loaded language; section and key are read as Latin-1.
QString Text(const char* section, const char* key) {
  return FormMain->Language.Text(QString::fromLatin1(section), QString::fromLatin1(key));
}

// The test colour of rgScreen item `item`: a 3-colour screen has black, red, green and
// yellow only; every other item shows black.
QColor ScreenTestColour(int item, bool fullColour) {
  static const QColor colours[] = {Qt::black,           QColor(255, 0, 0),    QColor(0, 255, 0),
                                   QColor(255, 255, 0), QColor(0, 0, 255),    QColor(255, 0, 255),
                                   QColor(0, 255, 255), QColor(255, 255, 255)};
  // For example, item 5 on a 3-colour screen is past last (3) and shows black.
  const int last = fullColour ? 7 : 3;
  return item >= 0 && item <= last ? colours[item] : QColor(Qt::black);
}

// The lowest and highest port a link can use.
constexpr int32_t kLowestPort = 0;
constexpr int32_t kHighestPort = 65535;

// A label's caption without the colon and blanks that end it: "ZEBL Local Port :" names the
// field "ZEBL Local Port".
QString FieldName(const QRadioButton* kind, const QLabel* label) {
  QString caption = label->text();
  while (!caption.isEmpty() && (caption.back() == ':' || caption.back().isSpace())) caption.chop(1);
  // The link kind's radio caption comes first, so the error box says which link the port belongs
  // to.
  return kind->text() + " - " + caption;
}

// Recolours the main window's preview panel through the Window role of its palette.
void SetPanelColour(const QColor& colour) {
  QPalette pal = FormMain->pnPreveiw->palette();
  pal.setColor(QPalette::Window, colour);
  FormMain->pnPreveiw->setPalette(pal);
}

}  // namespace

TFormComPort::TFormComPort(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormComPort>()) {
  ui_->setupUi(this);
  auto& u = *ui_;
  // The public members alias the generated widgets so that the handlers and other code can reach
  // them by name.
  rbSerial = u.rbSerial;
  rbClient = u.rbClient;
  rbServer = u.rbServer;
  rbUDP = u.rbUDP;
  ComBox1 = u.ComBox1;
  BaudBox1 = u.BaudBox1;
  cbDTR = u.cbDTR;
  cbRTS = u.cbRTS;
  cbProgramType = u.cbProgramType;
  cbLanguage = u.cbLanguage;
  TeEdit4 = u.TeEdit4;
  Edit3 = u.Edit3;
  Edit4 = u.Edit4;
  Edit6 = u.Edit6;
  Edit7 = u.Edit7;
  Edit8 = u.Edit8;
  EdtMainWidth = u.EdtMainWidth;
  EdtMainHeight = u.EdtMainHeight;
  EdtContainerLeft = u.EdtContainerLeft;
  EdtContainerTop = u.EdtContainerTop;
  udWidthUpDn = u.udWidthUpDn;
  udHeightUpDn = u.udHeightUpDn;
  udLeftUpDn = u.udLeftUpDn;
  udTopUpDn = u.udTopUpDn;
  cbDDNS = u.cbDDNS;
  TeLabel2 = u.TeLabel2;
  TeLabel5 = u.TeLabel5;
  BPortCon = u.BPortCon;
  BPortClose = u.BPortClose;
  BConnect = u.BConnect;
  BSystem = u.BSystem;
  BitBtnOk = u.BitBtnOk;
  BitBtnCancel = u.BitBtnCancel;
  BitBtnApply = u.BitBtnApply;
  BitBtnClear = u.BitBtnClear;
  rgScreen = u.rgScreen;
  rgScreen->Columns = 3;

  // Two typed characters for a size, five for a position; the arrows reach the rest of the
  // ranges (widths 100 to 240, positions below -9999) and the edits show them whole.
  LimitTypedLength(EdtMainWidth, 2);
  LimitTypedLength(EdtMainHeight, 2);
  LimitTypedLength(EdtContainerLeft, 5);
  LimitTypedLength(EdtContainerTop, 5);
  // Width 1 to 240 and height 1 to 99 module units; positions are screen pixels either side of
  // zero.
  udWidthUpDn->SetRange(1, 240);
  udHeightUpDn->SetRange(1, 99);
  udLeftUpDn->SetRange(-32767, 32767);
  udTopUpDn->SetRange(-32767, 32767);

  // toggled fires for the radio turned off as well as for the one turned on; acting only on
  // checked gives one rbServerClick per switch.
  for (QRadioButton* radio : {rbSerial, rbClient, rbServer, rbUDP}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) rbServerClick();
    });
  }
  connect(BPortCon, &QPushButton::clicked, this, &TFormComPort::BPortConClick);
  connect(BPortClose, &QPushButton::clicked, this, &TFormComPort::BPortCloseClick);
  connect(BSystem, &QPushButton::clicked, this, &TFormComPort::BSystemClick);
  connect(BConnect, &QPushButton::clicked, this, &TFormComPort::BConnectClick);
  connect(BitBtnOk, &QPushButton::clicked, this, &TFormComPort::BitBtnOkClick);
  connect(BitBtnCancel, &QPushButton::clicked, this, &TFormComPort::BitBtnCancelClick);
  connect(BitBtnApply, &QPushButton::clicked, this, &TFormComPort::BitBtnApplyClick);
  connect(BitBtnClear, &QPushButton::clicked, this, &TFormComPort::BitBtnClearClick);
  connect(cbLanguage, &QComboBox::activated, this, &TFormComPort::cbLanguageClick);
  ComBox1->OnDropDown = [this] { ComBox1DropDown(); };
  rgScreen->OnClick = [this] { rgScreenClick(); };
  udWidthUpDn->OnClick = [this] { udWidthUpDnClick(); };
  udHeightUpDn->OnClick = [this] { udHeightUpDnClick(); };
  udLeftUpDn->OnClick = [this] { udLeftUpDnClick(); };
  udTopUpDn->OnClick = [this] { udTopUpDnClick(); };
  // Key releases in the four geometry edits reach eventFilter, which passes them to the matching
  // KeyUp handler.
  for (QLineEdit* edit : {EdtMainWidth, EdtMainHeight, EdtContainerLeft, EdtContainerTop}) {
    edit->installEventFilter(this);
  }

  // The version parts are joined as "V" + first + "." + second + third, so the parts "1", "2", "3"
  // read "V1.23".
  const auto& version = FormMain->VersionParts;
  setWindowTitle(
      Cp949ToQString("ZEBL Display V" + version[0] + "." + version[1] + version[2] + " ") +
      Text("MainMenu", "MenuOption"));
  SetCaptions(false);
  // The serial captions for now; rbServerClick replaces them to match the checked kind.
  BPortCon->setText(Text("FormComport", "FormComportButton2"));
  BPortClose->setText(Text("FormComport", "FormComportButton1"));
  // FormCreate comes after the connections, so checking the stored kind's radio runs rbServerClick
  // through its toggled signal.
  FormCreate();
}

TFormComPort::~TFormComPort() = default;

void TFormComPort::SetCaptions(bool languageChanged) {
  auto& u = *ui_;
  rbSerial->setText(Text("FormComport", "FormComportrbSerial"));
  rbClient->setText(Text("FormComport", "FormComportrbLAN"));
  rbServer->setText(Text("FormComport", "FormComportrbServer"));
  rbUDP->setText(Text("FormComport", "FormComportrbUDP"));
  u.Label1->setText(Text("FormComport", "FormComportLabel1"));
  u.Label2->setText(Text("FormComport", "FormComportLabel2"));
  u.Label3->setText(Text("FormComport", "FormComportLabel3"));
  u.Label4->setText(Text("FormComport", "FormComportLabel4"));
  u.Label5->setText(Text("FormComport", "FormComportLabel5"));
  u.Label6->setText(Text("FormComport", "FormComportLabel6"));
  // TeLabel4, the server port's label, takes the same text as Label6, the client port's label.
  u.TeLabel4->setText(Text("FormComport", "FormComportLabel6"));
  cbDDNS->setText(Text("FormComport", "FormComportcbDDNS"));
  BConnect->setText(Text("FormComport", "FormComportButton3"));
  BSystem->setText(Text("FormComport", "FormComportSystem"));
  u.rgSign->setTitle(Text("MainButton", "PanelName5"));
  u.TntLabel1->setText(Text("FormEtcSeting", "FormSignSetingLabel1"));
  u.TntLabel3->setText(Text("FormEtcSeting", "FormSignSetingLabel2"));
  u.TntLabel5->setText(Text("FormTimeSet", "FormTimeSetLabel1"));
  u.TntLabel6->setText(Text("FormTimeSet", "FormTimeSetLabel2"));
  u.gbProgramType->setText(Text("FormEtcSeting", "FormEtcSetingProgramType"));
  u.MSetupLabel3->setText(Text("FormEtcSeting", "FormSignSetingLabel3"));
  BitBtnApply->setText(Text("Message", "MessageButton17"));
  BitBtnClear->setText(Text("Message", "MessageButton18"));
  // Only a language change rewrites the port buttons here, by the checked kind; the constructor
  // sets them itself.
  if (languageChanged) {
    const bool serial = rbSerial->isChecked();
    BPortCon->setText(Text("FormComport", serial ? "FormComportButton2" : "FormComportButton5"));
    BPortClose->setText(Text("FormComport", serial ? "FormComportButton1" : "FormComportButton4"));
  }
}

void TFormComPort::FillScreenColours() {
  QStringList items;
  // Item 1 (full colour) lists eight colours and item 0 lists four, the same items
  // ScreenTestColour knows for each type.
  const int count = cbProgramType->currentIndex() > 0 ? 8 : 4;
  for (int i = 1; i <= count; ++i) {
    items << FormMain->Language.Text("FormTimeSet", QStringLiteral("FormTimeSetColor%1").arg(i));
  }
  rgScreen->SetItems(items);
}

void TFormComPort::FormCreate() {
  const _STSetup& s = FormMain->Setup;
  ComBox1->setEditText(Cp949ToQString(s.PortUse1));
  // Baud rate, DTR and RTS are stored as combo indices, not as the values the items show.
  BaudBox1->setCurrentIndex(s.BaudRate1);
  cbDTR->setCurrentIndex(s.DTR1);
  cbRTS->setCurrentIndex(s.RTS1);
  Edit3->setText(Cp949ToQString(s.IPAddress));
  Edit4->setText(QString::number(s.IPPort));
  cbDDNS->setChecked(s.DDNS != 0);
  TeEdit4->setText(QString::number(s.ServerPort));

  const QString localIp = Cp949ToQString(FormMain->LocalIpAddress());
  TeLabel2->setText(localIp);
  TeLabel5->setText(localIp);

  Edit6->setText(Cp949ToQString(s.UDPIPAddress));
  Edit7->setText(QString::number(s.Main_SRC_PORT));
  Edit8->setText(QString::number(s.Main_DSP_PORT));

  cbProgramType->clear();
  cbProgramType->addItems({QStringLiteral("02Bit(3Color)"), QStringLiteral("24Bit(FullColor)")});
  // ControlValues stores 24 or 2, so a stored 24 selects item 1 and a stored 2 selects item 0.
  cbProgramType->setCurrentIndex(FormMain->ActiveProgramType >= 3 ? 1 : 0);

  // This must follow the colour type, since the number of items depends on it.
  FillScreenColours();

  const std::pair<TUpDown*, QLineEdit*> rows[] = {{udWidthUpDn, EdtMainWidth},
                                                  {udHeightUpDn, EdtMainHeight},
                                                  {udLeftUpDn, EdtContainerLeft},
                                                  {udTopUpDn, EdtContainerTop}};
  const int32_t values[] = {s.ModuleWidth, s.ModuleHeight, s.PreviewXPos, s.PreviewYPos};
  for (size_t i = 0; i < 4; ++i) {
    // The edit shows the stored value whole; the up-down may hold it kept to its range.
    rows[i].first->SetPosition(values[i]);
    rows[i].second->setText(QString::number(values[i]));
  }

  const int language = LanguageIndexOf(s.Lang);
  // The combo may list fewer items than the five names: a stored "japan" gives 2, and with two
  // items the combo then shows none (-1).
  cbLanguage->setCurrentIndex(language < cbLanguage->count() ? language : -1);
  // With no item shown this is -1, so picking either item counts as a change and reloads the
  // language.
  LastLanguageIndex = cbLanguage->currentIndex();

  QRadioButton* radio = s.ComKind == 0   ? rbSerial
                        : s.ComKind == 1 ? rbClient
                        : s.ComKind == 3 ? rbUDP
                                         : rbServer;
  radio->setChecked(true);
  // A kind outside 0 to 3 is the server link the radio shows, from now on.
  FormMain->Setup.ComKind = CheckedLinkKind();

  shown_ = ControlValues(false).value_or(SettingsNow());  // the edits hold numbers written now
  // A fresh opening has had no Open Port, so only changes from shown_ count.
  took_.reset();
}

TFormComPort::Fields TFormComPort::SettingsNow() {
  const _STSetup& s = FormMain->Setup;
  Fields f;
  f.PortUse1 = s.PortUse1;
  f.BaudRate1 = s.BaudRate1;
  f.DTR1 = s.DTR1;
  f.RTS1 = s.RTS1;
  f.IPAddress = s.IPAddress;
  f.IPPort = s.IPPort;
  f.DDNS = s.DDNS;
  f.ServerPort = s.ServerPort;
  f.UDPIPAddress = s.UDPIPAddress;
  f.Main_SRC_PORT = s.Main_SRC_PORT;
  f.Main_DSP_PORT = s.Main_DSP_PORT;
  // The colour type in force comes from the main form; the stored one comes from the settings.
  f.ActiveProgramType = FormMain->ActiveProgramType;
  f.ProgramType = s.ProgramType;
  f.ModuleWidth = s.ModuleWidth;
  f.ModuleHeight = s.ModuleHeight;
  f.PreviewXPos = s.PreviewXPos;
  f.PreviewYPos = s.PreviewYPos;
  f.ComKind = s.ComKind;
  f.Lang = s.Lang;
  return f;
}

std::optional<TFormComPort::Fields> TFormComPort::ControlValues(bool errorBox) const {
  const auto number = [errorBox](const QString& text) {
    // Without errorBox a text that holds no integer gives an empty result quietly; with it the
    // operator sees an error box.
    return errorBox ? IntegerOrErrorBox(*FormMain, text) : ParseInteger(text);
  };
  Fields f;
  f.PortUse1 = QStringToCp949(ComBox1->currentText());
  // The combos' indices are stored as they stand; a combo with no selection gives -1.
  f.BaudRate1 = static_cast<int8_t>(BaudBox1->currentIndex());
  f.DTR1 = static_cast<int8_t>(cbDTR->currentIndex());
  f.RTS1 = static_cast<int8_t>(cbRTS->currentIndex());
  f.IPAddress = QStringToCp949(Edit3->text());
  // The numbers are not range-checked here; PortsUsable does that for the ports the operator
  // changed.
  const auto ipPort = number(Edit4->text());
  if (!ipPort) return std::nullopt;
  f.IPPort = *ipPort;
  f.DDNS = cbDDNS->isChecked() ? 1 : 0;
  const auto serverPort = number(TeEdit4->text());
  if (!serverPort) return std::nullopt;
  f.ServerPort = *serverPort;
  f.UDPIPAddress = QStringToCp949(TrimRight(Edit6->text()));
  const auto srcPort = number(TrimRight(Edit7->text()));
  if (!srcPort) return std::nullopt;
  f.Main_SRC_PORT = *srcPort;
  const auto dspPort = number(TrimRight(Edit8->text()));
  if (!dspPort) return std::nullopt;
  f.Main_DSP_PORT = *dspPort;
  // Item 1 gives 24; any other index, including -1, gives 2.
  f.ActiveProgramType = f.ProgramType = cbProgramType->currentIndex() == 1 ? 24 : 2;
  // The sizes and positions come from the up-downs, not the edits; an edit reaches its up-down
  // only on a key release.
  f.ModuleWidth = udWidthUpDn->Position();
  f.ModuleHeight = udHeightUpDn->Position();
  f.PreviewXPos = udLeftUpDn->Position();
  f.PreviewYPos = udTopUpDn->Position();
  f.ComKind = CheckedLinkKind();
  // With no language item shown, both shown_ and this read "english", so Changed is false and a
  // stored "japan" survives OK.
  f.Lang = LanguageNameOf(cbLanguage->currentIndex());
  return f;
}

template <typename T>
bool TFormComPort::Changed(T Fields::*field, const Fields& chosen) const {
  // For example: shown 80, the last Open Port took 81, and the control is back at 80. The control
  // matches shown_, but took_ differs, so the field counts as changed and OK stores 80.
  return chosen.*field != shown_.*field || (took_ && (*took_).*field != shown_.*field);
}

template <typename T>
void TFormComPort::Take(T& setting, T Fields::*field, const Fields& chosen) const {
  if (Changed(field, chosen)) setting = chosen.*field;
}

void TFormComPort::TakeLinkFields(const Fields& c) const {
  _STSetup& s = FormMain->Setup;
  Take(s.PortUse1, &Fields::PortUse1, c);
  Take(s.BaudRate1, &Fields::BaudRate1, c);
  Take(s.DTR1, &Fields::DTR1, c);
  Take(s.RTS1, &Fields::RTS1, c);
  Take(s.IPAddress, &Fields::IPAddress, c);
  Take(s.IPPort, &Fields::IPPort, c);
  Take(s.DDNS, &Fields::DDNS, c);
  Take(s.ServerPort, &Fields::ServerPort, c);
  Take(s.UDPIPAddress, &Fields::UDPIPAddress, c);
  Take(s.Main_SRC_PORT, &Fields::Main_SRC_PORT, c);
  Take(s.Main_DSP_PORT, &Fields::Main_DSP_PORT, c);
}

bool TFormComPort::PortsUsable(const Fields& chosen) const {
  auto& u = *ui_;
  const struct {
    int32_t Fields::*port;
    const QRadioButton* kind;
    const QLabel* label;
  } ports[] = {{&Fields::IPPort, rbClient, u.Label6},
               {&Fields::ServerPort, rbServer, u.TeLabel4},
               {&Fields::Main_SRC_PORT, rbUDP, u.Label15},
               {&Fields::Main_DSP_PORT, rbUDP, u.Label16}};
  for (const auto& p : ports) {
    const int32_t value = chosen.*p.port;
    // A port the operator left alone is not checked, so an out-of-range value already stored does
    // not block OK; a typed 70000 does.
    if (!Changed(p.port, chosen) || (value >= kLowestPort && value <= kHighestPort)) continue;
    PortErrorBox(*FormMain, FieldName(p.kind, p.label), value, kLowestPort, kHighestPort);
    return false;
  }
  return true;
}

uint8_t TFormComPort::CheckedLinkKind() const {
  if (rbSerial->isChecked()) return 0;
  if (rbClient->isChecked()) return 1;
  if (rbUDP->isChecked()) return 3;
  return 2;
}

void TFormComPort::rbServerClick() {
  auto& u = *ui_;
  // Each link kind's controls are enabled only while its radio is checked.
  const bool server = rbServer->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{u.rgServer, u.TeLabel4, u.TeLabel1}) {
    w->setEnabled(server);
  }
  const bool serial = rbSerial->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{u.Label1, u.Label2, u.Label3, u.Label4, ComBox1,
                                                    BaudBox1, cbDTR, cbRTS}) {
    w->setEnabled(serial);
  }
  // The serial-port tool can only be offered where it is installed.
  SetUpSerialPortToolButton(BSystem);
  // This runs after the tool set-up, so the button stays disabled for any kind but serial, even
  // where the tool is installed.
  if (!serial) BSystem->setEnabled(false);
  const bool client = rbClient->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{u.rgClient, u.Label5, u.Label6, Edit3, Edit4,
                                                    cbDDNS, BConnect}) {
    w->setEnabled(client);
  }
  const bool udp = rbUDP->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{u.Label14, u.Label15, u.Label16, Edit6, Edit7, Edit8}) {
    w->setEnabled(udp);
  }
  // Serial shows Button2 and Button1; every other kind shows Button5 and Button4.
  BPortCon->setText(Text("FormComport", serial ? "FormComportButton2" : "FormComportButton5"));
  BPortClose->setText(Text("FormComport", serial ? "FormComportButton1" : "FormComportButton4"));
  // The kind itself stays the dialog's until Open Port or OK: the link in force keeps its
  // setting, which any save meanwhile writes.
}

void TFormComPort::BPortConClick() {
  const auto chosen = ControlValues(true);
  // Both checks come before any store, so a failure leaves every setting as it was.
  if (!chosen || !PortsUsable(*chosen)) return;
  // The link values the operator changed are stored as shown: the link opens with them.  The
  // colour type in force goes with them; the stored one waits for OK.
  const Fields& c = *chosen;
  _STSetup& s = FormMain->Setup;
  TakeLinkFields(c);
  Take(s.ComKind, &Fields::ComKind, c);
  Take(FormMain->ActiveProgramType, &Fields::ActiveProgramType, c);
  // Taken after the fields above: what this Open Port changed back is still the operator's.
  took_ = c;

  // The arguments come from the settings after the Take calls, so a field left alone opens with
  // the value in force.
  const uint8_t opened = FormMain->OpenHostLink(
      s.ComKind, s.PortUse1, static_cast<uint8_t>(s.BaudRate1), static_cast<uint8_t>(s.DTR1),
      static_cast<uint8_t>(s.RTS1), s.IPAddress, s.ServerPort, s.DDNS);
  // A client link that did not come up is retried every second.
  if (rbClient->isChecked() && opened == 0) FormMain->ClientTimer->start();
}

void TFormComPort::BPortCloseClick() {
  // Closes the checked kind's link and stops the client retry timer whatever the kind.
  FormMain->CloseHostLink(CheckedLinkKind());
  FormMain->ClientTimer->stop();
}

void TFormComPort::ComBox1DropDown() {
  RefreshComPortList(ComBox1);
}

void TFormComPort::BSystemClick() {
  StartSerialPortTool(*FormMain);
}

void TFormComPort::rgScreenClick() {
  // No item selected (-1) shows black.
  SetPanelColour(ScreenTestColour(rgScreen->ItemIndex(), cbProgramType->currentIndex() != 0));
  // The panel shows through while playback goes on unseen.
  FormMain->SetPreviewVisible(false);
}

void TFormComPort::udWidthUpDnClick() {
  EdtMainWidth->setText(QString::number(udWidthUpDn->Position()));
  // For example, 6 modules at Zoom 1 make the panel 6*16+2 = 98 pixels wide and the window 101.
  const int width = udWidthUpDn->Position() * 16 * FormMain->Zoom + 2;
  FormMain->pnPreveiw->resize(width, FormMain->pnPreveiw->height());
  FormMain->resize(width + 3, FormMain->height());
}

void TFormComPort::udHeightUpDnClick() {
  EdtMainHeight->setText(QString::number(udHeightUpDn->Position()));
  // Same as the width: 4 modules at Zoom 1 make the panel 66 pixels and the window 69.
  const int height = udHeightUpDn->Position() * 16 * FormMain->Zoom + 2;
  FormMain->pnPreveiw->resize(FormMain->pnPreveiw->width(), height);
  FormMain->resize(FormMain->width(), height + 3);
}

void TFormComPort::udLeftUpDnClick() {
  EdtContainerLeft->setText(QString::number(udLeftUpDn->Position()));
  // Only the main window's x changes; its y is kept.
  FormMain->move(udLeftUpDn->Position(), FormMain->y());
}

void TFormComPort::udTopUpDnClick() {
  EdtContainerTop->setText(QString::number(udTopUpDn->Position()));
  FormMain->move(FormMain->x(), udTopUpDn->Position());
}

// A released key takes the edit's number into the up-down (kept in its range); a text that
// holds none gives the up-down's fallback.  Sizes change only by arrow, OK or Cancel; Enter
// in the position edits moves the window at once.
void TFormComPort::EdtMainWidthKeyUp(int) {
  // An empty or non-numeric width gives 6; the height falls back to 4 and the positions to 0.
  udWidthUpDn->SetPosition(IntegerOr(EdtMainWidth->text(), 6));
}

void TFormComPort::EdtMainHeightKeyUp(int) {
  udHeightUpDn->SetPosition(IntegerOr(EdtMainHeight->text(), 4));
}

void TFormComPort::EdtContainerLeftKeyUp(int key) {
  udLeftUpDn->SetPosition(IntegerOr(EdtContainerLeft->text(), 0));
  if (key == kEnterKey) FormMain->move(udLeftUpDn->Position(), FormMain->y());
}

void TFormComPort::EdtContainerTopKeyUp(int key) {
  udTopUpDn->SetPosition(IntegerOr(EdtContainerTop->text(), 0));
  if (key == kEnterKey) FormMain->move(FormMain->x(), udTopUpDn->Position());
}

bool TFormComPort::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    const int qtKey = static_cast<QKeyEvent*>(event)->key();
    // Return and keypad Enter both map to 13; every other key maps to 0.
    const int key = qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter ? kEnterKey : 0;
    if (watched == EdtMainWidth) EdtMainWidthKeyUp(key);
    if (watched == EdtMainHeight) EdtMainHeightKeyUp(key);
    if (watched == EdtContainerLeft) EdtContainerLeftKeyUp(key);
    if (watched == EdtContainerTop) EdtContainerTopKeyUp(key);
  }
  // The event is never consumed here, so the edit still handles the key.
  return QDialog::eventFilter(watched, event);
}

void TFormComPort::cbLanguageClick() {
  const int index = cbLanguage->currentIndex();
  // The name is stored even when the item is unchanged; only a different item reloads and
  // reapplies the language.
  FormMain->Setup.Lang = LanguageNameOf(index);
  if (index == LastLanguageIndex) return;
  FormMain->LoadLanguage(FormMain->Setup.Lang);
  FormMain->ApplyLanguage();
  setWindowTitle(Text("MainMenu", "MenuOption"));
  SetCaptions(true);
  // Refilling the items loses the selection, so it is kept and set again after refilling.
  const int item = rgScreen->ItemIndex();
  FillScreenColours();
  rgScreen->SetItemIndex(item);
  LastLanguageIndex = index;
}

void TFormComPort::BitBtnOkClick() {
  // All or nothing: a port edit without a number, or a port no link can use, stores none of
  // the choices and leaves the dialog open.
  const auto chosen = ControlValues(true);
  if (!chosen || !PortsUsable(*chosen)) return;
  const Fields& c = *chosen;
  _STSetup& s = FormMain->Setup;
  TakeLinkFields(c);
  // The colour type in force and the stored one are one choice: both or neither.
  if (Changed(&Fields::ProgramType, c)) {
    FormMain->ActiveProgramType = c.ActiveProgramType;
    s.ProgramType = c.ProgramType;
  }
  Take(s.ModuleWidth, &Fields::ModuleWidth, c);
  Take(s.ModuleHeight, &Fields::ModuleHeight, c);
  Take(s.PreviewXPos, &Fields::PreviewXPos, c);
  Take(s.PreviewYPos, &Fields::PreviewYPos, c);
  // The main window moves to the stored position even when neither position changed.
  FormMain->move(s.PreviewXPos, s.PreviewYPos);
  FormMain->LayoutMainWindow();
  Take(s.ComKind, &Fields::ComKind, c);
  Take(s.Lang, &Fields::Lang, c);
  Tag = 1;
  close();
}

void TFormComPort::BitBtnCancelClick() {
  // Reverts the size and position controls and the window position; LayoutMainWindow then relays
  // the main window out from the settings.
  BitBtnClearClick();
  FormMain->LayoutMainWindow();
  Tag = 2;
  close();
}

void TFormComPort::BitBtnClearClick() {
  const _STSetup& s = FormMain->Setup;
  // Only the geometry controls revert; the link, colour and language controls keep what the
  // operator chose.
  const std::pair<TUpDown*, QLineEdit*> rows[] = {{udWidthUpDn, EdtMainWidth},
                                                  {udHeightUpDn, EdtMainHeight},
                                                  {udLeftUpDn, EdtContainerLeft},
                                                  {udTopUpDn, EdtContainerTop}};
  const int32_t values[] = {s.ModuleWidth, s.ModuleHeight, s.PreviewXPos, s.PreviewYPos};
  for (size_t i = 0; i < 4; ++i) {
    rows[i].first->SetPosition(values[i]);
    rows[i].second->setText(QString::number(values[i]));
  }
  // The preview panel is not resized here; Cancel's LayoutMainWindow does that.
  FormMain->move(s.PreviewXPos, s.PreviewYPos);
}

void TFormComPort::BitBtnApplyClick() {
  _STSetup& s = FormMain->Setup;
  // Set stores the sizes at once, without OK.
  s.ModuleWidth = udWidthUpDn->Position();
  s.ModuleHeight = udHeightUpDn->Position();
  // This ignores Zoom: 6 modules make a 98-pixel panel.
  const int width = s.ModuleWidth * 16 + 2;
  const int height = s.ModuleHeight * 16 + 2;
  FormMain->pnPreveiw->resize(width, height);
  FormMain->resize(width + 3, height + 3);
  FormMain->move(udLeftUpDn->Position(), udTopUpDn->Position());
  // The position is read back from the window after the move, so the stored value is where the
  // window ended up.
  s.PreviewXPos = FormMain->x();
  s.PreviewYPos = FormMain->y();
}

void TFormComPort::BConnectClick() {
  // The three link buttons stay disabled while the test runs and are enabled again on every path.
  for (QPushButton* b : {BPortCon, BPortClose, BConnect}) b->setEnabled(false);
  FormMain->WaitCancelled = 0;
  // Only the client port is checked; a text without a number shows the error box, and nothing is
  // opened.
  const auto port = IntegerOrErrorBox(*FormMain, Edit4->text());
  if (port) {
    const uint8_t kind = CheckedLinkKind();
    // The link opens with the controls' values as they stand, not the settings; nothing is stored.
    const uint8_t opened = FormMain->OpenHostLink(
        kind, QStringToCp949(TrimRight(ComBox1->currentText())),
        static_cast<uint8_t>(BaudBox1->currentIndex()), static_cast<uint8_t>(cbDTR->currentIndex()),
        static_cast<uint8_t>(cbRTS->currentIndex()), QStringToCp949(TrimRight(Edit3->text())),
        *port, cbDDNS->isChecked() ? 1 : 0);
    if (opened == 1) {
      // CRC is off for the test relay only; the previous setting is restored after the link
      // closes.
      const uint8_t crc = FormMain->CrcEnabled;
      FormMain->CrcEnabled = 0;
      static const uint8_t digits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
      const bool ok = FormMain->RelayCommand(LinkComPort2, 0, true, kCmdLinkTest, digits, 10);
      const AnsiString text =
          QStringToCp949(Text("Message", "LogMessage54") + " " + Text("Message", "LogMessage45")) +
          (ok ? "OK]" : "FAIL]");
      // Black for a passed test, red for a failed one; a link that did not open logs nothing.
      FormMain->WriteLog("", text, ok ? kLogBlack : kLogRed);
      FormMain->CloseHostLink(kind);
      FormMain->CrcEnabled = crc;
    }
  }
  for (QPushButton* b : {BPortCon, BPortClose, BConnect}) b->setEnabled(true);
}

void TFormComPort::BSaveClick() {
  close();
}

void TFormComPort::FormCloseQuery() {
  FormMain->SetPreviewVisible(true);
  SetPanelColour(Qt::black);
  // Open Port, Close Port and a language item took effect at once and stay however the
  // dialog closes; Cancel has restored the previewed geometry itself, and the title-bar close
  // leaves it on screen.  Any other choice was never more than the dialog's own.
}

void TFormComPort::done(int result) {
  if (!closing_) {
    closing_ = true;
    // closing_ makes FormCloseQuery run on the first call only, even if done is reached again.
    FormCloseQuery();
  }
  QDialog::done(result);
}

void TFormComPort::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape goes through Cancel rather than the dialog's default reject, so Tag becomes 2 and the
    // geometry is restored.
    BitBtnCancelClick();
    return;
  }
  QDialog::keyPressEvent(event);
}
