#include "playback/text_image.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "core/form_main.h"
#include "platform/fspath.h"
#include "playback/rtf_reader.h"
#include "temp_app_dir.h"

namespace {

// "한글" in code page 949 is C7 D1 B1 DB; red and blue in the colour table, the first run bold.
const char kRtf[] =
    "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}}\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
    "{\\*\\generator Riched20 10.0;}\\viewkind4\\uc1\\pard\\cf1\\b\\f0\\fs40 \\'c7\\'d1\\'b1\\'db"
    "\\b0\\par\n\\cf2 A\\u54620?\\par\n}";

std::string Sidecar(uint8_t r, uint8_t g, uint8_t b) {
  std::string bytes(256, '\0');
  bytes[190] = static_cast<char>(r);
  bytes[191] = static_cast<char>(g);
  bytes[192] = static_cast<char>(b);
  return bytes;
}

TEST(RtfReader, KoreanTextColoursBoldAndParagraphs) {
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(QByteArray(kRtf), &doc));
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("한글\nA한"));
  const QTextBlock first = doc.begin();
  const QTextCharFormat f = first.begin().fragment().charFormat();
  EXPECT_EQ(f.fontWeight(), QFont::Bold);
  EXPECT_EQ(f.foreground().color(), QColor(255, 0, 0));
  EXPECT_DOUBLE_EQ(f.fontPointSize(), 20.0);
  EXPECT_EQ(f.fontFamilies().toStringList().value(0), QString::fromUtf8("굴림"));
  const QTextCharFormat g = first.next().begin().fragment().charFormat();
  EXPECT_EQ(g.fontWeight(), QFont::Normal);
  EXPECT_EQ(g.foreground().color(), QColor(0, 0, 255));
}

TEST(RtfReader, MalformedInputIsReadSafely) {
  for (const char* bytes : {"{\\rtf1 \\'", "{\\rtf1 \\'c", "{\\rtf1 }}}}{\\b x", "{\\rtf1 \\u-3",
                            "{\\rtf1 \\fs99999999999999 x}", "{\\rtf1 {\\*\\foo {nested} x} y}"}) {
    QTextDocument doc;
    EXPECT_TRUE(ReadRtf(QByteArray(bytes), &doc)) << bytes;
  }
  QTextDocument doc;
  EXPECT_FALSE(ReadRtf("plain", &doc));
}

class TextImageTest : public ::testing::Test {
 protected:
  TempAppDir dir;
  QWidget owner;
};

TEST_F(TextImageTest, SetImageSizeClearsToBlack) {
  TFormTextImage form(&owner);
  form.SetImageSize(640, 160);
  EXPECT_EQ(form.size(), QSize(675, 220));
  EXPECT_EQ(form.Image1.size(), QSize(640, 160));
  EXPECT_EQ(form.Image1.pixel(639, 159), qRgb(0, 0, 0));
}

TEST_F(TextImageTest, SidecarColourAndMissingSidecar) {
  TFormTextImage form(&owner);
  form.RichEdit1->resize(100, 32);
  dir.write("a.rbc", Sidecar(0x10, 0x20, 0x30));
  const AnsiString a = QStringToCp949(dir.file("a.rtf"));
  form.RenderRichText(a);
  EXPECT_EQ(form.Image1.size(), QSize(99, 32));
  EXPECT_EQ(form.Image1.pixel(10, 10), qRgb(0x10, 0x20, 0x30));
  for (int y : {0, 30}) {
    EXPECT_EQ(form.Image1.pixel(96, y), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(form.Image1.pixel(97, y), qRgb(0, 0, 0));
    EXPECT_EQ(form.Image1.pixel(98, y), qRgb(0, 0, 0));
  }
  EXPECT_EQ(form.Image1.pixel(10, 31), qRgb(0, 0, 0));

  // No sidecar: black, and a sidecar of 256 zero bytes is made, which the next call reads.
  const AnsiString b = QStringToCp949(dir.file("b.rtf"));
  form.RenderRichText(b);
  EXPECT_EQ(dir.read("b.rbc"), std::string(256, '\0'));
  form.RenderRichText(b);
  EXPECT_EQ(form.Image1.pixel(10, 10), qRgb(0, 0, 0));
  // A short sidecar reads as zeros past its end.
  dir.write("c.rbc", std::string(191, '\x40'));
  form.RenderRichText(QStringToCp949(dir.file("c.rtf")));
  EXPECT_EQ(form.Image1.pixel(10, 10), qRgb(0x40, 0, 0));
  EXPECT_EQ(dir.read("c.rbc").size(), 191u);
}

TEST_F(TextImageTest, RichTextPixelsWhereTheDocumentPutsThem) {
  dir.write("page.rtf", kRtf);
  dir.write("page.rbc", Sidecar(0, 0, 0x40));
  TFormTextImage form(&owner);
  form.RichEdit1->resize(160, 80);
  const AnsiString path = QStringToCp949(dir.file("page.rtf"));
  ASSERT_TRUE(form.RichEdit1->LoadFromFile(path));
  form.RenderRichText(path);
  const QImage& image = form.Image1;
  ASSERT_EQ(image.size(), QSize(159, 80));
  // Where the layout puts the first line (bold red Korean) and the second (blue).
  QTextDocument* doc = form.RichEdit1->document();
  const QRectF line1 = doc->documentLayout()->blockBoundingRect(doc->begin());
  const QRectF line2 = doc->documentLayout()->blockBoundingRect(doc->begin().next());
  auto count = [&](const QRectF& r, auto pred) {
    int n = 0;
    // The image is the control shifted up one row.
    for (int y = static_cast<int>(r.top()) - 1; y < static_cast<int>(r.bottom()) - 1; ++y)
      for (int x = static_cast<int>(r.left()); x < std::min<int>(r.right(), image.width() - 2); ++x)
        if (y >= 0 && y < image.height() - 1 && pred(image.pixel(x, y))) ++n;
    return n;
  };
  auto reddish = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 80; };
  auto bluish = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < 80 && qGreen(p) < 80; };
  EXPECT_GT(count(line1, reddish), 20);
  EXPECT_EQ(count(line2, reddish), 0);
  EXPECT_GT(count(line2, bluish), 5);
  EXPECT_EQ(count(line1, bluish), 0);
  // Outside the text: the sidecar colour; the margins black.
  EXPECT_EQ(image.pixel(150, 70), qRgb(0, 0, 0x40));
  EXPECT_EQ(image.pixel(157, 10), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(5, 79), qRgb(0, 0, 0));
}

// The hidden page-image window is made and deleted with every text item: neither it nor its
// controls may hold the keyboard focus of the display, or a key would be delivered to a
// control that the next item change deletes.
TEST(FormTextImage, NeverTakesTheKeyboardFocus) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* image = new TFormTextImage(form->pnPreveiw);
  EXPECT_EQ(image->CheckBox1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(image->RichEdit1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(image->focusPolicy(), Qt::NoFocus);
  // Hidden, nothing of it could take the focus; shown in the active window it could, so show
  // it: the focus a Tab moves along the window's chain (and the first focus after the window
  // is activated again) still never lands on it or on anything inside it.
  image->show();
  ASSERT_TRUE(image->isVisible());
  auto holder = [&]() -> std::string {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == image || image->isAncestorOf(focus))
               ? focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")"
               : std::string();
  };
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                    Qt::Key_Tab);
    EXPECT_EQ(holder(), "") << "after Tab " << i;
  }
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(holder(), "");
  delete image;
}

}  // namespace
