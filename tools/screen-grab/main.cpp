// Test tooling: saves a picture of the whole X screen as PNG.
//   screen-grab OUT.png                 grab once
//   screen-grab OUT.png X Y             grab until the pixel (X, Y) is black (at most 10 s)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: screen-grab OUT.png [X Y]\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  QImage image = screen->grabWindow(0).toImage();
  if (argc == 4) {
    const int x = atoi(argv[2]);
    const int y = atoi(argv[3]);
    QElapsedTimer waited;
    waited.start();
    while ((image.pixel(x, y) & 0xFFFFFF) != 0 && waited.elapsed() < 10000) {
      QThread::msleep(50);
      QCoreApplication::processEvents();
      image = screen->grabWindow(0).toImage();
    }
  }
  return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
