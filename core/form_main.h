#pragma once
// The main window: the display itself and the single owner of the program's state.  Every
// other window and routine reaches it through the global FormMain.  Its methods are defined
// in the folder of the subsystem they belong to.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "core/setup.h"
#include "hostlink/rx_frame.h"
#include "platform/cp949.h"
#include "playback/schedule_item.h"
#include "ui/language.h"

class QAction;
class QFile;
class QLabel;
class QMenu;
class QTcpSocket;
class QTextEdit;
class QTimer;
class QToolButton;
class QUdpSocket;
class TClientSocket;
class TComPort;
class TFormComPort;
class TFormDVIComPort;
class TFormLog;
class TFormMessage;
class TFormPreview;
class TIdDNSResolver;
class TIdIcmpClient;
class TIdUDPServer;
class TServerSocket;
struct TJpegDecoder;

// Colours of log lines (red in the lowest byte).
constexpr uint32_t kLogBlack = 0;
constexpr uint32_t kLogRed = 255;

class TFormMain : public QWidget {
  Q_OBJECT

 public:
  // `appDir` is the program's folder (the program passes its own; tests a temporary one);
  // `programName` names the settings file: appDir + programName + ".ini".
  explicit TFormMain(const QString& appDir, const QString& programName = "zebl-display",
                     QWidget* parent = nullptr);
  ~TFormMain() override;

  // ---- components -------------------------------------------------------------------
  QWidget* pnPreveiw = nullptr;  // the black display panel
  QWidget* Panel7 = nullptr;     // hidden holder of the log memo
  QLabel* pnLog = nullptr;
  QToolButton* sbLogClear = nullptr;
  QTextEdit* RichEditLog = nullptr;  // hidden log memo
  QImage TmpImage;                   // work image of the glyph drawing
  QImage Image6;                     // work image of the page loaders
  TClientSocket* ClientSocket1 = nullptr;
  TServerSocket* ServerSocket1 = nullptr;
  TComPort* ComPort1 = nullptr;  // host serial line
  TComPort* ComPort2 = nullptr;  // board serial line
  TIdUDPServer* IdUDPServer = nullptr;
  TIdIcmpClient* IdIcmpClient1 = nullptr;
  TIdDNSResolver* IdDNSResolver = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* NSetup = nullptr;
  QAction* NDVISetup = nullptr;
  QAction* NLogShow = nullptr;
  QAction* CustomItem3 = nullptr;  // separator
  QAction* NExit = nullptr;
  QTimer* BootTimer = nullptr;     // 500 ms, armed by FormCreate
  QTimer* DisplayTimer = nullptr;  // 1 s, runs from creation
  QTimer* BrightTimer = nullptr;   // 1 s
  QTimer* ClientTimer = nullptr;   // 1 s, reconnects the TCP client link

  // ---- members, in their declared order ---------------------------------------------
  TFormMessage* MessageForm = nullptr;
  TFormComPort* ComPortForm = nullptr;
  TFormDVIComPort* DVIComPortForm = nullptr;
  TFormLog* LogForm = nullptr;
  AnsiString ResolvedAddress;
  uint8_t LinkConnected = 0;
  uint8_t BoardAnswered = 0;
  uint8_t CrcFailed = 0;
  uint8_t RxStuffed = 0;
  uint8_t NoReplyWanted = 0;
  AnsiString SentFrameText;
  AnsiString OldLogDate;
  QPointer<QTcpSocket> ServerClientSocket;  // null as soon as the client goes away
  QUdpSocket* UdpBinding = nullptr;
  std::unique_ptr<QFile> TransferStream;
  int32_t ImageSendingBlockCount = 0;
  int32_t TransferTotal = 0;
  int32_t TransferIndex = 0;
  uint8_t Restart = 0;
  uint8_t FillTestActive = 0;
  uint8_t DisplayState = 0;  // 0 on, 1 off
  std::array<uint8_t, 24> HourBright{};
  uint8_t LastBright = 0;
  uint8_t MainFormHide = 0;
  AnsiString FileReadPath;
  TFormPreview* Preview = nullptr;
  int32_t ActiveProgramType = 0;
  _STSetup Setup;
  FLanguage Language;
  _STRxFrame HostRx{};
  _STRxFrame BoardRx{};
  std::array<uint8_t, 40960> StuffBuffer{};
  std::unique_ptr<uint8_t[]> LedBuffer;
  std::array<QString, 100> FileTypeNames;
  std::array<QString, 13> EffectTypeNames;
  std::array<QString, 40> DirTypeNames;
  std::unique_ptr<_STItem[]> Schedule;  // kScheduleRows rows, zeroed
  std::array<uint8_t, 70> NameBuffer{};
  TJpegDecoder* JpegImage = nullptr;
  AnsiString AppDir;  // the program's folder, with a trailing separator
  AnsiString ImageDir;
  AnsiString DataDir;
  AnsiString VideoDir;
  AnsiString PlaylistDir;
  AnsiString SysDir;
  AnsiString FontDir;
  AnsiString LangDir;
  AnsiString LogDir;
  AnsiString BackupDir;
  std::array<AnsiString, 4> VersionParts;
  uint8_t DisplayRunning = 0;
  int32_t ScheduleCount = 0;
  int32_t ScheduleIndex = 0;
  int32_t RepeatCount = 0;
  int32_t RepeatNo = 0;
  int32_t LedBufferSize = 0;
  uint8_t Zoom = 1;  // integer enlargement of every display pixel; always 1
  std::array<uint8_t, 57> FontInforData{};
  uint8_t OneShotPending = 0;
  AnsiString TransferPath;
  int32_t TransferBlockSize = 0;
  std::array<uint8_t, 1024> BoardAnswer{};
  uint8_t PortOpen = 0;
  uint8_t WaitCancelled = 0;
  uint8_t CrcEnabled = 0;
  AnsiString UdpPeerAddress;

  // The settings file: AppDir + program name + ".ini".
  AnsiString SettingsPath() const { return settingsPath_; }
  // AppDir + folder member + a separator where the member has none + name.
  AnsiString DataPath(const AnsiString& folder, const AnsiString& name) const;

  // ---- window and folders -----------------------------------------------------------
  void LayoutMainWindow();

  // ---- main settings ------------------------------------------------------------------
  void LoadSettings();
  // False (with a red log line) when the file could not be written.
  bool SaveSettings();

  // ---- log writer and message box ---------------------------------------------------
  // Prefix and text are code page 949; colour is kLogBlack or kLogRed.  Never fails towards
  // the caller: a memo or file that refuses the entry only loses that entry.
  void WriteLog(const AnsiString& prefix, const AnsiString& text, uint32_t colour);
  // Deletes the ".log" files (any letter case) of `folder` (ending in a separator) whose last
  // write is 30 days ago or older; the date in a file's name plays no part.
  void PurgeOldLogs(const AnsiString& folder);
  // The log file of `date` ("YYYYMMDD") and the current LogFileCnt:
  // AppDir + LogDir + "/" + date + "_" + LogFileCnt + ".log".
  AnsiString LogFileName(const AnsiString& date) const;

  // The modal message box; returns 6 (yes), 7 (no), 2 (cancel) or 0 when it was closed any
  // other way.  Width in characters of 20 pixels (300 to 600), lines of 13 pixels.
  int32_t ShowMessageBox(const QString& text, const QString& yesCaption, const QString& noCaption,
                         const QString& cancelCaption, int32_t widthChars, int32_t lineCount,
                         int32_t buttonCount, uint32_t colour);

  // A pause that keeps window messages flowing; 0 or less returns at once.
  void WaitMilliseconds(int32_t ms);
  // Waits up to `ms` for LinkConnected (or a Cancel of the countdown box, which sets
  // WaitCancelled); returns whether LinkConnected is set.
  bool WaitForLink(int32_t ms);

  // The page sections TimeSet, MsgInfo, EntInfo and ProtocolInfo of the settings file.
  void LoadPageSettings();
  // Selector 1 TimeSet, 2 MsgInfo, 4 the environment page, 0 message page `page` (0 to 49) of
  // ProtocolInfo.  False, with a red log line, when refused or the file cannot be written.
  bool SavePageSettings(uint8_t selector, uint8_t page);

  // Index of the first entry equal to `name` in table 1 FileTypeNames, 2 EffectTypeNames or
  // 3 DirTypeNames (first 34); -1 when none is or the table number is another.
  int32_t FindNameIndex(const AnsiString& name, uint32_t table) const;
  // With kind 50: message-page rows (kinds 50 to 99) among rows 0 to count - 2, modulo 10.
  int32_t CountMessageItems(int32_t count, uint8_t kind) const;
  // The PC's IPv4 address as dotted text; empty when there is none.
  AnsiString LocalIpAddress() const;
  // The file's bytes up to the first zero byte; empty when it cannot be read.
  AnsiString ReadTextFile(const AnsiString& path) const;
  // Removes a folder with everything in it; symbolic links are removed, never followed.
  void DeleteFolderTree(const AnsiString& path);
  // --- end of log writer and message box ---

  // ---- start-up, shutdown and language ----------------------------------------------
  void FormCreate();
  // --- end of start-up, shutdown and language ---

  // ---- host link: codec, receiver, sender -------------------------------------------
  // --- end of host link: codec, receiver, sender ---

  // ---- host and board links ---------------------------------------------------------
  // --- end of host and board links ---

  // ---- uploads and stored files -----------------------------------------------------
  // --- end of uploads and stored files ---

  // ---- playback -----------------------------------------------------------------------
  // --- end of playback ---

 protected:
  // ---- event overrides ----------------------------------------------------------------
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // --- end of event overrides ---

 private:
  void CreateFolders();
  void UpdateShapeMask();

  AnsiString settingsPath_;
};

// The one main window; set before its constructor body runs.
extern TFormMain* FormMain;
