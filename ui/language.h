#pragma once
// The interface texts, each addressed by its language-file section and key (letter case of
// either does not matter).  The keys and their order are in ui/language_keys.h, the built-in
// Korean and English texts in ui/language_builtin.h.
#include <QHash>
#include <QString>
#include <unordered_map>

class FLanguage {
 public:
  // The text of section/key; empty when there is none.
  QString Text(const QString& section, const QString& key) const {
    const auto it = texts_.find(KeyRef{section, key});
    return it == texts_.end() ? QString() : it->second;
  }
  void SetText(const QString& section, const QString& key, const QString& text) {
    const auto it = texts_.find(KeyRef{section, key});
    if (it != texts_.end()) {
      it->second = text;
    } else {
      texts_.emplace(Key{section, key}, text);
    }
  }
  bool Has(const QString& section, const QString& key) const {
    return texts_.find(KeyRef{section, key}) != texts_.end();
  }
  int Count() const { return static_cast<int>(texts_.size()); }
  void Clear() { texts_.clear(); }

  // Every key of the language file but those of the section FileType (whose texts are kept
  // in `FileTypeText`), each with its built-in Korean or English text.
  static FLanguage BuiltIn(bool korean);

 private:
  // Keys are compared and hashed without regard to letter case, and looked up as the
  // caller's own strings: a look-up makes no lower-case copies (one is made for each log
  // line of an upload block).
  struct Key {
    QString section;
    QString key;
  };
  struct KeyRef {
    const QString& section;
    const QString& key;
  };
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(const Key& k) const { return Of(k.section, k.key); }
    size_t operator()(const KeyRef& k) const { return Of(k.section, k.key); }
    static size_t Of(const QString& section, const QString& key) {
      return Fold(key, Fold(section, 0) * 31 + 0x1f);
    }
    // ASCII text folded as it is hashed; other text (where a letter such as the Kelvin sign
    // folds to an ASCII one) through its case-folded copy, so the hash agrees with the
    // comparison below.
    static size_t Fold(const QString& text, size_t seed) {
      for (const QChar c : text) {
        if (c.unicode() >= 0x80) return Mix(text.toCaseFolded(), seed);
      }
      return Mix(text, seed);
    }
    static size_t Mix(const QString& text, size_t h) {
      for (const QChar c : text) {
        const char16_t u = c.unicode();
        h = h * 131 + ((u >= 'A' && u <= 'Z') ? u + 32 : u);
      }
      return h;
    }
  };
  struct FoldedEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return a.section.compare(b.section, Qt::CaseInsensitive) == 0 &&
             a.key.compare(b.key, Qt::CaseInsensitive) == 0;
    }
  };
  std::unordered_map<Key, QString, FoldedHash, FoldedEqual> texts_;
};
