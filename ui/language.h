#pragma once
// The interface texts, each addressed by its language-file section and key (letter case of
// either does not matter).  The keys and their order are in ui/language_keys.h, the built-in
// Korean and English texts in ui/language_builtin.h.
#include <QHash>
#include <QString>

class FLanguage {
 public:
  // The text of section/key; empty when there is none.
  QString Text(const QString& section, const QString& key) const {
    return texts_.value(Key(section, key));
  }
  void SetText(const QString& section, const QString& key, const QString& text) {
    texts_.insert(Key(section, key), text);
  }
  bool Has(const QString& section, const QString& key) const {
    return texts_.contains(Key(section, key));
  }
  int Count() const { return static_cast<int>(texts_.size()); }
  void Clear() { texts_.clear(); }

  // Every key of the language file but those of the section FileType (whose texts are kept
  // in `FileTypeText`), each with its built-in Korean or English text.
  static FLanguage BuiltIn(bool korean);

 private:
  static QString Key(const QString& section, const QString& key) {
    return section.toLower() + QLatin1Char('\x1f') + key.toLower();
  }
  QHash<QString, QString> texts_;
};
