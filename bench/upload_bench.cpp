// A 16 MiB video uploaded over loopback TCP in 1,024-byte blocks, answered block by block
// and with a window of 8, beside a plain socket copy of the same bytes, so the protocol's cost
// can be read as a ratio.  The display's side is the real receiver, handlers and sender; its
// TCP server link is bridged by hand (a QTcpServer feeding ReceiveHostData).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"

namespace {

constexpr int kFileSize = 16 * 1024 * 1024;
constexpr int kBlock = 1024;
constexpr int kBlocks = kFileSize / kBlock;
constexpr int kGenericReplySize = 9;  // 10 02 addr 00 02 cmd 03 10 03
constexpr int kTokenSize = 4;

QByteArray VideoBlockFrame(uint32_t index, const QByteArray& content) {
  QByteArray d(4, '\0');
  for (uint32_t v : {uint32_t{kBlocks}, index}) {
    for (int i = 0; i < 4; ++i) d.append(static_cast<char>(v >> (8 * i)));
  }
  d.append('\0');
  if (index == 0) {
    QByteArray name(70, '\0');
    const char* text = "bench.avi";
    for (int i = 0; text[i]; ++i) name[2 * i] = text[i];
    d += name;
  }
  d += content.mid(static_cast<qsizetype>(index) * kBlock, kBlock);
  return BuildLinkFrame(1, CmdVideoBlock93, reinterpret_cast<const uint8_t*>(d.constData()),
                        static_cast<int>(d.size()), false, false);
}

// The display in a temporary folder with its server side wired to `server`.
struct Display {
  QTemporaryDir dir;  // a fresh program folder, removed afterwards
  std::unique_ptr<TFormMain> form =
      std::make_unique<TFormMain>(dir.path(), QStringLiteral("zebl-display"));
  QTcpServer server;
  Display() {
    form->Setup.ComKind = LinkServerSocket;
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server.nextPendingConnection();
      form->ServerClientSocket = socket;
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
        const QByteArray bytes = socket->readAll();
        form->ReceiveHostData(static_cast<int>(bytes.size()),
                              reinterpret_cast<const uint8_t*>(bytes.constData()));
      });
    });
  }
};

// Runs the event loop until `socket` has brought `bytes` more bytes.

void Upload(benchmark::State& state, int window) {
  const QByteArray content(kFileSize, '\x5A');
  std::vector<QByteArray> frames;
  frames.reserve(kBlocks);
  for (uint32_t i = 0; i < kBlocks; ++i) frames.push_back(VideoBlockFrame(i, content));
  for (auto _ : state) {
    state.PauseTiming();
    Display display;
    display.form->Setup.AckWindow = window;
    QTcpSocket host;
    host.connectToHost(QHostAddress::LocalHost, display.server.serverPort());
    host.waitForConnected(5000);
    while (!display.form->ServerClientSocket) QCoreApplication::processEvents();
    qint64 received = 0, expected = 0;
    state.ResumeTiming();
    for (int i = 0; i < kBlocks; ++i) {
      host.write(frames[i]);
      const bool last = i == kBlocks - 1;
      if (window == 0) {
        expected += kGenericReplySize;
      } else if (i % window == window - 1 || last) {
        expected += kTokenSize;
      } else {
        continue;
      }
      host.flush();
      // The display's side runs in this thread: pump until its answer is back.
      while (received < expected) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        received += host.readAll().size();
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_UploadBlockByBlock(benchmark::State& state) {
  Upload(state, 0);
}
void BM_UploadWindow8(benchmark::State& state) {
  Upload(state, 8);
}

void BM_RawSocketCopy(benchmark::State& state) {
  const QByteArray content(kFileSize, '\x5A');
  for (auto _ : state) {
    state.PauseTiming();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
    sender.waitForConnected(5000);
    server.waitForNewConnection(5000);
    std::unique_ptr<QTcpSocket> receiver(server.nextPendingConnection());
    qint64 received = 0;
    state.ResumeTiming();
    for (int i = 0; i < kBlocks; ++i)
      sender.write(content.constData() + qint64{i} * kBlock, kBlock);
    while (received < kFileSize) {
      sender.flush();
      if (receiver->bytesAvailable() == 0) receiver->waitForReadyRead(100);
      received += receiver->readAll().size();
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadBlockByBlock)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadWindow8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
