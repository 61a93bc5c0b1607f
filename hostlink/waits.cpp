// The two waits of the one GUI thread, both on PumpEventsUntil: a plain pause and the wait
// for a connection signal with its countdown box.
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "core/form_main.h"
#include "core/form_message.h"
#include "platform/anti_freeze.h"

namespace {

// The countdown box lasts from the pass that creates it to the end of its wait.
std::unique_ptr<TFormMessage> CreateCountdownBox(TFormMain& form) {
  auto box = std::make_unique<TFormMessage>(&form);
  box->setWindowTitle(form.Language.Text("Message", "MessageCaption"));
  constexpr int kWidth = 408;
  constexpr int kLabelTop = 18;
  constexpr int kLabelHeight = kLabelTop + 52;
  QLabel* label = box->laMessage;
  label->setGeometry(0, kLabelTop, kWidth, kLabelHeight);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(pal);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  const int buttonTop = kLabelTop + kLabelHeight + 12;
  box->btnYes->hide();
  box->btnNo->hide();
  box->btnYes->move(box->btnYes->x(), buttonTop);
  box->btnCancel->setText(form.Language.Text("Message", "MessageButton03"));
  box->btnCancel->move((kWidth - box->btnCancel->width()) / 2, buttonTop);
  box->btnCancel->show();
  box->setFixedSize(kWidth, kLabelHeight + box->btnCancel->height() + 90);
  box->SetMessage("\r\n" + form.Language.Text("Message", "Message90") + "\r\n");
  box->show();
  box->repaint();
  box->raise();
  return box;
}

}  // namespace

void TFormMain::WaitMilliseconds(int32_t ms) {
  if (ms <= 0) return;
  // A plain pause: it never looks at WaitCancelled.  A program that is closing waits no more.
  PumpEventsUntil(ms, [this](int64_t) { return ClosingDown; });
}

bool TFormMain::WaitForLink(int32_t ms) {
  if (ms <= 0) return LinkConnected != 0;
  // One Cancel ends one wait: a Cancel pressed in an earlier wait must not end this one.
  WaitCancelled = 0;
  std::unique_ptr<TFormMessage> box;
  PumpEventsUntil(ms, [&](int64_t elapsed) {
    const int64_t left = ms - elapsed;
    const int64_t secondsLeft = (left + 999) / 1000;
    if (left > 0 && !box && Setup.ComKind != 1 && ms / 1000 - (secondsLeft - 1) > 4) {
      box = CreateCountdownBox(*this);
    }
    if (box) {
      if (box->Tag == 2) WaitCancelled = 1;
      if (left > 0) {
        box->SetMessage("\r\n" + Language.Text("Message", "Message90") + "\r\n\r\n" +
                        Language.Text("FormOnOffTime", "FormOnOffTimeLabel2") + " : " +
                        QString::number(secondsLeft) +
                        Language.Text("FormServerDataTime", "FormServerDataTimeLabel4"));
      }
    }
    return LinkConnected != 0 || WaitCancelled != 0 || ClosingDown;
  });
  return LinkConnected != 0;
}
