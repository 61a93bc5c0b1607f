// Memory over 200 video items in a row: a schedule of one short video (a third of a second,
// made with gst-launch-1.0) plays through the real renderer, video window and player; the
// resident set size is sampled after items 20, 100 and 200.  Reported as counters (KiB); a flat
// run has rss_growth_kib near 0.  Run: build/bench_video_items_bench (offscreen, GStreamer backend).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/form_main.h"
#include "playback/form_movie.h"
#include "playback/form_preview.h"

namespace {

// Resident set size, after handing freed heap pages back to the system so that the figure
// counts memory in use, not memory the allocator keeps for reuse.
long ResidentKiB() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

void VideoItemsInARow(benchmark::State& state) {
  QTemporaryDir dir;
  auto form = std::make_unique<TFormMain>(dir.path(), QStringLiteral("zebl-display"));
  form->Setup.ModuleWidth = 8;
  form->Setup.ModuleHeight = 4;
  QProcess gst;
  gst.start("gst-launch-1.0",
            QProcess::splitCommand("-q videotestsrc pattern=ball num-buffers=5 ! "
                                   "video/x-raw,width=128,height=64,framerate=15/1 ! jpegenc ! "
                                   "avimux ! filesink location=" +
                                   dir.filePath("Data/Video/ball.avi")));
  if (!gst.waitForFinished(60000) || gst.exitCode() != 0) {
    state.SkipWithError("gst-launch-1.0 could not make the video");
    return;
  }
  _STItem row{};
  std::strncpy(row.ContentName, "ball.avi", sizeof row.ContentName - 1);
  row.FileType = 4;
  form->Schedule[0] = row;
  form->ScheduleCount = 1;
  for (auto _ : state) {
    form->ScheduleIndex = 0;
    form->SetDisplayRunning(true);
    int items = 0;
    long after20 = 0, after100 = 0, after200 = 0;
    QElapsedTimer clock;
    clock.start();
    // Each video item ends by itself; count the starts of the video window.
    TFormMovie* seen = nullptr;
    while (items < 200 && clock.elapsed() < 600000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      TFormMovie* now = form->Preview ? form->Preview->Movie : nullptr;
      if (now && now != seen) {
        ++items;
        if (items == 20) after20 = ResidentKiB();
        if (items == 100) after100 = ResidentKiB();
      }
      seen = now;
    }
    after200 = ResidentKiB();
    form->SetDisplayRunning(false);
    state.counters["items"] = items;
    state.counters["rss_after_20_kib"] = static_cast<double>(after20);
    state.counters["rss_after_100_kib"] = static_cast<double>(after100);
    state.counters["rss_after_200_kib"] = static_cast<double>(after200);
    state.counters["rss_growth_kib"] = static_cast<double>(after200 - after20);
  }
}
BENCHMARK(VideoItemsInARow)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
