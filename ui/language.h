#pragma once
// The interface texts, each addressed by its language-file section and key.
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

 private:
  static QString Key(const QString& section, const QString& key) {
    return section.toLower() + QLatin1Char('\x1f') + key.toLower();
  }
  QHash<QString, QString> texts_;
};
