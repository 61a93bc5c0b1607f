#pragma once
// The message box window: a centred coloured message over one to three buttons.  Its result
// is its Tag: 0 when created, 6 after btnYes, 7 after btnNo, 2 after btnCancel.
#include <QDialog>

class QLabel;
class QPushButton;

class TFormMessage : public QDialog {
  Q_OBJECT

 public:
  explicit TFormMessage(QWidget* owner);
  ~TFormMessage() override;

  QLabel* laMessage = nullptr;
  QPushButton* btnYes = nullptr;
  QPushButton* btnNo = nullptr;
  QPushButton* btnCancel = nullptr;
  int32_t Tag = 0;

  // The message; CR LF line breaks show as line breaks.
  void SetMessage(const QString& text);

  void btnYesClick();
  void btnNoClick();
  void btnCancelClick();
};
