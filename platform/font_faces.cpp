/*
 * Maps the face names that hosts send to installed font families. The answer comes from the fixed
 * table, searched without regard to case; failing that, from a family installed under the face's
 * own name; failing that, from the default family. InstalledFamilyFor keeps every answer, defaults
 * included, keyed by the trimmed name, so each distinct name reaches the table and the font
 * database once.
 */
#include "platform/font_faces.h"

#include <QFontDatabase>
#include <QHash>

// Built on the first call and returned by reference from then on.
const std::vector<std::pair<QString, QString>>& FontFaceTable() {
  // Proportional Korean faces to NanumGothic or NanumMyeongjo, their fixed-pitch "-che"
  // forms to NanumGothicCoding (the only fixed-pitch family with Hangul), Japanese gothic
  // and mincho faces likewise, Latin faces to their metric twins.
  static const std::vector<std::pair<QString, QString>> table = {
      {"굴림", "NanumGothic"},
      {"Gulim", "NanumGothic"},
      {"굴림체", "NanumGothicCoding"},
      {"GulimChe", "NanumGothicCoding"},
      {"돋움", "NanumGothic"},
      {"Dotum", "NanumGothic"},
      {"돋움체", "NanumGothicCoding"},
      {"DotumChe", "NanumGothicCoding"},
      {"맑은 고딕", "NanumGothic"},
      {"Malgun Gothic", "NanumGothic"},
      {"바탕", "NanumMyeongjo"},
      {"Batang", "NanumMyeongjo"},
      {"바탕체", "NanumMyeongjo"},
      {"BatangChe", "NanumMyeongjo"},
      {"궁서", "NanumMyeongjo"},
      {"Gungsuh", "NanumMyeongjo"},
      {"궁서체", "NanumMyeongjo"},
      {"GungsuhChe", "NanumMyeongjo"},
      {"MS Gothic", "NanumGothicCoding"},
      {"MS PGothic", "NanumGothic"},
      {"MS UI Gothic", "NanumGothic"},
      {"MS Mincho", "NanumMyeongjo"},
      {"MS PMincho", "NanumMyeongjo"},
      {"Arial", "Liberation Sans"},
      {"Tahoma", "DejaVu Sans"},
      {"Verdana", "DejaVu Sans"},
      {"MS Sans Serif", "Liberation Sans"},
      {"Microsoft Sans Serif", "Liberation Sans"},
      {"Segoe UI", "DejaVu Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"MS Serif", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"Courier", "Liberation Mono"},
      {"System", "DejaVu Sans"},
      {"Fixedsys", "DejaVu Sans Mono"},
      {"Terminal", "DejaVu Sans Mono"},
  };
  return table;
}

QString DefaultFontFamily() {
  return QStringLiteral("NanumGothic");
}

QString InstalledFamilyFor(const AnsiString& face) {
  // Never cleared: a family installed while the program runs is not seen for a name already
  // answered.
  static QHash<QString, QString> resolved;  // faces repeat for every character drawn
  // Trimmed, so " Gulim " and "Gulim" share one entry and both give NanumGothic.
  const QString name = Cp949ToQString(face).trimmed();
  auto it = resolved.constFind(name);
  if (it != resolved.constEnd()) return *it;
  QString family;
  // A linear scan in table order. "dotumche" matches "DotumChe" and gives NanumGothicCoding.
  for (const auto& [windowsName, installed] : FontFaceTable()) {
    if (windowsName.compare(name, Qt::CaseInsensitive) == 0) {
      family = installed;
      break;
    }
  }
  if (family.isEmpty()) {
    // An empty name never reaches the font database; it gets the default at once.
    family = !name.isEmpty() && QFontDatabase::hasFamily(name) ? name : DefaultFontFamily();
  }
  resolved.insert(name, family);
  return family;
}
