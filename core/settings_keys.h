#pragma once
// The keys of the sections Main, Time and Bright, in the order they are written.
#include <cstdint>
#include <vector>

#include "platform/cp949.h"

class TFormMain;

enum class SettingKind {
  Text,           // text as it stands
  Path,           // file name re-rooted under its folder below AppDir
  Int,            // signed 32-bit
  ByteS,          // low 8 bits, written as a signed value
  ByteU,          // low 8 bits, written unsigned
  Word,           // low 16 bits, unsigned
  Flag,           // any non-zero integer is set; written "1" or "0"
  Date,           // text whose default is today's date as YYYYMMDD
  WriteOnlyZero,  // never read; written from a field nothing sets
};

struct SettingEntry {
  const char* section;
  const char* key;
  SettingKind kind;
  void* (*field)(TFormMain&);
  int32_t number = 0;                                       // default of numeric kinds
  const char* text = "";                                    // default of text and path kinds
  const AnsiString& (*folder)(const TFormMain&) = nullptr;  // Path: folder member
  bool keepsCurrent = false;  // the default is the field's current value
};

const std::vector<SettingEntry>& MainSettingEntries();
const std::vector<SettingEntry>& TimeSettingEntries();
const std::vector<SettingEntry>& BrightSettingEntries();

// "korea", "japan", "china", "arap" or "english" for a Windows language identifier.
AnsiString DefaultLanguageName(int languageId);
// The Windows language identifier of the system locale (1033 when none fits).
int SystemLanguageId();
