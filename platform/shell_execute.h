#pragma once
// Starting another program and leaving it to run on its own: the stand-in for the shell's open
// of a program (ShellExecuteA), with which start-up starts the watchdog and the port dialogs the
// serial device tool.
#include <QString>
#include <QStringList>

// Starts the program at path `program` with `arguments`, in the working folder `folder`,
// detached: in a session of its own and not the display's child, so it outlives the display
// and nobody waits for it.  It gets what the display itself was given, not what the display
// made of it: the standard streams the display was started with (the launcher's own
// descriptions, their flags untouched; never the display's relay pipes; standard input as it
// is), the descriptor limit the display was started with
// (not the raised one), default signal handling (what the launcher ignored stays ignored) and
// no blocked signals.  False when it could not be started: no such file, not executable, a
// folder that cannot be entered, no process to be had.
bool StartDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& folder);
