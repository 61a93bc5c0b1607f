#pragma once
// The panel's board on a pseudo-terminal, played by the test: it reads every frame the display
// sends and answers each with status 0, at once or, while it holds back, when told.
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link_test_support.h"
#include "platform/pty_pair.h"

class ScriptedBoard {
 public:
  struct Frame {
    uint8_t command;
    QByteArray data;
  };

  // Opens the display's board port on the pair and starts reading it.
  bool Open(TFormMain& form) {
    if (!pty_.ok() || form.OpenBoardLink(QStringToCp949(pty_.SlavePath()), 6, 0, 0) != 1)
      return false;
    pty_.OnData([this](const std::string& chunk) { FromDisplay(chunk); });
    return true;
  }

  // Every frame received so far, in order.
  const std::vector<Frame>& Frames() const { return frames_; }
  // The data byte of every BoardPower frame received so far.
  std::vector<uint8_t> Powers() const {
    std::vector<uint8_t> powers;
    for (const Frame& f : frames_)
      if (f.command == 0x12 && !f.data.isEmpty()) powers.push_back(uint8_t(f.data[0]));
    return powers;
  }

  // From now on requests wait for AnswerHeldBack.
  void HoldBack() { holdsBack_ = true; }
  bool HoldsBack() const { return holdsBack_; }
  // The board's own screen command (0x8F): d0 1 hides the display's screen, 0 shows it.
  void SendScreen(uint8_t d0) {
    pty_.Write(Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x8F, d0, 0x10, 0x03}));
  }
  // From now on requests with `command` are never answered (their frames are still kept).
  void Ignore(uint8_t command) { ignored_.push_back(command); }
  // From now on every command is answered again (what was ignored stays unanswered).
  void AnswerIgnored() { ignored_.clear(); }
  // Answers what was held back, and every request from now on at once.
  void AnswerHeldBack() {
    holdsBack_ = false;
    for (const uint8_t command : std::exchange(heldBack_, {})) Answer(command);
  }

 private:
  void FromDisplay(const std::string& chunk) {
    pending_ += chunk;
    for (;;) {
      const size_t start = pending_.find("\x10\x02");
      if (start == std::string::npos) return;
      std::string body;
      size_t i = start + 2;
      bool whole = false;
      for (; i + 1 < pending_.size(); ++i) {
        if (pending_[i] == '\x10' && pending_[i + 1] == '\x03') {
          whole = true;
          break;
        }
        if (pending_[i] == '\x10' && pending_[i + 1] == '\x10') ++i;  // a doubled DLE
        body += pending_[i];
      }
      if (!whole) return;
      pending_.erase(0, i + 2);
      // Address, flags, length, then the command and its data.
      if (body.size() < 4) continue;
      const auto command = static_cast<uint8_t>(body[3]);
      frames_.push_back({command, QByteArray::fromStdString(body.substr(4))});
      if (std::find(ignored_.begin(), ignored_.end(), command) != ignored_.end()) continue;
      if (holdsBack_)
        heldBack_.push_back(command);
      else
        Answer(command);
    }
  }
  void Answer(uint8_t command) {
    pty_.Write(Bytes({0x10, 0x02, 0x00, 0x00, 0x02, command, 0x00, 0x10, 0x03}));
  }

  PtyPair pty_;
  std::string pending_;
  std::vector<Frame> frames_;
  bool holdsBack_ = false;
  std::vector<uint8_t> heldBack_;
  std::vector<uint8_t> ignored_;
};
