#pragma once
// File-system boundary: 8-bit paths become the names on disk.  Names inside the program's
// folder (those hosts send and read, settings values) are code page 949 bytes; the folder
// itself is kept as the file system spells it (see FolderPathBytes).
#include <QByteArray>
#include <QString>

#include "platform/cp949.h"

// The 8-bit form of a folder that the file system names (the program's folder), ending with
// "/": its code page 949 bytes when they spell it exactly, else the file system's own bytes
// (UTF-8, backslashes kept), which FsPath and FolderBytesAsCp949 then know wherever a path
// begins with them.  So a folder named with characters outside code page 949 (`café`,
// `Zürich display`) is never taken for a sibling spelled with '?'.
AnsiString FolderPathBytes(const QString& folder);
// The path as the file system takes it ("\" separators become "/" below a folder that
// FolderPathBytes gave).
QString FsPath(const AnsiString& path);
// `text` with every folder that FolderPathBytes gave in the file system's bytes written in
// code page 949 ('?' for what it cannot hold): a path in a log line reads as text.
AnsiString FolderBytesAsCp949(const AnsiString& text);
// What follows the last "/", "\" or drive colon; the whole text when none.
AnsiString FileNamePart(const AnsiString& path);
// True when a file or folder exists at the path.
bool PathExists(const AnsiString& path);
bool FileExists(const AnsiString& path);
bool FolderExists(const AnsiString& path);
// Creates one folder (its parent must exist); true when it exists afterwards.
bool CreateFolder(const AnsiString& path);
// The path of the file `name` in `folder`, found as a Windows user expects it: the name as
// written when that file exists, else the first file of the folder (in name order) whose name
// differs from it in letter case only, else the name as written, which is where a new file
// of that name goes.
AnsiString FileInFolderAnyCase(const AnsiString& folder, const AnsiString& name);
// Ensures `folder` ends with a "/" separator.
AnsiString WithSeparator(const AnsiString& folder);

// The folder of the running program as the file system spells it: the bytes of the path that
// /proc/self/exe links to, up to its last "/".  Qt names files in UTF-8 (QFile::decodeName),
// which cannot spell every folder: `text` is the folder as Qt names it, and `spelled` tells
// whether that name leads back to exactly these bytes.  Where /proc cannot say (not mounted),
// `bytes` and `text` are empty and `spelled` is true: Qt's own look-up then serves.
struct ProgramFolderName {
  QByteArray bytes;
  QString text;
  bool spelled = true;
};
ProgramFolderName RunningProgramFolder();
// `bytes` for a line of text: UTF-8 sequences as they are, every other byte (a control byte,
// a byte that is not UTF-8) as \xHH, so a folder named in no encoding is shown as it is.
std::string BytesForALine(const QByteArray& bytes);
// A folder as Qt names it, shown in a line of text as BytesForALine shows its bytes: a name
// with a line break or another control byte in it stays on its line.
QString FolderForALine(const QString& folder);
