// Memory over 200 video items in a row: two schedule rows of one short video (a third of a
// second, made with gst-launch-1.0) play through the real renderer, video window and player;
// the resident set size is sampled after every 20th item.  Reported as counters (KiB): growth
// from item 40 (after warm-up) to item 200, the largest and smallest sample after warm-up,
// and the log memo's size, which grows with the log lines of the items until its own limit
// clears it (counted apart: it is not the players').  Flat: rss_growth_kib below 512 (about
// 290 here, GStreamer's own allocations per opened file; a video window made per item grew
// 40 KiB an item offscreen).  Run: build/bench_video_items_bench (offscreen, GStreamer; or
// under Xvfb with QT_QPA_PLATFORM=xcb).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/form_main.h"
#include "playback/form_preview.h"

namespace {

constexpr int kItems = 200;
constexpr int kSampleEvery = 20;
constexpr int kWarmUpItems = 40;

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
  // Two rows of the same video: the schedule index changes at the end of every item.
  form->Schedule[0] = row;
  form->Schedule[1] = row;
  form->ScheduleCount = 2;
  for (auto _ : state) {
    form->ScheduleIndex = 0;
    form->SetDisplayRunning(true);
    int items = 0;
    std::vector<long> samples;
    QElapsedTimer clock;
    clock.start();
    int32_t lastRow = form->ScheduleIndex;
    while (items < kItems && clock.elapsed() < 900000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (form->ScheduleIndex != lastRow) {
        lastRow = form->ScheduleIndex;
        ++items;
        if (items % kSampleEvery == 0) {
          samples.push_back(ResidentKiB());
          std::fprintf(stderr, "item %3d  rss %ld KiB  log memo %d lines\n", items, samples.back(),
                       form->RichEditLog->document()->blockCount());
        }
      }
    }
    form->SetDisplayRunning(false);
    state.counters["items"] = items;
    if (samples.size() < kItems / kSampleEvery) {
      state.SkipWithError("the items did not all end in time");
      break;
    }
    const auto warm = samples.begin() + (kWarmUpItems / kSampleEvery - 1);
    state.counters["rss_after_warmup_kib"] = static_cast<double>(*warm);
    state.counters["rss_after_200_kib"] = static_cast<double>(samples.back());
    state.counters["rss_growth_kib"] = static_cast<double>(samples.back() - *warm);
    state.counters["rss_max_kib"] = static_cast<double>(*std::max_element(warm, samples.end()));
    state.counters["rss_min_kib"] = static_cast<double>(*std::min_element(warm, samples.end()));
    state.counters["log_memo_chars"] =
        static_cast<double>(form->RichEditLog->document()->characterCount());
  }
}
BENCHMARK(VideoItemsInARow)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform warns at every raise of the video window; the samples are the output.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (!text.contains(QLatin1String("does not support raise()")))
      std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
