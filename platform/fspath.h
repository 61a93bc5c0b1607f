#pragma once
// File-system boundary: 8-bit code page 949 paths become UTF-8 names on disk.
#include <QString>

#include "platform/cp949.h"

// The path as the file system takes it ("\" separators become "/").
QString FsPath(const AnsiString& path);
// What follows the last "/", "\" or drive colon; the whole text when none.
AnsiString FileNamePart(const AnsiString& path);
// True when a file or folder exists at the path.
bool PathExists(const AnsiString& path);
bool FileExists(const AnsiString& path);
bool FolderExists(const AnsiString& path);
// Creates one folder (its parent must exist); true when it exists afterwards.
bool CreateFolder(const AnsiString& path);
// Ensures `folder` ends with a "/" separator.
AnsiString WithSeparator(const AnsiString& folder);
