// Entry point of the display.
#include <QApplication>

#include "core/form_main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TFormMain form(QCoreApplication::applicationDirPath(), QStringLiteral("zebl-display"));
  form.FormCreate();
  form.show();
  return app.exec();
}
