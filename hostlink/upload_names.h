#pragma once
// Names of uploaded files: the temporary name an upload takes while a file of its name is
// in use, the swap that puts it in place, and the check every name from a host passes.
#include <QFile>

#include "platform/cp949.h"

// The path with "~" inserted right after the dot of the file name's extension
// ("Data/Playlist/main_000.pla" -> "Data/Playlist/main_000.~pla"); a name without an
// extension gets "~" appended.  Dots in folder names do not count.
AnsiString TemporaryUploadName(const AnsiString& path);

// When the temporary file of `path` exists, renames it over `path` in one step, so `path`
// is always the old file or the new one whole (a failure leaves both as they are).  True
// when a temporary file was found.
bool SwapInUpload(const AnsiString& path);

// The file an upload writes while it arrives, beside the file it becomes: `path` + ".part".
AnsiString PartialUploadName(const AnsiString& path);
// True for a name or path that PartialUploadName made (it ends in ".part").
bool IsPartialUploadName(const AnsiString& name);
// Removes the file at `path` when there is one; a failure is not reported.
void RemoveFile(const AnsiString& path);

// Renames `from` over `to` in one step (replacing `to`) and syncs the folder, so the new name
// survives a power cut; false (errno set) when either failed.
bool ReplaceFile(const AnsiString& from, const AnsiString& to);
// The data of an open file on disk (fsync); false (errno set) when it failed.
bool SyncFile(QFile& file);
// The folder holding `path` on disk (fsync), with the entries renamed in it; false (errno
// set) when it failed.
bool SyncFolderOf(const AnsiString& path);
// The text of the last system error (errno), for a log line.
AnsiString SystemError();

// True for a name that can only mean a file directly inside the folder it is joined to, and
// that a Windows host can name again: not empty, not "." or "..", and free of "/", "\", ":",
// "?", "*", "<", ">", "|", '"' and control characters.  Code page 949 trail bytes never take
// these values, so a byte test is enough.
bool IsBareFileName(const AnsiString& name);
