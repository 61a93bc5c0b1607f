#pragma once
// Whole files held in memory for readers that would otherwise read them again at every use
// (the glyph file is read for every glyph drawn).  The program's own writers and deleters
// call ForgetCachedFile, so what they change is read again at the next use; a reader that
// must also see changes made behind the program's back calls RevalidateCachedFile, which
// compares the file's size and modification time.  GUI thread only.
#include <QByteArray>

#include "platform/cp949.h"

// The whole file; nullptr when it does not exist or cannot be read (that answer is kept too,
// until the file is forgotten or revalidated).
const QByteArray* CachedFileBytes(const AnsiString& path);
// Drops what is held of the file, so the next CachedFileBytes reads it again.
void ForgetCachedFile(const AnsiString& path);
// Forgets the file when its size or modification time differs from what was read.
void RevalidateCachedFile(const AnsiString& path);
