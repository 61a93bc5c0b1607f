#pragma once
// TFormPreview: the renderer.  A borderless window inside the main window's display panel
// that plays one schedule item at a time in its PaintBox: takes the record, starts it (random
// effects, tick interval, loader by FileType), runs the entry effect, the hold and the exit
// effect on its timers, repeats it, and reports the end to the main window.
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/schedule_item.h"
#include "platform/cp949.h"
#include "playback/clock_screen.h"
#include "playback/media_state.h"

class QTimer;
class TFormMain;
class TFormMovie;
class TFormTextImage;
class TMMTimer;
class TRichEdit;

// The phase of the item being shown.
enum ItemPhase : int32_t {
  PhaseShow = 0,  // entry effect, then hold
  PhaseEnd = 1,   // nothing to show: the next DisplayTimer event ends the item
  PhaseExit = 2,  // exit effect running or done: the next DisplayTimer event ends the item
};

// The visible screen: a widget that shows its bitmap.  Effects draw into Canvas, then call
// update().
class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent);
  // Resizes widget and bitmap; a bitmap of a new size is filled black, one of the same size
  // keeps its picture.
  void SetSize(int width, int height);
  QImage Canvas;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TFormPreview : public QWidget {
  Q_OBJECT

 public:
  explicit TFormPreview(TFormMain* owner, QWidget* parent = nullptr);
  ~TFormPreview() override;

  // ---- components ---------------------------------------------------------------------
  TPaintBox* PaintBox = nullptr;
  TMMTimer* ImageTimer = nullptr;    // effect steps, interval TickInterval
  TMMTimer* DisplayTimer = nullptr;  // hold time and end of item
  QImage BGImage;                    // background frame
  QTimer* RePlayTimer = nullptr;     // 10 ms, repeat of the current item
  TMMTimer* BGImageTimer = nullptr;  // background animation frames
  QImage SrcPImage;                  // copy of the page for exit effects and the curved scroll
  QImage SrcPImage2;                 // second copy for the curved scroll
  QTimer* MovieScanTimer = nullptr;

  // ---- members, in their declared order -----------------------------------------------
  bool ItemLoaded = false;
  // The item being shown failed (LogItemFailure) since its start: it played nothing.
  bool ItemFailed = false;
  QImage* SrcDC = nullptr;  // PageImage's Image1 at every tick
  QImage* DstDC = nullptr;  // PaintBox's canvas at every tick
  std::array<int32_t, 3> AreaStep{};
  std::array<int32_t, 3> TallScrollPasses{};
  std::array<uint8_t, 3> TallScrollDir{};
  int32_t PageHeight = 0;
  std::array<int32_t, 3> AreaWidth{};   // pixels
  std::array<int32_t, 3> AreaHeight{};  // pixels
  int32_t PlayMode = 0;
  int32_t TickInterval = 5;  // ms
  std::array<uint8_t, 3> AreaDone{};
  std::array<uint8_t, 3> AreaDoneAtStart{};
  std::array<int32_t, 3> AreaExtraPages{};
  int32_t CurSpeed = 0;
  uint8_t CurFileType = 0;
  _STEffectPair CurEffect{};
  int32_t HoldTime = 0;  // units of 500 ms
  std::vector<int32_t> LineStarts;
  TRichEdit* CrawlEdit = nullptr;
  int32_t PageIndex = 0;
  int32_t PageTurns = 0;  // pages turned while an exit runs (layouts other than 4 and 5)
  int32_t PageNumber = 0;
  int32_t PageLayout = 0;
  int32_t SplitModules = 0;
  uint8_t PageChanged = 0;
  std::vector<int32_t> BounceOffsets;  // one per 8-pixel column
  std::vector<uint8_t> BounceDirs;
  AnsiString JpegExt;
  int32_t FrameBytes = 0;
  int32_t FrameCount = 0;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  int32_t ContentColorMode = 0;
  int32_t LinePenX = 0;
  uint8_t FirstHoldDone = 0;
  std::array<uint8_t, 256> PageHeader{};
  std::array<uint8_t, 32> ImageHeader{};
  uint8_t ContentIsPageFile = 0;
  std::vector<uint8_t> PageData;
  int32_t PageDataSize = 0;
  std::vector<uint8_t> SplitData;
  int32_t SplitDataSize = 0;
  int32_t Zoom = 1;
  int32_t BGFrame = 0;
  int32_t BGKind = 0;
  std::vector<uint8_t> BGData;
  int32_t BGFrameBytes = 0;
  int32_t BGFrameCount = 0;
  int32_t BGWidth = 0;
  int32_t BGHeight = 0;
  int32_t Phase = PhaseShow;
  std::array<int32_t, 4> LineBox{};
  int32_t RunOut = 0;
  std::array<int32_t, 3> LineShown{};
  std::array<uint8_t, 3> AreaRedraw{};
  int32_t BounceDraw = 0;
  std::array<int32_t, 256> FadeTable{};
  TFormTextImage* PageImage = nullptr;
  TFormMovie* Movie = nullptr;
  _STItem Item{};
  AnsiString ContentText;
  AnsiString TempFolder;
  MediaState Media;  // background layer and video window (playback/media_state.h)

  // ---- item lifecycle -------------------------------------------------------------------
  void SetItemRecord(const _STItem& record);
  void StartItem(bool start, bool division, int32_t playMode);
  // 0 for n = 0, else a random value in [0, |n|).
  static int32_t RandomBelow(int32_t n);
  void ImageTimerTimer();
  void DisplayTimerTimer();
  void RePlayTimerTimer();

  // One step of the running effect; true keeps ImageTimer running.
  bool DisplayTick();
  // The pair of a random-pick code into CurEffect.
  void DecodeEffectCode(int8_t code);
  // Draws the current step of the running effects from the page (`source`) into the screen
  // (`destination`); `step` is AreaStep[0] x Zoom, height and width those of area 1.
  void RenderEffectFrame(QImage* source, QImage* destination, int32_t step, int32_t height,
                         int32_t width);
  // The fade's brightness of a channel at `percent`, and FadeTable filled with it.
  int32_t BrightnessValue(int32_t index, int32_t percent);
  void BuildBrightnessTable(int32_t percent);
  // The curved scroll's strip-module column (0..15) at position b of a band a columns wide.
  static int32_t BandLevel(int32_t a, int32_t b);
  // DrawModuleData of the main window, reading `data` instead of its buffer.
  void DrawModuleBitmap(QImage& image, const uint8_t* data, size_t size, int32_t mode, uint8_t kind,
                        int32_t rows, int32_t cols, int32_t y, int32_t xOrStart);

  // Background layer (playback/background_layer.cpp).  LoadBackground fills BGImage for the
  // item's BGIndex (true when a background was loaded; one that cannot be loaded leaves a
  // black background); ComposeOverBackground lays the background over `image` in place
  // (an effect frame), or, with inPlace false, over the page image onto the screen.
  bool LoadBackground();
  void ComposeOverBackground(QImage& image, bool inPlace);
  // Draws frame BGFrame of the background animation into BGImage.
  void DrawAnimationFrame();
  void BGImageTimerTimer();
  // Animation and video items (playback/animation_loader.cpp).  StopMovie stops the video's
  // player, which raises no event after it, and returns without waiting.
  bool StopMovie();
  void DestroyMovie();
  void MovieScanTimerTimer();
  // The renderer window moved: the video window follows it and stays on top.
  void KeepMovieOnTop();
  // Logs the video item's failure once, in red: its name and "Can't read file.".
  void LogMovieFailure();
  // The red line of something the item being shown lacks (its file, its background, its
  // clock hands): held back while the schedule's passes play nothing (TFormMain::ItemLinesHeld),
  // where the same line would come again every pass.
  void LogItemTrouble(const AnsiString& text);
  // The item cannot be shown at all: its red line as above, and it counts as not played.
  void LogItemFailure(const AnsiString& text);

  // Loaders of the item kinds, each called with start (build and run the page) or stop.
  void LoadTextPageItem(bool start);   // FileType 0 to 2
  void LoadImageItem(bool start);      // FileType 3, 5 to 19: pictures
  void LoadAnimationItem(bool start);  // FileType 4: animations and videos
  void LoadClockItem(bool start);      // FileType 20 to 24
  void LoadInfoItem(bool start);       // FileType 25 to 100
  // The page change of a message or environment page: builds page PageIndex into the page
  // image and restarts the effect of every area that has text on it; false when it restarted
  // none.
  bool BuildInfoPage();
  // The clock screen shown (FileType 20 to 24), as its loader read it.
  ClockScreenState ClockScreen;
  // Loader of one group of item kinds, called with start or stop.
  using ItemLoader = void (TFormPreview::*)(bool start);
  // The loader of a FileType; nullptr when no loader serves it (yet).
  static ItemLoader LoaderFor(uint8_t fileType);
  // Test seam: when set, serves every FileType in place of the table.
  static void SetLoaderOverride(std::function<void(TFormPreview&, bool start)> loader);

  // Stops every timer and drops every pending tick, so a renderer that is being replaced
  // does nothing more; its memory is released once no handler of it is on the stack.
  void Retire();

  TFormMain* Owner() const { return owner_; }

 protected:
  // The close request: playback stops being "running", the window stays.
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void PrepareBouncingColumns();
  void ComputeTickInterval();
  void SendItemDone();

  TFormMain* owner_;
};
