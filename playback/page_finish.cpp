/*
 * Shared finishing steps of the renderer's page loaders, as free functions on the preview window
 * and its owner. ReleasePageImage undoes what a loader built. QuantisePageImage and
 * KeepScreenForPush dereference PageImage without a check, so a page image must exist before
 * either is called. StartPageTimers is the last step of a successful load: it draws the first
 * effect step and runs ImageTimer while DisplayTimer waits, armed with the hold interval.
 * EndItemAfter100Ms is the alternative for an item that shows nothing.
 */
#include "playback/page_finish.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "platform/fspath.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/text_image.h"

namespace {
// DirType is stored as a uint8_t, so the push direction is converted once for the comparison in
// KeepScreenForPush.
constexpr uint8_t kDirLeftToAdd = static_cast<uint8_t>(DirType::LeftToAdd);  // push effect
}  // namespace

void RemoveCompositionScratch(const TFormMain& main) {
  // The path is the application folder, the system folder with a separator, then the file name.
  const AnsiString temp = main.AppDir + WithSeparator(main.SysDir) + "TempImage.bmp";
  if (FileExists(temp)) QFile::remove(FsPath(temp));
}

void ReleasePageImage(TFormPreview& r, bool freeLedBuffer) {
  // With no page image the bounce columns, background data and module buffer are left untouched
  // too, so a second call does nothing.
  if (!r.PageImage) return;
  delete r.PageImage;
  r.PageImage = nullptr;
  r.BounceOffsets.clear();
  r.BounceDirs.clear();
  if (freeLedBuffer) r.Owner()->FreeLedBuffer();
  r.BGData.clear();
}

void EndItemAfter100Ms(TFormPreview& r) {
  r.Phase = PhaseEnd;
  r.DisplayTimer->SetInterval(100);
  r.DisplayTimer->SetEnabled(true);
}

void QuantisePageImage(TFormPreview& r) {
  TFormMain& main = *r.Owner();
  QImage& page = r.PageImage->Image1;
  // A zoom below 1 counts as 1 so the division is safe; e.g. a 192 x 96 image at zoom 2 gives 192
  // / 2 / 16 = 6 columns and 3 rows.
  const int32_t zoom = std::max(r.Zoom, 1);
  const int32_t cols = page.width() / zoom / 16;
  const int32_t rows = page.height() / zoom / 16;
  main.CaptureModuleData(page, 0, main.Setup.ProgramType, rows, cols, 0);
  // The page is cleared between capture and redraw so it holds only what is drawn back from the
  // captured data.
  page.fill(Qt::black);
  main.DrawModuleData(page, 0, main.Setup.ProgramType, r.CurFileType, rows, cols, 0);
}

void KeepScreenForPush(TFormPreview& r) {
  if (r.CurEffect.DirType != kDirLeftToAdd) return;
  const QImage& from = r.PaintBox->Canvas;
  const QImage& page = r.PageImage->Image1;
  // Every copy is clipped to the smallest of the three images; the 4 bytes a pixel assume 32-bit
  // images on both sides.
  const int h = std::min({r.SrcPImage.height(), page.height(), from.height()});
  const int w = std::min({r.SrcPImage.width(), page.width(), from.width()});
  for (int y = 0; y < h; ++y)
    std::memcpy(r.SrcPImage.scanLine(y), from.constScanLine(y), static_cast<size_t>(w) * 4);
}

void StartPageTimers(TFormPreview& r) {
  r.AreaDoneAtStart = r.AreaDone;
  r.FirstHoldDone = 0;
  // The first step is drawn at once rather than after the first timer interval.
  r.DisplayTick();
  r.ImageTimer->SetInterval(static_cast<uint32_t>(r.TickInterval));
  r.ImageTimer->SetEnabled(true);
  r.DisplayTimer->SetEnabled(false);
  // The hold timer gets its interval but stays stopped; e.g. HoldTime 6 gives 3000 ms, and 0 gives
  // 10 ms.
  r.DisplayTimer->SetInterval(r.HoldTime == 0 ? 10u : static_cast<uint32_t>(r.HoldTime) * 500u);
}

AnsiString MessageText(const TFormPreview& r, const char* key, const char* englishDefault) {
  // An empty language text falls back to the English default before conversion to CP949.
  QString text = r.Owner()->Language.Text("Message", key);
  if (text.isEmpty()) text = englishDefault;
  return QStringToCp949(text);
}
