#pragma once
// The frame most link tests send: address 1, CmdLinkTest with one data byte, and the
// display's generic reply to it.  As byte strings for the tests that drive a window's links,
// and as QByteArrays for those that talk to a running program over its sockets.
#include <QByteArray>
#include <string>

inline const std::string kLinkTest("\x10\x02\x01\x00\x02\x6A\x30\x10\x03", 9);
inline const std::string kLinkTestReply("\x10\x02\x01\x00\x02\x6A\x03\x10\x03", 9);
inline const QByteArray kLinkTestBytes = QByteArray::fromStdString(kLinkTest);
inline const QByteArray kLinkTestReplyBytes = QByteArray::fromStdString(kLinkTestReply);
