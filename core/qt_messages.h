#pragma once
// What Qt writes on standard error, sorted for an operator.  Qt's messages pass through one
// handler: the program's own lines and Qt's warnings that matter pass as Qt would write them;
// the known harmless ones (the offscreen platform's "does not support raise()" at every show,
// QStandardPaths' note that XDG_RUNTIME_DIR is unset) do not, unless the logging rules ask for
// them: QT_LOGGING_RULES="zebl.qt.quiet.warning=true" shows them again.  A few that an
// operator may want to know of are said once in the log instead.  A screen that cannot
// be opened or is lost gets the program's own line instead of Qt's (main.cpp).
#include <QString>
#include <QtGlobal>

// The category whose warnings show the lines held back.
inline constexpr char kQuietQtCategory[] = "zebl.qt.quiet";

// Whether `message` is one of Qt's known harmless warnings.
bool IsHarmlessQtWarning(const QString& message);
// Whether `message` is one of Qt's warnings that need nothing done but are said once in the
// log, not on standard error: a window manager's client message that Qt does not act on.
bool IsLoggedOnceQtWarning(const QString& message);
// Whether `message` is Qt's report of a lost X connection, which the platform follows with
// exit(): the program's own line says so instead.
bool SaysScreenLost(const QString& message);

// Installs the handler, first thing in main (before the warnings of the runtime folder's
// look-up and of the application object's start).
void InstallQtMessageFilter();

// Around the application object's constructor, where Qt opens the platform.  Meanwhile Qt's
// lines are held: when the start goes on they are passed through the filter as usual; when Qt
// gives up (a fatal message: no platform could be opened) they are dropped and `failed` runs
// instead of Qt's abort.  `failed` must not return (it ends the process).
void HoldQtMessagesWhileStarting(void (*failed)());

// Where a fatal message goes besides standard error, before Qt aborts (and the abort passes on
// what the streams' relays hold): the log.  `write` gets the message's text and runs on the
// thread that logged it; it must not return to Qt by another way than returning.
void SetQtFatalMessageLog(void (*write)(const QString& text));

// Where the warnings of IsLoggedOnceQtWarning go: the first of each text is handed to `write`
// from the event loop of the main thread (messages of other threads are dropped); `write`
// returns whether it took it (false while no log is open: the next one is handed again).
// With the quiet category shown, they reach standard error as well.
void SetQtOnceMessageLog(bool (*write)(const QString& text));
void ReleaseHeldQtMessages();
