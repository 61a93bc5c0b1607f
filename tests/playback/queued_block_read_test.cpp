// A page block's text is saved at the end of the event-loop pass its command came in; a
// message page loaded or turned to its next page before then (a tick of the display posted
// ahead of the save, or a start word) reads what the host sent, never the file as it was
// before.  The renderer runs on virtual time; the saves are delivered after the page is read.
#include <gtest/gtest.h>

#include <QFile>
#include <QMetaObject>
#include <string>

#include "glyph_fixture.h"
#include "message_page_fixture.h"
#include "playback/bitmap_glyphs.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"

namespace {

constexpr uint8_t kMessagePage0 = 50;
constexpr uint8_t kColourIndex = 3;
constexpr int kCellWidth = 8;  // a narrow character at size index 2
constexpr int kPerPage = 16;   // characters of line 1 on one screen-wide page

class QueuedBlockRead : public MessagePageFixture {
 protected:
  void SetUp() override {
    MessagePageFixture::SetUp();
    // Line 1 of message page 0 switched on, 16 pixels high (one row of characters), shifting in
    // from the right; the other lines off.
    dir.write("zebl-display.ini",
              "[ProtocolInfo]\r\nDispControl21=1\r\nFontSize21=1\r\nEndYPos21=4\r\n"
              "EntEffect21=Shift\r\nEntDirect21=Left\r\nLasEffect21=Shift\r\nLasDirect21=Left\r\n"
              "Color21=" +
                  std::string(64, static_cast<char>('0' + kColourIndex)) +
                  "\r\nDispControl22=0\r\nDispControl23=0\r\n");
    form->LoadPageSettings();
    // The row after the page: a file that is missing, so the page's end shows as a move on.
    dir.write("Data/Image/next.dat", "");
    next = ScheduleRow("Message", 0);
    std::strcpy(next.ContentName, "next.txt");
  }

  // Line 1's characters of one page, as the screen shows them.
  QImage PageOf(const std::string& text) {
    QImage page = MakeBitmap(128, 80);
    for (size_t k = 0; k < text.size(); ++k) {
      DrawAsciiGlyph(glyphs, page, static_cast<uint8_t>(text[k]), 2,
                     ColorIndexToTColor(kColourIndex, 24), 0, static_cast<int>(k) * kCellWidth, 0);
    }
    return page;
  }
  _STItem next{};
};

TEST_F(QueuedBlockRead, APageLoadedInThePassOfItsBlockShowsTheBlocksText) {
  form->QueueSystemFileSave("MessageData00.dat", "HELLO");  // no file of it on disk yet
  Play({ScheduleRow("Message", kMessagePage0, 2, {2, 5}), next});
  EXPECT_EQ(P().Phase, PhaseShow) << form->RichEditLog->toPlainText().toStdString();
  EXPECT_EQ(Page(), PageOf("HELLO"));
  EXPECT_EQ(LogLines("not played"), 0);
  QFile file(dir.file("Sys/MessageData00.dat"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "HELLO");
}

// The page change lays each line out again from its file: a block that replaced the line in
// the pass of the change, with one page of text where three were, restarts no area, and the
// item ends.
TEST_F(QueuedBlockRead, APageChangeInThePassOfABlockTurnsTheBlocksText) {
  dir.write("Sys/MessageData00.dat", std::string(3 * kPerPage, 'L'));
  Play({ScheduleRow("Message", kMessagePage0, 2, {2, 5}), next});
  TFormPreview& p = P();
  ASSERT_EQ(int32_t{p.Item.PageCount}, 3);
  ASSERT_EQ(Page(), PageOf(std::string(kPerPage, 'L')));
  for (int i = 0; i < 400 && p.Phase != PhaseExit; ++i) device.Advance(10);
  // The host's block is handled just before the tick that builds the next page is delivered:
  // its save is queued behind that tick.
  QMetaObject::invokeMethod(
      form.get(), [this] { form->QueueSystemFileSave("MessageData00.dat", "x"); },
      Qt::QueuedConnection);
  device.Advance(10);  // the first tick of the exit phase builds the next page
  ASSERT_EQ(p.PageIndex, 1);
  EXPECT_EQ(Page(), PageOf("x"));  // the line ended on page 0: that page stays
  EXPECT_FALSE(p.ImageTimer->Enabled());
  EXPECT_EQ(form->ScheduleIndex, 0);
  device.Advance(10);
  EXPECT_EQ(form->ScheduleIndex, 1);
}

}  // namespace
