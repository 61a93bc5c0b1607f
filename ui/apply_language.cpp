// Puts the language texts into the main window: caption, popup captions, name tables.
#include <QAction>

#include "core/form_main.h"

void TFormMain::ApplyLanguage() {
  // One point only, between the first and the second part: version 6.7.2.0 reads "6.72".
  setWindowTitle(Cp949ToQString(Setup.ShowTitleLeft + " [Ver " + VersionParts[0] + "." +
                                VersionParts[1] + VersionParts[2] + "]"));

  // The two product entries are joined as 8-bit text, so a character that code page 949
  // cannot hold shows as its default character; the other two keep every character.
  const AnsiString option = QStringToCp949(Language.Text("MainMenu", "MenuOption"));
  NSetup->setText(Cp949ToQString("ZEBL Display " + option + "(F3)    "));
  NDVISetup->setText(Cp949ToQString("ZEBL780 " + option + "(F4)    "));
  NLogShow->setText(Language.Text("MainMenu", "MenuLogFile") + QStringLiteral("(F5)    "));
  NExit->setText(Language.Text("MainButton", "BtnPClose") + QStringLiteral("(F6)    "));

  for (size_t v = 0; v < FileTypeNames.size(); ++v) {
    FileTypeNames[v] = Cp949ToQString(Setup.FileTypeText[v]);
  }
  for (size_t v = 0; v < EffectTypeNames.size(); ++v) {
    EffectTypeNames[v] = Language.Text("Effect", QStringLiteral("EffectType%1").arg(v + 1));
  }
  // Directions 0 to 33 have names; 34 to 39 stay empty.  A three-colour screen blinks in
  // yellow where others blink in white, and names that direction so.
  for (size_t v = 0; v < DirTypeNames.size(); ++v) {
    DirTypeNames[v] =
        v < 34 ? Language.Text("Effect", QStringLiteral("DirType%1").arg(v + 1)) : QString();
  }
  if (Setup.ProgramType == 2) DirTypeNames[29] = Language.Text("Effect", "DirType46");
}
