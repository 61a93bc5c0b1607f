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
#include <functional>
#include <memory>

#include "core/setup.h"
#include "hostlink/link_kind.h"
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
  // Prefix and text are code page 949; colour is kLogBlack or kLogRed.
  void WriteLog(const AnsiString& prefix, const AnsiString& text, uint32_t colour);
  // --- end of log writer and message box ---

  // ---- start-up, shutdown and language ----------------------------------------------
  void FormCreate();
  // --- end of start-up, shutdown and language ---

  // ---- host link: codec, receiver, sender -------------------------------------------
  // FrameLength of the frame being executed, less its two CRC bytes: data count + 1.
  int32_t CommandLength = 0;
  // Test seam: when set, every write of SendFrame and SendRaw goes here instead of to a
  // link, and no link is opened or waited for.
  std::function<void(LinkKind, const QByteArray&)> LinkWriteHook;

  // Feeds a received chunk of the host link through the receiver; runs every frame it
  // completes.  Chunks that arrive while a frame is being executed are held and fed after it.
  void ReceiveHostData(int count, const uint8_t* bytes);
  // One frame to `link` (see LinkKind; other values mean LinkComPort1).  A CRC when
  // CrcEnabled is set or the command is CmdFirmwareBlock; the stuffed form for command 0x47
  // while RxStuffed is set.  Log mode above 1 gives SentFrameText its abbreviated form.
  void SendFrame(uint8_t link, uint8_t address, uint8_t command, int logMode, int length,
                 const uint8_t* data);
  void SendFrame(uint8_t link, uint8_t address, uint8_t command, const uint8_t* data, int length);
  // Bytes as they are, no frame around them (the window token); the address is not used.
  void SendRaw(uint8_t link, uint8_t address, int length, const uint8_t* bytes);
  void SendRaw(uint8_t link, const uint8_t* bytes, int length);
  // Hands bytes to a link; false when the link is missing, closed or failed (never raised).
  bool WriteHostLink(uint8_t link, const uint8_t* bytes, int count);
  // StuffBuffer zeroed, then the bytes with every 0x10 doubled; returns StuffBuffer.
  uint8_t* StuffDle(const uint8_t* bytes, int count);
  // A received name field into NameBuffer as code page 949 text, zero-padded.
  void StoreWideName(const uint8_t* field, int length);
  // RleDecode with a red log line when the block is refused; -1 then, nothing written.
  int RleDecodeBlock(const uint8_t* source, int sourceLength, uint8_t* destination,
                     int capacity);
  // Minimal connection wait of the sender (see hostlink/link_wait.cpp).
  void WaitForLink(int milliseconds);

  void ExecuteHostFrame();
  void EndColourTest();
  QByteArray HostRxPending;  // chunks waiting for the frame being executed
  bool HostRxRunning = false;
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
