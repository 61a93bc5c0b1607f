// The program's message box: modal for a person's answer, or closing by itself for what
// runs unattended.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "core/form_main.h"
#include "core/form_message.h"

namespace {

// A message box laid out for `text`: 20 pixels a character (300 to 600 wide), 13 pixels a
// line below a top of 18, its buttons centred below.
TFormMessage* MakeMessageBox(TFormMain& form, const QString& text, const QString& yesCaption,
                             const QString& noCaption, const QString& cancelCaption,
                             int32_t widthChars, int32_t lineCount, int32_t buttonCount,
                             uint32_t colour) {
  auto* box = new TFormMessage(&form);
  box->setWindowTitle(form.Language.Text("Message", "MessageCaption"));
  QLabel* label = box->laMessage;
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText,
               QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  label->setPalette(pal);
  box->SetMessage(text);

  const int width = std::clamp(20 * widthChars, 300, 600);
  const int labelTop = 18;
  const int labelHeight = labelTop + 13 * lineCount;
  label->setGeometry(0, labelTop, width, labelHeight);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  const int buttonTop = labelTop + labelHeight + 12;
  box->setFixedSize(width, labelHeight + 110);

  box->btnNo->setVisible(buttonCount != 1);
  box->btnCancel->setVisible(buttonCount != 1 && buttonCount != 2);
  const int yesLeft = (width - buttonCount * (box->btnYes->width() + 10)) / 2;
  box->btnYes->move(yesLeft, buttonTop);
  box->btnNo->move(yesLeft + box->btnYes->width() + 10, buttonTop);
  box->btnCancel->move(box->btnNo->x() + box->btnNo->width() + 10, buttonTop);
  box->btnYes->setText(yesCaption);
  box->btnNo->setText(noCaption);
  box->btnCancel->setText(cancelCaption);
  return box;
}

}  // namespace

int32_t TFormMain::ShowMessageBox(const QString& text, const QString& yesCaption,
                                  const QString& noCaption, const QString& cancelCaption,
                                  int32_t widthChars, int32_t lineCount, int32_t buttonCount,
                                  uint32_t colour) {
  // A box shown while another is open (a page's, a host command's) stacks on it; the member
  // names the newest and, when that closes, the one below again.
  const QPointer<TFormMessage> below = MessageForm;
  const QPointer<TFormMessage> box =
      MakeMessageBox(*this, text, yesCaption, noCaption, cancelCaption, widthChars, lineCount,
                     buttonCount, colour);
  MessageForm = box;
  box->exec();
  int32_t result = 0;
  if (box) {
    result = box->Tag;
    delete box;
  }
  MessageForm = below;
  return result;
}

void TFormMain::ShowTimedMessageBox(const QString& text, const QString& yesCaption,
                                    int32_t widthChars, int32_t lineCount, uint32_t colour,
                                    int closeAfterMs, std::function<void()> onClosed) {
  TFormMessage* box = MakeMessageBox(*this, text, yesCaption, QString(), QString(), widthChars,
                                     lineCount, 1, colour);
  // Destroyed by the loop once closed, however that came (its timer, its button, the
  // program's close); each box has a timer of its own, so a box opened over another never
  // takes the other's timer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* closer = new QTimer(box);
  closer->setSingleShot(true);
  QObject::connect(closer, &QTimer::timeout, box, &QWidget::close);
  QObject::connect(box, &QDialog::finished, this, [closed = std::move(onClosed)] {
    if (closed) closed();
  });
  box->show();
  closer->start(std::max(closeAfterMs, 0));
}
