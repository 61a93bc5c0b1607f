#include "playback/text_image.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <array>

#include "platform/fspath.h"
#include "playback/rtf_reader.h"

namespace {
// The sidecar: 256 bytes, the background's red, green and blue at 190, 191 and 192.
constexpr int kSidecarSize = 256;
constexpr int kSidecarColour = 190;
}  // namespace

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
  setFrameStyle(QFrame::NoFrame);
  setContentsMargins(0, 0, 0, 0);
  setViewportMargins(0, 0, 0, 0);
  setReadOnly(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAcceptRichText(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Text, Qt::black);
  setPalette(pal);
}

bool TRichEdit::LoadFromFile(const AnsiString& path) {
  QFile file(FsPath(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  auto* doc = new QTextDocument(this);
  doc->setDefaultFont(font());
  if (!ReadRtf(bytes, doc)) doc->setPlainText(Cp949ToQString(bytes.toStdString()));
  setDocument(doc);
  return true;
}

void TRichEdit::SetColor(TColor colour) {
  QPalette pal = palette();
  pal.setColor(QPalette::Base, QColor::fromRgb(TColorToRgb(colour)));
  setPalette(pal);
  viewport()->setAutoFillBackground(true);
}

QSize TRichEdit::ClientSize() {
  // No border and no scroll bars: the whole control is its client area.  A hidden control
  // gets its resize event only when shown; lay the document out for the current size now.
  const QSize client = size();
  QResizeEvent resize(client, client);
  QCoreApplication::sendEvent(this, &resize);
  return client;
}

TFormTextImage::TFormTextImage(QWidget* owner) : QWidget(owner) {
  setObjectName("FormTextImage");
  setWindowTitle("FormTextImage");
  setGeometry(648, 333, 260, 433);
  RichEdit1 = new TRichEdit(this);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setGeometry(0, 0, 57, 48);
  CheckBox1 = new QCheckBox("CheckBox1", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(0, 0, 33, 17);
  CheckBox1->lower();
  // A hidden helper: neither it nor its controls ever take the keyboard focus, or the keys of
  // the display would go to a control that the next item change deletes.
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(RichEdit1),
                     static_cast<QWidget*>(CheckBox1)}) {
    w->setFocusPolicy(Qt::NoFocus);
  }
  setWindowFlag(Qt::FramelessWindowHint);
  hide();
  Image1 = MakeBitmap(241, 105);
}

void TFormTextImage::SetImageSize(int width, int height) {
  resize(width + 35, height + 60);
  Image1 = MakeBitmap(width, height);
}

AnsiString TFormTextImage::SidecarPath(const AnsiString& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + ".rbc";
}

void TFormTextImage::RenderRichText(const AnsiString& path) {
  const QSize client = RichEdit1->ClientSize();
  Image1 = MakeBitmap(client.width() - 1, client.height());

  std::array<char, kSidecarSize> sidecar{};
  QFile file(FsPath(SidecarPath(path)));
  if (file.open(QIODevice::ReadOnly) && file.read(sidecar.data(), kSidecarSize) >= 0) {
    // A short file leaves the rest of the buffer zero.
    const auto byte = [&](int i) { return static_cast<uint8_t>(sidecar[kSidecarColour + i]); };
    RichEdit1->SetColor(byte(0) | (byte(1) << 8) | (byte(2) << 16));
  } else {
    RichEdit1->SetColor(0);
    file.close();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(sidecar.data(), kSidecarSize);  // all zeros: black
    }
  }

  // Off screen: the control's client area as it would show, one row up, less 3 columns.
  QImage shot = MakeBitmap(client.width(), client.height());
  RichEdit1->render(&shot, QPoint(), QRegion(),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
  BitBlt(Image1, 0, -1, client.width() - 3, client.height(), shot, 0, 0);
}
