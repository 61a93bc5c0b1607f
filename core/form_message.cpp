/*
 * Builds the message box from its generated form, keeps pointers to its label and three buttons,
 * and wires each button to a handler that stores its result code in Tag and then closes the
 * window. SetMessage only reformats line breaks before showing the text.
 */
#include "core/form_message.h"

#include <QLabel>
#include <QPushButton>

#include "ui_form_message.h"

TFormMessage::TFormMessage(QWidget* owner)
    // Minimise and maximise only: no system menu, hence no close button.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowMinMaxButtonsHint) {
  // The generated form object is local; only the widget pointers copied below are kept, while the
  // widgets themselves are parented to this dialog by setupUi.
  Ui::TFormMessage ui;
  ui.setupUi(this);
  laMessage = ui.laMessage;
  btnYes = ui.btnYes;
  btnNo = ui.btnNo;
  btnCancel = ui.btnCancel;
  // The stored font is 15 pixels high.
  QFont font = laMessage->font();
  font.setPixelSize(15);
  laMessage->setFont(font);
  connect(btnYes, &QPushButton::clicked, this, &TFormMessage::btnYesClick);
  connect(btnNo, &QPushButton::clicked, this, &TFormMessage::btnNoClick);
  connect(btnCancel, &QPushButton::clicked, this, &TFormMessage::btnCancelClick);
}

TFormMessage::~TFormMessage() = default;

void TFormMessage::SetMessage(const QString& text) {
  QString shown = text;
  // For example, "a\r\nb" becomes "a\nb", so the label shows two lines with no stray CR.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  laMessage->setText(shown);
}

void TFormMessage::btnYesClick() {
  Tag = 6;
  close();
}

void TFormMessage::btnNoClick() {
  Tag = 7;
  close();
}

void TFormMessage::btnCancelClick() {
  Tag = 2;
  close();
}
