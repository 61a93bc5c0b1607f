#pragma once
// Replacing a stored file whole: the new bytes go into a copy beside the file, which is synced
// and renamed over it, so the file is the old one or the new one whenever the program stops
// (kill, power cut) or the disk fills.  Never written in place: a folder that refuses the copy
// refuses the save.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes `bytes` as the file at `path` (a file-system path).  True once the new file is in
// place; false when anything failed, with `why` set to the reason (the system's text), and the
// old file, if any, left as it was.
bool ReplaceFileWhole(const QString& path, const QByteArray& bytes, QString& why);

// Removes the copies that a save of one of `names` in `folder` leaves when it is killed
// before its rename (the name, a dot and six letters or digits).
void RemoveSaveCopies(const QString& folder, const QStringList& names);
