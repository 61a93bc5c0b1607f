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
#include <span>

#include "core/log_state.h"
#include "core/settings_state.h"
#include "hostlink/control_state.h"
#include "hostlink/host_link_state.h"
#include "hostlink/transfer_state.h"
#include "platform/cp949.h"
#include "playback/playback_state.h"
#include "ui/dialog_state.h"
#include "ui/language_state.h"

class QAction;
class QFileDialog;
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
class QDir;
class TFormComPort;
class TFormDVIComPort;
class TFormLog;
class TFormMessage;
class TFormPreview;
class TIdDNSResolver;
class TIdIcmpClient;
class TIdUDPServer;
class TIniFile;
class TServerSocket;
struct TJpegDecoder;

// Colours of log lines (red in the lowest byte).
constexpr uint32_t kLogBlack = 0;
constexpr uint32_t kLogRed = 255;

// The subsystems' state lives in their records (core/settings_state.h, core/log_state.h,
// hostlink/host_link_state.h, hostlink/transfer_state.h, playback/playback_state.h,
// ui/language_state.h); the window inherits them, so every member keeps its name and the
// window stays the one owner.
class TFormMain : public QWidget,
                  public SettingsState,
                  public LogState,
                  public LanguageState,
                  public HostLinkState,
                  public TransferState,
                  public PlaybackState {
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
  // 1 s, from each showing of the window until it is found on the screen (CheckWindowShown).
  QTimer* ShowWatchTimer = nullptr;
  // 100 ms, single shot: a look whether another program's window covers the main window
  // where no window manager stacks it (KeepAboveOthers), a moment after the top-level
  // windows changed; a burst of changes costs one look.
  QTimer* KeepOnTopTimer = nullptr;

  // ---- members of no subsystem record ------------------------------------------------
  TFormMessage* MessageForm = nullptr;
  TFormComPort* ComPortForm = nullptr;
  TFormDVIComPort* DVIComPortForm = nullptr;
  TFormLog* LogForm = nullptr;

  // The settings file: AppDir + program name + ".ini".
  AnsiString SettingsPath() const { return settingsPath_; }
  // Deletes copies of the settings file that a killed save left beside it.
  void RemoveStaleSettingsCopies();
  // Deletes the copies that killed saves of the schedule files and the system folder's small
  // files left beside them (after LoadSettings: the schedule names come from the settings).
  void RemoveStaleSaveCopies();
  // Removes the partial files of uploads that a kill cut short (the upload folders).
  void RemovePartialUploads();
  // AppDir + folder member + a separator where the member has none + name.
  AnsiString DataPath(const AnsiString& folder, const AnsiString& name) const;

  // ---- window and folders -----------------------------------------------------------
  void LayoutMainWindow();
  // A tick of ShowWatchTimer: while the window is shown but the manager has not acted on it
  // (a window manager that was still starting when it was asked may keep the request until
  // another X event comes), asks for it again; said once in the log each time.  Stops once
  // the window is mapped, minimised (a user's doing, left alone), hidden or closing, and at
  // once where the platform cannot tell (offscreen).
  void CheckWindowShown();
  bool WindowNotShownSaid = false;  // the line of CheckWindowShown was written this time
  // A word that says the screen shows (a host's or the board's show, the schedule's on
  // time): the window is shown, and brought back from whatever state it is in
  // (minimised by a user, unmapped by another program): restored, mapped and raised, with
  // its stay-on-top and borderless forms.
  void ShowMainWindow();
  // A word that says the screen plays (a start, power on, a page shown at once): the window
  // is brought back as by ShowMainWindow, unless a word hid it (the hide stands).
  void BringWindowBack();
  // Test seam: the times the window was brought back (ShowMainWindow ran, which every
  // bringing back goes through; each costs X round trips).  Only tests read it.
  uint64_t WindowBringsBack = 0;
  // A tick of KeepOnTopTimer: with no window manager, the main window is raised above a
  // window of another program that covers it, and the program's own windows that lay above
  // it (its dialogs) are raised above it again.
  void KeepAboveOthers();
  // Starts the looks of KeepAboveOthers (X11 only; once).
  void WatchStacking();
  QObject* StackingWatch = nullptr;  // the native event filter, a child of the window

  // ---- main settings ------------------------------------------------------------------
  void LoadSettings();
  // False (with a red log line) when the file could not be written.  A queued save is done
  // by it too.
  bool SaveSettings();
  // The settings file with what is queued (QueueSettingsSave's keys, the page sections) and,
  // withMain, the Main, time and brightness keys as memory holds them now, in one write;
  // SaveSettings is WriteSettingsFile(true).
  bool WriteSettingsFile(bool withMain);
  // A host command's change: saved once the event-loop pass ends, with every other change
  // queued in the same pass (one write for a burst), as the command left it: the keys are
  // taken now, so what a later command changes in memory only is not written with them.
  // Ends that save (SaveAndLogExit) write what is queued.
  void QueueSettingsSave();
  // The same for the schedule file of now (LastSchName), written with the table as it is now:
  // the command has made the table the schedule (the message count, a screen reset).
  void QueueScheduleSave();
  // The same for a change of the schedule's first row of kind `fileType`: `change` is made to
  // that row of the stored schedule (the rows a save queued for the file holds, else the
  // file's), never to the table in memory, which may be another (an environment page's,
  // select-block's row, the background list) or hold values of the moment (the clock screens'
  // hold times).  False, and nothing queued, where the stored schedule has no such row.
  bool QueueScheduleRowUpdate(uint8_t fileType, const std::function<void(_STItem&)>& change);
  // A page section of the settings file (selector 1 TimeSet, 2 MsgInfo, 4 the environment
  // page, 0 message page `page`, 0 to 49, of ProtocolInfo), its keys taken now and written
  // with the file's next write at the end of the pass; false, with a red log line, for one
  // that is refused.
  bool QueuePageSettingsSave(uint8_t selector, uint8_t page);
  // A file of the system folder, `bytes` as they are now, written at the end of the pass (the
  // last bytes queued for a name win); a file that goes meanwhile drops it (DropQueuedSystemFile).
  void QueueSystemFileSave(const AnsiString& name, QByteArray bytes);
  void DropQueuedSystemFile(const AnsiString& name);
  // Posts SaveQueuedFiles to the end of the pass, once.
  void PostQueuedSaves();
  // Writes what is queued (the settings, then the schedule, then the system files): at the end
  // of the pass, and before anything reads or removes a file a save is queued for.
  void SaveQueuedFiles();

  // ---- log writer and message box ---------------------------------------------------
  // Prefix and text are code page 949; colour is kLogBlack or kLogRed.  Never fails towards
  // the caller: a memo or file that refuses the entry only loses that entry.
  // Entries held back by WriteLogDeferred go first, so the lines stay in order.
  // Control bytes in prefix and text are shown as '?' (PrintableLogText).
  void WriteLog(const AnsiString& prefix, const AnsiString& text, uint32_t colour);
  // A line each command of a burst would write: the first of an event-loop pass at once, the
  // others of the pass counted and said in one line, the last of them with the count, when the
  // pass ends (PassLog).
  void WriteLogOncePerPass(PassLog& log, const AnsiString& text, uint32_t colour);
  // A frame dump, black: one entry whose lines are parted by kLogDumpBreak, which stays; any
  // other control byte is shown as '?'.
  void WriteFrameDump(const AnsiString& dump);
  // A fatal message (Qt's, just before its abort), red: on the GUI thread as any entry; from
  // another thread only to the day's file (with LogAutoSave), appended directly, as the
  // memos are the GUI thread's and the process ends next.
  void WriteFatalLog(const QString& text);
  // The same entry, held back while DeferWrites is set (a host's read is being handled) and
  // put out with the others of that read by FlushDeferredWrites; written at once otherwise.
  void WriteLogDeferred(const AnsiString& prefix, const AnsiString& text, uint32_t colour);
  // Puts out what the handling of a read held back: the upload file's buffered blocks, then
  // the held log entries (memos, then the day's file).  Runs before any command but a block
  // upload, before every entry written at once, and when the read's handling ends; in the
  // middle of an upload, when HeldWritesTimer runs out instead.  A reply only needs the
  // blocks (FlushHeldBlocks).
  void FlushDeferredWrites();
  // The two halves of writing entries: the memos, then (with LogAutoSave) the day's file,
  // entries of one file in one locked write.
  void ShowLogEntries(const LogEntry* entries, size_t count);
  void SaveLogEntries(const LogEntry* entries, size_t count);
  // Says in the log and on standard error that the day's log file cannot be written (`error`,
  // an errno), once, or that it is written again; nothing while its state is as last said.
  void SayLogFileState(int error);
  // The settings have been read: the entries written before go to the day's file when
  // LogAutoSave is on, and from now on each entry follows LogAutoSave as it is.
  void SaveEarlyLogEntries();
  // Deletes the ".log" files (any letter case) of `folder` (ending in a separator) whose last
  // write is 30 days ago or older; the date in a file's name plays no part.
  void PurgeOldLogs(const AnsiString& folder);
  // Deletes the oldest ".log" files of `dir` (never the newest) until all of them together
  // take at most `limitBytes`; nothing for a limit of 0 or less.
  void CapLogFolder(const QDir& dir, qint64 limitBytes);
  // The log file of `date` ("YYYYMMDD") and the current LogFileCnt:
  // AppDir + LogDir + "/" + date + "_" + LogFileCnt + ".log".
  AnsiString LogFileName(const AnsiString& date) const;

  // The modal message box; returns 6 (yes), 7 (no), 2 (cancel) or 0 when it was closed any
  // other way.  Width in characters of 20 pixels (300 to 600), lines of 13 pixels.
  int32_t ShowMessageBox(const QString& text, const QString& yesCaption, const QString& noCaption,
                         const QString& cancelCaption, int32_t widthChars, int32_t lineCount,
                         int32_t buttonCount, uint32_t colour);
  // The same box with one button, for what playback and host commands show: nothing they run
  // waits for a person.  Shown at once without a wait, it closes by its own timer after
  // `closeAfterMs` (or by its button); `onClosed` then runs once, from the event loop.
  void ShowTimedMessageBox(const QString& text, const QString& yesCaption, int32_t widthChars,
                           int32_t lineCount, uint32_t colour, int closeAfterMs,
                           std::function<void()> onClosed);

  // A pause that keeps window messages flowing; 0 or less returns at once.
  void WaitMilliseconds(int32_t ms);
  // Waits up to `ms` for LinkConnected (or a Cancel of the countdown box, which sets
  // WaitCancelled); returns whether LinkConnected is set.
  bool WaitForLink(int32_t ms);

  // The page sections TimeSet, MsgInfo, EntInfo and ProtocolInfo of the settings file.
  void LoadPageSettings();
  // The keys of a page section (QueuePageSettingsSave's selector and page) as memory holds
  // them, into `writes`; false, with a red log line, for a section that is refused.
  bool PutPageSettings(PendingIniWrites& writes, uint8_t selector, uint8_t page);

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
  // Second stage of creation, run once after the constructor: settings, language, window,
  // font directory, links, start log line, watchdog; arms BootTimer.
  void FormCreate();
  // Each time the window is shown: topmost, without activating it.
  void FormShow();
  // Once, 500 ms after FormCreate: show or hide, page settings, first on/off decision,
  // hourly brightness table and first brightness.
  void BootTimerTimer();
  // The orderly close; never refuses.  Run by every close of the window.
  void FormCloseQuery();
  // Saves the settings and writes the exit line, unless the close did already: for an end
  // that does not come through the window's close (the process exits from inside the loop).
  void SaveOnAbruptEnd();
  // Ends the program in its usual order, whatever window or wait is open: cancels the waits
  // and closes the popup menu and every modal window (innermost first, as their Cancel
  // would), then, once the main loop runs again outside every handler, stops playback and
  // closes the main window (FormCloseQuery saves the settings).  Safe to call from anywhere,
  // again and again; only the first call counts.  F6, the Exit item, the ending signals and
  // the window manager's close end here.
  void RequestExit();
  // Closes the open popup menus and modal windows, innermost first; a window that stays open
  // when asked is not asked again in this call.
  static void CloseModalWindows();
  // Reads Sys/Lang/zq_<name>.ini into `Language` and `Setup.FileTypeText`, writes the file
  // of the built-in language when it is missing, and applies the texts.
  void LoadLanguage(const AnsiString& languageName);
  // Writes `Language` and `Setup.FileTypeText` as Sys/Lang/zq_<name>.ini; false when the
  // file could not be written.
  bool SaveLanguage(const AnsiString& languageName);
  // Window caption, popup captions and the three name tables from the language texts.
  void ApplyLanguage();
  // The language file of a language name, "zq_" + name + ".ini" in AppDir + LangDir, found
  // without regard to letter case (see the definition).
  AnsiString LanguageFilePath(const AnsiString& languageName) const;
  // Emitted when the window has closed; the entry point ends the program on it.
  Q_SIGNAL void Closed();

  // Timer handlers of the weekly on/off and hourly brightness control (playback/on_off.cpp):
  // the on/off decision, acted on when it differs from DisplayState; the brightness of the
  // current hour, sent to the board when it differs from LastBright.
  void DisplayTimerTimer();
  // The start-up's on/off decision (BootTimer's): what stands before any word, the board told
  // the power that stands, whether on or off.
  void DecideAtStartUp();
  // The on/off decision the board was told (or its port is closed): it becomes the latest
  // word on playing, unless a word placed after it (`place`, its edge) landed first.
  // `times` names the on/off times it was decided from, for its log line.
  void CarryOutDisplayDecision(uint8_t decision, WordPlace place, const AnsiString& times);
  // The schedule's change of decision to `decision` (0 on, 1 off), placed at `place` and
  // decided from the on/off times `times` names, is taken: the schedule counts as looked at
  // (`now`, tick `tick`), the board is told, then the decision is carried out.
  void TakeScheduleDecision(uint8_t decision, WordPlace place, const QDateTime& now, int64_t tick,
                            const AnsiString& times);
  // A change of the schedule's decision to `decision`, placed at `place`: at its edge
  // (`atTheEdge`), or at the command of the settings that brought it.
  struct ScheduleChange {
    uint8_t decision = 0;
    WordPlace place{};
    bool atTheEdge = false;
  };
  // The change the times in force give at `now` (tick `tick`) against DisplayState, placed
  // among the words; none when they decide what DisplayState holds.
  std::optional<ScheduleChange> ScheduleChangeDue(const QDateTime& now, int64_t tick);
  // A host's on/off times are about to replace the ones in force: the change those give now
  // and not taken yet (an edge since the last look, or earlier times still waiting) is read
  // from them.  It is kept as held (ScheduleDecisionHeld), so that the look the new times
  // ask for takes it first when it is placed before their command.
  void DecisionBeforeNewOnOffTimes();
  // The window as a schedule decision `decision` sets it: hidden with the saved hide, else
  // shown (brought back at the on time).
  void SetScheduleWindow(uint8_t decision);
  // A host's screen word placed at `place` set the saved hide (MainFormHide): a schedule
  // decision taken at a later place before this word landed is taken again with it.
  void SavedHideLanded(WordPlace place);
  // Tells the board the display's own power decision `on`, placed at `place` (the power that
  // stands when its turn comes), then runs `done`; at once when the board port is closed.
  void TellBoardPower(bool on, WordPlace place, std::function<void()> done);
  // A power frame placed before the power word that stands reached the board after that
  // word's: the board is told the word that stands again, in its own byte.
  void RetellBoardPower();
  // A host changed what the weekly schedule reads (its command's place `place`): the
  // schedule is looked at now, and a change of its decision is placed at `place`, or at the
  // place of the schedule's last decision when that is placed after `place` (the command
  // waited behind its host's board command meanwhile).  A held change (ScheduleDecisionHeld)
  // placed before `place` is taken first, as it was decided.  Before the
  // start-up's decision the schedule's state is not known: the change is one only when it
  // turns what the start-up will decide, which was `before` (0 on, 1 off) at `now`.
  void ScheduleSettingsChanged(WordPlace place, uint8_t before, const QDateTime& now);
  // The weekly schedule was looked at: at `now`, tick `tick` (ms).
  void NoteScheduleLook(const QDateTime& now, int64_t tick);
  // One line when what stands says play but a firmware upload holds the screen.
  void SayWhenFirmwareHolds();
  void BrightTimerTimer();
  // What the weekly on/off schedule says at `when`: 0 on, 1 off (the off days, then the
  // window).
  uint8_t ScheduledDisplayStateAt(const QDateTime& when) const;
  // --- end of start-up, shutdown and language ---

  // ---- host link: codec, receiver, sender -------------------------------------------
  // Feeds a received chunk of the host link through the receiver; runs every frame it
  // completes.  Chunks that arrive while a frame is being executed are held and fed after it.
  // `arrived` (buffer, size) -> count reads, without waiting, bytes of the same source that
  // have arrived meanwhile: while the chunk's frames sent nothing back (the middle of a
  // window), they are handled as part of the same read.
  void ReceiveHostData(int count, const uint8_t* bytes, RxSource source = nullptr,
                       const std::function<int(uint8_t*, int)>& arrived = {});
  // Takes up the reads the links left to their sockets while the held chunks were full.
  void ResumeHostReads();
  // Hosts whose frames gave way to the others (HostRxTakeUpsToPost) are taken up again from the
  // event loop, each in a later pass (TakeUpYieldedHost).
  void PostYieldedHosts();
  // The work a host's frames count toward giving way (HostRxWorkNs) is one pass's: it is set
  // back to 0 from the event loop once the pass that counted it is over (a count under 1 ms
  // is carried on instead).
  void PostWorkCountReset();
  // Feeds what `source` held since it gave way (ReleaseGiveWayHold), then what its link kept
  // unread meanwhile; put off while a frame is handled, whose wait it may be running in.
  void TakeUpYieldedHost(RxSource source);
  // Counts the bytes waiting unread at the links (each host connection, the UDP socket, the
  // host's and the board's serial lines; the toolkit's buffer and the kernel's queue): those
  // not counted before take their places now, in the order their newest bytes reached this
  // machine (the kernel's receive time of a TCP segment or a datagram; for a serial line the
  // time its arrival watch saw them come), which they keep when they are read later
  // (CountUnreadHostBytes).  Looks only at what the loop found readable since the last look
  // (all, where it cannot tell).  Runs at each pass of the event loop and before every host
  // or board read.
  void CountWaitingHostBytes();
  // How bytes read or counted now take their places: DecideWords on the play decision.
  std::function<WordPlace(int64_t)> PlaceBytesNow();
  // Whether a host word placed before `place` has been seen (read, or counted waiting unread)
  // but not yet carried out: bytes of a host (one that left too) waiting behind a frame being
  // handled, behind their host's board command or a give-way, or unread in its socket; a
  // frame being handled; a frame waiting for the board's answer.  Bytes are not parsed for
  // it: any bytes placed before may hold a word.  Counts the waiting bytes first.
  bool WordHeldBefore(WordPlace place);
  // The red line for a datagram from a sender other than the UDP host, once a minute per
  // sender at most.
  void LogDroppedDatagram(const AnsiString& peer);
  // Likewise for a datagram of `bytes`, longer than a frame of the UDP link may be.
  void LogOversizeDatagram(const AnsiString& peer, qsizetype bytes);
  // One frame to `link` (see LinkKind; other values mean LinkComPort1).  A CRC when
  // CrcEnabled is set or the command is CmdFirmwareBlock; the stuffed form for command 0x47
  // while RxStuffed is set.  Log mode above 1 gives SentFrameText its abbreviated form.
  // Every overload of SendFrame and SendRaw takes the bytes first, then their count.
  void SendFrame(uint8_t link, uint8_t address, uint8_t command, int logMode, const uint8_t* data,
                 int length);
  void SendFrame(uint8_t link, uint8_t address, uint8_t command, const uint8_t* data, int length);
  // Bytes as they are, no frame around them (the window token); the address is not used.
  void SendRaw(uint8_t link, uint8_t address, const uint8_t* bytes, int length);
  void SendRaw(uint8_t link, const uint8_t* bytes, int length);
  // Hands bytes to a link; false when the link is missing, closed or failed (never raised).
  bool WriteHostLink(uint8_t link, const uint8_t* bytes, int count);
  // Writes to a serial line unless its unsent output is past the bound (dropped then).
  bool WriteSerial(LinkKind kind, TComPort& port, const uint8_t* bytes, int count);
  // The red line for a TCP peer dropped because it takes no replies.
  void DropPeer(LinkKind kind, qint64 unsent);
  // The red line for a TCP host whose connection ended on an error (`peer` "ADDRESS:PORT",
  // `reason` in English): once a minute at most, with the count of drops it stands for.
  void LogHostDropped(LinkKind kind, const QString& peer, const QString& reason);
  FloodLog HostDroppedLog = NewFloodLog(0);
  // StuffBuffer zeroed, then the bytes with every 0x10 doubled; returns StuffBuffer.
  uint8_t* StuffDle(const uint8_t* bytes, int count);
  // A received name field into NameBuffer as code page 949 text, zero-padded.  False when
  // the name did not convert exactly (a character the code page lacks became '?').
  bool StoreWideName(const uint8_t* field, int length);
  // RleDecode with a red log line when the block is refused; -1 then, nothing written.
  int RleDecodeBlock(const uint8_t* source, int sourceLength, uint8_t* destination, int capacity);

  void ExecuteHostFrame();
  // The frame log of the frame being handled (FlagPacketLogView).
  void LogHandledFrame();
  // A frame of `source` is being handled / is done: its records live while it has one.
  void EnterFrameHandler(RxSource source);
  void LeaveFrameHandler(RxSource source);
  void EndColourTest();
  // --- end of host link: codec, receiver, sender ---

  // ---- host and board links ---------------------------------------------------------
  // Creates ComPort1, ComPort2, ClientSocket1, ServerSocket1, IdUDPServer, IdIcmpClient1 and
  // IdDNSResolver and binds their events and ClientTimer's; called once by the constructor.
  void CreateLinkComponents();
  // Opens the host link of `kind` (0 serial, 2 TCP server, 3 UDP, any other TCP client);
  // 1 when it is open, 0 when it failed.  Every outcome is logged.
  // `retry`: the open repeats one that failed (ClientTimer's), and a failure of the TCP
  // client link is counted rather than said each time.
  uint8_t OpenHostLink(uint8_t kind, const AnsiString& portName, uint8_t baudIndex, uint8_t dtrMode,
                       uint8_t rtsMode, const AnsiString& tcpAddress, int32_t tcpPort, uint8_t ddns,
                       bool retry = false);
  // OpenHostLink with the settings ComKind, PortUse1, BaudRate1, DTR1, RTS1, IPAddress,
  // ServerPort and DDNS, as start-up and ClientTimer open it.
  uint8_t OpenHostLinkFromSettings(bool retry = false);
  // Kind 1 closes the TCP client, 2 the TCP server with its clients, any other the host
  // serial line (3 also the UDP socket).  False when closing failed.
  bool CloseHostLink(uint8_t kind);
  // Opens ComPort2; 1 when open (PortOpen = 1), 0 when it failed (PortOpen unchanged).
  uint8_t OpenBoardLink(const AnsiString& portName, uint8_t baudIndex, uint8_t dtrMode,
                        uint8_t rtsMode);
  // Closes ComPort2 and clears PortOpen; false (PortOpen kept) when closing failed.
  bool CloseBoardLink();
  // The UDP link of ComKind 3; result as OpenHostLink's.
  uint8_t OpenUdpLink();
  void CloseUdpLink();
  // Every link down, for the program's close; PortOpen keeps its value.
  void CloseAllLinks();
  // A-record look-up at FirstDnsServer(): the first A record sets ResolvedAddress and
  // LinkConnected.  False when no answer came or the query could not be made.
  bool LookupARecord(const AnsiString& name);
  // The machine's first name server; empty when none is configured.
  AnsiString FirstDnsServer();
  // Sends one frame to the board in its turn and waits for the board's answer, a frame of the
  // same code (CommWaitingTime), or only pauses CommDelayTime with FlagReplyPacket.  True
  // when a sound answer came in time (always after the pause); the answer's data is then in
  // BoardAnswer, and BoardAnswered and SentFrameText are those of this request.  For the dialogs,
  // whose person waits for it; host commands and the display's own requests queue theirs
  // (RelayToBoard, QueueBoardRequest) and never wait.
  bool RelayCommand(uint8_t link, uint8_t address, bool showFailureBox, uint8_t command,
                    const uint8_t* data, int length);
  // The board's one queue: a request waits for those before it; the first is sent at once
  // and ended by its answer or its time (BoardTimer), from the event loop.
  void QueueBoardRequest(BoardRequest request);
  void StartBoardRequest();
  void BoardTimerTimer();
  void EndBoardRequest(RelayOutcome outcome);
  // Ends the request under way when the millisecond tick says its time is over (for a wait
  // that looks at the tick rather than the timer).
  void EndOverdueBoardRequest();
  // The longest the queue and one more request can take (ms).
  int64_t BoardQueueSpanMs() const;
  // Runs a held frame's rest as if the frame were being handled, then its frame log, then
  // the frames its source sent meanwhile.
  void FinishHeldFrame(BoardRequest& request, RelayOutcome outcome, uint8_t status);
  // The requests of a source that went: the command under way (the request with the board
  // and its next step) runs to its end and its reply goes nowhere; of those still queued,
  // the commands that change the board or the display keep their place, the latest of each
  // kind among all hosts that left (KindOfBoardRequest), and its queries and the commands a
  // later one replaced are dropped (one red line, counted); nothing of the source is held
  // for them.
  void MarkBoardRequestsGone(RxSource source);
  // The board link's receiver: feeds the bytes to BoardRx; state survives between calls.  Only
  // a frame of the code a waiting relay expects (BoardAwaited) answers it; the board's screen
  // command is carried out, and any other frame is logged and changes nothing.
  // `places`: the places the bytes took where they entered (TakeCountedPlaces), run by run;
  // bytes past them take their read's.
  void ReceiveBoardData(const uint8_t* bytes, int count, std::span<const CountedRun> places = {});

  // Link events.
  void ClientTimerTimer();
  // Tries the TCP server port that could not be listened on again.
  void ServerRetryTimerTimer();
  void ComPort1RxChar(int count);
  void ComPort2RxChar(int count);
  // The device of a serial line (LinkComPort1 or LinkComPort2) went away and the port was
  // closed: one red line; the host line is reopened on ClientTimer's schedule.
  void SerialLineGone(uint8_t link, const QString& reason);
  // One try to open the gone host serial line again with the settings; the next try is
  // scheduled while it fails.
  void ReopenHostSerialLine();
  void ClientSocket1Connect();
  void ClientSocket1Disconnect();
  void ClientSocket1Error(int& errorCode);
  void ClientSocket1Read();
  void ServerSocket1ClientConnect(QTcpSocket* socket);
  void ServerSocket1ClientDisconnect(QTcpSocket* socket);
  void ServerSocket1ClientError(QTcpSocket* socket, int& errorCode);
  void ServerSocket1ClientRead(QTcpSocket* socket);
  void IdUDPServerUDPRead(const QByteArray& datagram, const AnsiString& peer);
  void IdIcmpClient1Reply(const AnsiString& fromAddress);
  // --- end of host and board links ---

  // ---- uploads and stored files -----------------------------------------------------
  // Schedule files: rows 0 .. ScheduleCount - 1 of Schedule, 288 bytes each, no header.
  // Replaces the file whole; false, with a red log line and the old file kept, when that
  // failed.  The table is unchanged.
  bool SaveSchedule(const AnsiString& path);
  // False (table unchanged) when the file is missing or cannot be opened; reads at most
  // kScheduleRows rows and zeroes the rest of the table.  Bytes past the whole rows, and rows
  // past the table, are left unread with a red log line.
  bool LoadSchedule(const AnsiString& path);
  // Writes the save queued for the schedule file now, with the rows it was queued with.
  bool WriteQueuedSchedule();
  // Converts the list waiting under the temporary name of Data/Playlist/main_000.pla (which 0)
  // or book_000.bgp (1) into Schedule rows, saves them as the schedule file of the list's own
  // name and then removes the waiting list.  Without a waiting list the schedule file is
  // loaded as it is.  False when nothing could be read, or when the list is refused (too
  // short for its entries: red line, the list removed, table and schedule file unchanged).
  bool ImportPlaylistFile(int which);
  // At start: converts a list that a kill left waiting between its upload and its conversion.
  // The table is left empty, as at any start.
  void ConvertWaitingPlaylists();
  // Background row of message slot `slot` (line 1 of its page block); 0 for no slot.
  int32_t MessagePageBackground(int slot) const;

  // Host command handlers (the request is in HostRx).  Upload blocks of each family:
  // 0x51/0x91/0x99/0xA1 play lists, 0x52/0x92/0x9A/0xA2 pictures and text pages,
  // 0x57/0x93/0x9B/0xA3 animations and videos, 0x86/0x98 the glyph file, 0x9F firmware.
  void CmdPlaylistBlockHandler();
  void CmdImageBlockHandler();
  void CmdVideoBlockHandler();
  void CmdFontImageBlockHandler();
  void CmdFirmwareBlockHandler();
  // 0x8E: answers the asking connection's TransferIndex + 1: after an upload block, the first
  // block not stored (0 before any); after a file read, the block read + 1.
  void CmdNextBlockIndexHandler();
  // 0x61/0x62 a page of 13 stored files, 0x63 one 1,024-byte block of a stored file, 0x64
  // deletes stored files.  A name that is not a bare file name is refused with a red log
  // line: nothing is read or deleted and nothing is answered.
  void CmdFileListHandler();
  void CmdFileReadHandler();
  void CmdFileDeleteHandler();

  // One upload block of a family (see hostlink/block_upload.cpp).
  void HandleUploadBlock(int family);
  // The request's data byte count (CommandLength - 1, within the data area).
  int RequestDataCount() const;
  // Data byte `offset` of the request; 0 past the received data.
  uint8_t RequestByte(int offset) const;
  // The name field at data byte `offset` through StoreWideName, up to its first zero byte.
  // `exact` tells whether the name converted exactly.
  AnsiString RequestName(int offset, bool* exact = nullptr);
  // The payload of an upload block from data byte `start`, expanded into `scratch` (2,048
  // bytes) when `compressed`; false (with a red log line) for a block that cannot be read.
  bool TransferPayload(int start, bool compressed, const uint8_t*& payload, int& length,
                       uint8_t* scratch);
  // The transfers of the connection whose frame is being handled (HostRxSource); a record of
  // nobody's once that connection has gone.  A link that was not announced by ConnectionMade
  // (a serial line a reply opened) gets its record now, as ConnectionMade makes it.
  HostTransfer& CurrentTransfer();
  // Block `block` of the upload's TransferPath: block 0 creates its partial file (head first,
  // when given), later blocks go into it at block x TransferBlockSize.  A failure fails the
  // upload (FailUpload); the block is then not marked stored.
  void WriteTransferBlock(HostTransfer& up, uint32_t block, const QByteArray& head,
                          const uint8_t* payload, int length);
  // The blocks that WriteTransferBlock left in the upload files' buffers, written to the files.
  void FlushHeldBlocks();
  // One record's held blocks, written now (a write that fails ends its upload).
  void FlushHeldBlocksOf(HostTransfer& up);
  // After the last block: the partial file synced, closed and renamed to TransferPath in one
  // step, and the folder synced; true when this call stored it so.
  bool CompleteTransferFile(HostTransfer& up);
  // The upload cannot be stored: one red log line saying why, its partial file removed at
  // once, its later blocks dropped.
  void FailUpload(HostTransfer& up, const AnsiString& why);
  // The generic reply that the receiver left to the upload handler (when due), then the
  // window token (when due) for block `index`: at a window end once `storedPrefix` (the blocks
  // stored from block 0 without a gap) covers it, and once the file is `completed`.
  void AnswerUploadBlock(bool windowed, uint32_t index, uint32_t storedPrefix, bool completed);
  // The transfers of `source` end now (its connection went): its upload, unfinished, takes no
  // more blocks and its partial file is removed.  Other connections' uploads go on.  Only
  // where no frame is being handled; ConnectionGone chooses.
  void AbandonTransfer(const void* source);
  // A receive source has gone (a client left or was dropped, a link closed, a device went):
  // its held bytes and half frame are let go at once, and its conversation (upload, read,
  // window) too when no frame is being handled.  Otherwise a handler up the stack may hold
  // that record: it leaves Transfers at once and is released from the event loop once the
  // frame's handling has returned (ReleaseGoneConnections).
  void ConnectionGone(const void* source);
  // A receive source's connection is made (a client taken by the server link, the client link
  // connected, the host serial line or the UDP binding opened): its record starts afresh with
  // the acknowledgement window and compression choice the settings hold now, which only its
  // own requests change from then on.
  void ConnectionMade(const void* source);
  // Removes the partial files of the records ConnectionGone set aside and frees them; put off
  // again while a frame is handled.
  void ReleaseGoneConnections();
  // Has the event loop run ReleaseGoneConnections when records wait for it (once).
  void PostGoneRelease();
  // Feeds what departed hosts left (ForgetHostSource) once no frame is handled.
  void FeedDepartedHosts();
  // A gone connection's record let go: its partial file removed; an unfinished firmware
  // upload is said to end and gives the screen back.
  void ReleaseConnection(HostTransfer& up);
  // An upload ends before its last block (`why`): its partial file removed, nothing of it
  // under way any more, and an unfinished firmware upload said to end (EndFirmwareUpload).
  void EndUploadEarly(HostTransfer& up, const AnsiString& why);
  // A firmware upload ended before its last block (`why`): its hold `hold` (0 for none) ends,
  // and playback starts when what stands says so; one red line says why and what playback
  // did, once the pass has carried the decision out.  Nothing starts once the program is
  // closing.
  void EndFirmwareUpload(uint64_t hold, const AnsiString& why);
  // A firmware upload's hold `hold` (0 for none) ends, however the upload ended: the screen
  // plays again, from row 0 of the schedule file, when what stands says so.
  void EndFirmwareHold(uint64_t hold);
  // FirmwareSilenceTimer's check: every firmware upload whose host sent no block for
  // kFirmwareSilenceMs (by Clock::MillisecondTick, less the display's own busy time) ends as
  // one whose host left: its partial file removed, its hold ended, one red line.  A host with
  // bytes that came and wait to be read, or with a frame being handled, is not silent.  The
  // connection stays; its later blocks are refused and its next-block query asks for block 0.
  void FirmwareSilenceTimerTimer();
  // Whether `source` is a TCP connection (a client of the server link, the client link), whose
  // window request is its own alone, as opposed to a serial or UDP link, whose request also
  // becomes the setting: the link keeps it when its device comes back or it is opened again.
  bool IsConnectionSource(const void* source) const;
  // The acknowledgement window of `source`: its connection's own, else Setup.AckWindow.
  int32_t AckWindowOf(const void* source) const;
  // The upload's file closed; its partial file removed unless the last block came.
  void DropPartialUpload(HostTransfer& up);
  // The path of a stored file in Data/Playlist, Sys, Data/Image or Data/Video (in that
  // order; the exact name first, then the name in another letter case); empty when none.
  AnsiString ResolveStoredFile(const AnsiString& name) const;
  // --- end of uploads and stored files ---
  // ---- page commands (hostlink/page_commands.cpp, hostlink/clock_font_commands.cpp) -----
  // 0x94 a block of the environment page, 0x95 a block of a message page, 0x4B clears message
  // pages, 0x4C sets their number and rebuilds the schedule from it.  Block, page and slot
  // numbers outside their tables are refused with a red log line, nothing written.
  void CmdEnvDataHandler();
  void CmdMessageDataHandler();
  void CmdClearMessageHandler();
  void CmdMessageCountHandler();
  // 0x96 the clock screens, 0x97 the measurement screens, 0x4D the font directory, 0x81 and
  // 0x89 the Windows font names, 0x4F one row of the background list played alone.
  void CmdTimeSetHandler();
  void CmdMsgInfoHandler();
  void CmdFontInfoHandler();
  void CmdWindowsFontsHandler();
  void CmdSelectBlockHandler();
  // --- end of page commands ---
  // ---- display control: start command ------------------------------------------------
  // 0x45: data 0 or 2 stops playback; any other value reloads the schedule file named by
  // LastSchName and starts playback at its first row.  Generic reply only.
  void CmdStartDisplayHandler();
  // --- end of display control: start command ---

  // ---- display control and board commands -------------------------------------------
  ControlState Control;
  // 0x3F stop, 0x41 power, 0x42 fill screen, 0x43 D-day, 0x46 on/off times, 0x49 board
  // parameters, 0x4E board switch, 0x69 light sensor, 0x8F screen hide/show (the request is
  // in HostRx).
  void CmdStopPlaybackHandler();
  void CmdPowerHandler();
  void CmdFillScreenHandler();
  void CmdDDayHandler();
  void CmdOnOffTimeHandler();
  void CmdBoardParametersHandler();
  void CmdBoardSwitchHandler();
  void CmdReadCdsHandler();
  void CmdScreenControlHandler();
  // The board's own 0x8F frame, read at tick `cameAt` (ms): the screen step without saving
  // MainFormHide.
  void BoardScreenControlFrame(uint8_t d0, WordPlace place);
  // What a relaying command does once the board has answered: the outcome and the status
  // for the host (the board's first answer byte, 0x80 unanswered, 0x00 port closed).
  using RelayDone = std::function<void(RelayOutcome outcome, uint8_t status)>;
  // The relay step of a relaying host command: the frame goes to the board in its turn,
  // without CRC; with the port closed nothing is sent and, when `pauseWhenClosed`, the step
  // ends after 100 ms.  `then` finishes the command from the event loop, as if its frame
  // were still being handled (its replies go to its own connection); nothing runs once the
  // program is closing.  The frame's source's next frames wait until then.
  void RelayToBoard(uint8_t boardCommand, const uint8_t* data, int length, bool pauseWhenClosed,
                    RelayDone then);
  // The one-byte status reply on the ComKind link (CRC as the request had one).
  void SendStatusReply(uint8_t address, uint8_t command, uint8_t status);
  // A relay's end that only sends the status reply to `request`.
  RelayDone StatusReplyOf(const _STRxFrame& request);
  // --- end of display control and board commands ---

  // ---- screen geometry, brightness and queries ----------------------------------------
  // 0x40 screen size (relayed), 0x4A screen layout (local), 0x44 brightness periods (relayed);
  // 0x66 clock, 0x67/0x6B system information, 0x6F version texts.
  void CmdScreenSizeHandler();
  void CmdScreenLayoutHandler();
  void CmdBrightnessHandler();
  void CmdReadClockHandler();
  void CmdSystemInfoHandler();
  void CmdVersionInfoHandler();
  // --- end of screen geometry, brightness and queries ---

  // ---- playback -----------------------------------------------------------------------
  // A zeroed buffer of `size` bytes replaces LedBuffer.
  uint8_t* AllocateLedBuffer(size_t size);
  void FreeLedBuffer();
  // Pixel formats (`ColorMode`): picture to module pixel data in LedBuffer and back.
  void CaptureModuleData(const QImage& image, int32_t sourceX, int32_t mode, int32_t rows,
                         int32_t cols, int32_t sourceY);
  void CaptureModuleDataStretched(const QImage& image, int32_t sourceX, int32_t stretch,
                                  int32_t mode, int32_t height, int32_t width, int32_t sourceY);
  void DrawModuleData(QImage& image, int32_t xOrStart, int32_t mode, uint8_t kind, int32_t rows,
                      int32_t cols, int32_t y);
  void DrawModuleDataScaled(QImage& image, int32_t xOrStart, int32_t scale, int32_t mode,
                            uint8_t kind, int32_t rows, int32_t cols, int32_t y);
  uint8_t ParseColorPair(const AnsiString& text) const;
  // Palette of indexes 8 to 15 by Setup.ProgramType.
  uint32_t ColorIndexToTColor(uint8_t index) const;
  // Where playback begins when it starts (playback/playback_state.h).
  using PlayBegin = ::PlayBegin;
  // Asks for a pass that carries out the decision: notes that what should play (what stands,
  // no hold) may differ from what plays, and that a start begins at `begin` (or, with
  // `restart`, that a word to play asks a playing screen to begin again there).  Every event
  // that says a word, takes or gives back a hold calls it; CarryOutPlayDecision runs once,
  // from the event loop after the frames of this pass, so a burst of words starts, restarts
  // or stops playback at most once.
  void AskPlayDecision(PlayBegin begin, bool restart = false);
  // Carries out what stands: compares what should play with what plays and starts or stops
  // playback only when they differ (or restarts it when a word asked); what was noted is
  // then cleared, and the firmware uploads abandoned meanwhile are said with what playback did.
  void CarryOutPlayDecision();
  // The start, restart or stop itself; whether playback started.
  bool StartOrStopAsDecided(PlayBegin begin, bool restart);
  // A word on playing that came at tick `at` (ms) and lands as it is decided (the board's,
  // when its frame came).  A word to play also
  // begins again at `begin` when the screen plays already: the host asks for the table as it
  // is now.  A word that a later one overtook changes nothing, and the decision is asked
  // again as it stands.
  void SayPlaybackWord(bool play, PlayWordFrom from, PlayBegin begin, int64_t at);
  // The same for a word decided earlier at `place` (DecideWord) that lands now.
  void LandPlaybackWord(bool play, PlayWordFrom from, PlayBegin begin, WordPlace place);
  // The place of the words of the host frame being handled (HostRxFramePlace); outside a
  // frame (a handler called directly), a place of its own at tick 0 (before any word read).
  WordPlace HostFramePlace();
  // Starts (the renderer from ScheduleIndex) or stops playback at once.  Only
  // StartOrStopAsDecided and the cycle's own steps call it; content that changes under playback
  // stops it with StopForNewTable, changes the table, and applies the decision again.
  void SetDisplayRunning(bool running);
  // The table is about to change: a playing renderer stops first, with the row it plays still
  // in place (its kind tells the loader what to tear down).
  void StopForNewTable();
  // Shows the renderer window; false (nothing done) when there is none.
  bool ShowPreview();
  void PlayCurrentItem(intptr_t wParam, intptr_t lParam);
  void AdvanceItem(intptr_t lParam);
  // The end of the pause between passes: the table starts again at its first row.
  void StartNextPass();
  // Whether the items' red lines are held back: the last whole pass played nothing and the
  // table is as it was then.  A changed table ends the holding here.
  bool ItemLinesHeld();
  // The main window's message map for the item messages (WM_PLAY_ITEM, WM_ITEM_DONE), which
  // are "sent": handled at once, nested in the sender.  Other numbers are ignored.  Result 0.
  intptr_t Dispatch(uint32_t message, intptr_t wParam, intptr_t lParam);
  // --- end of playback ---

  // ---- popup menu, keys and dialogs (ui/popup_menu.cpp) -------------------------------
  DialogState Dialogs;
  // Binds the popup items, the right mouse button and the keys F3 to F6; run once by the
  // constructor.
  void CreatePopupMenu();
  // Each opens its dialog with the main window as owner, centred at the bottom edge of the
  // desktop, modally; the settings are saved when the dialog ends with Tag 1.  Nothing opens
  // while its own or any other modal window is open, nor once the program is ending.
  void NSetupClick();
  void NDVISetupClick();
  void NLogShowClick();
  // Ends the program: RequestExit.
  void NExitClick();
  // F3 (114) to F6 (117) run the four items; `handled` is left as it came.  Every item runs
  // after the key has been delivered, never inside the key's handling: a dialog opens from
  // the main loop, outside every other handler; F3 to F5 pressed while a modal window is
  // open are ignored (the menu cannot be reached then either); F6 always ends the program.
  void ApplicationEvents1ShortCut(int virtualKey, bool& handled);
  // Whether a dialog may open now: no modal window open and no exit requested.
  bool MayOpenDialog() const;
  // Shows or hides the renderer window while playback runs (nothing without one); the
  // settings dialog's colour test hides it so the panel shows through.
  void SetPreviewVisible(bool visible);
  // The file dialogs of the log window, made on first use.
  QFileDialog* SaveDialog();
  QFileDialog* OpenDialog();
  // --- end of popup menu, keys and dialogs ---

 protected:
  // ---- event overrides ----------------------------------------------------------------
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The window manager's close request, taken before Qt drops it while a dialog blocks the
  // window.
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
  // --- end of event overrides ---

 private:
  void CreateFolders();
  void UpdateShapeMask();
  void SaveAndLogExit();

  AnsiString settingsPath_;
  bool exitSaved_ = false;  // the settings were saved and the exit line written
};

// The one main window; set before its constructor body runs.
extern TFormMain* FormMain;
