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
// The path of the file `name` in `folder`, found as a Windows user expects it: the name as
// written when that file exists, else the first file of the folder (in name order) whose name
// differs from it in letter case only, else the name as written, which is where a new file
// of that name goes.
AnsiString FileInFolderAnyCase(const AnsiString& folder, const AnsiString& name);
// Ensures `folder` ends with a "/" separator.
AnsiString WithSeparator(const AnsiString& folder);
