// The accepted command codes, each observed through the receiver: which codes run at all,
// which are read up to their DLE ETX whatever their length says, and which get the generic
// reply before their handler.
#include <gtest/gtest.h>

#include <map>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "temp_app_dir.h"

namespace {

// code -> reading ('L' by length, 'S' always stuffed) and generic reply ('Y' always, 'N'
// never, 'W' only without an acknowledgement window).
struct Row {
  char reading;
  char reply;
};
const std::map<int, Row> kAccepted = {
    {0x31, {'L', 'Y'}}, {0x3F, {'L', 'Y'}}, {0x40, {'L', 'N'}}, {0x41, {'S', 'Y'}},
    {0x42, {'L', 'Y'}}, {0x43, {'L', 'Y'}}, {0x44, {'L', 'Y'}}, {0x45, {'L', 'Y'}},
    {0x46, {'L', 'Y'}}, {0x47, {'S', 'Y'}}, {0x48, {'L', 'Y'}}, {0x49, {'L', 'Y'}},
    {0x4A, {'L', 'Y'}}, {0x4B, {'L', 'Y'}}, {0x4C, {'L', 'Y'}}, {0x4D, {'L', 'Y'}},
    {0x4E, {'L', 'Y'}}, {0x4F, {'L', 'Y'}}, {0x51, {'L', 'Y'}}, {0x52, {'L', 'Y'}},
    {0x53, {'S', 'Y'}}, {0x54, {'S', 'Y'}}, {0x55, {'L', 'Y'}}, {0x56, {'L', 'Y'}},
    {0x57, {'L', 'Y'}}, {0x58, {'L', 'Y'}}, {0x59, {'L', 'Y'}}, {0x5A, {'L', 'Y'}},
    {0x61, {'L', 'Y'}}, {0x62, {'L', 'N'}}, {0x63, {'L', 'N'}}, {0x64, {'L', 'N'}},
    {0x65, {'L', 'Y'}}, {0x66, {'S', 'N'}}, {0x67, {'L', 'Y'}}, {0x69, {'L', 'Y'}},
    {0x6A, {'L', 'Y'}}, {0x6B, {'L', 'N'}}, {0x6F, {'L', 'N'}}, {0x81, {'L', 'Y'}},
    {0x83, {'L', 'Y'}}, {0x84, {'L', 'Y'}}, {0x85, {'L', 'Y'}}, {0x86, {'L', 'Y'}},
    {0x88, {'L', 'Y'}}, {0x89, {'L', 'Y'}}, {0x8E, {'L', 'N'}}, {0x8F, {'L', 'Y'}},
    {0x91, {'L', 'Y'}}, {0x92, {'L', 'W'}}, {0x93, {'L', 'W'}}, {0x94, {'L', 'Y'}},
    {0x95, {'L', 'Y'}}, {0x96, {'L', 'Y'}}, {0x97, {'L', 'Y'}}, {0x98, {'L', 'W'}},
    {0x99, {'L', 'Y'}}, {0x9A, {'L', 'W'}}, {0x9B, {'L', 'W'}}, {0x9C, {'L', 'Y'}},
    {0x9F, {'L', 'Y'}}, {0xA0, {'L', 'Y'}}, {0xA1, {'L', 'Y'}}, {0xA2, {'L', 'Y'}},
    {0xA3, {'L', 'Y'}}, {0xA4, {'L', 'Y'}}, {0xA5, {'L', 'Y'}}, {0xA6, {'L', 'Y'}},
};

// An upload block is answered only once it is written: its reply is checked with a block 0
// of an upload of two blocks.  Empty for the other codes.
QByteArray StoredBlockData(uint8_t code) {
  const HostCommandHandler handler = FindHostCommand(code)->handler;
  if (handler == &TFormMain::CmdPlaylistBlockHandler) return host::PlaylistBlock(2, 0, "x");
  if (handler == &TFormMain::CmdImageBlockHandler) return host::ImageBlock(2, 0, "t.bin", "x");
  if (handler == &TFormMain::CmdVideoBlockHandler) return host::VideoBlock(2, 0, "t.bin", "x");
  if (handler == &TFormMain::CmdFontImageBlockHandler) return host::GlyphBlock(2, 0, "head", "x");
  if (handler == &TFormMain::CmdFirmwareBlockHandler) return host::FirmwareBlock(2, 0, "x");
  return {};
}

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    form->Setup.ComKind = LinkServerSocket;
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { writes.push_back(bytes); };
  }
  // Feeds one frame from a clean receiver; true when it was executed (the execute sequence
  // is the only writer of CommandLength).  A command that asks the board is finished first.
  bool Runs(const QByteArray& frame) {
    ResetRx(form->HostRx);
    form->CommandLength = -1;
    writes.clear();
    form->ReceiveHostData(static_cast<int>(frame.size()), U8(frame));
    EXPECT_TRUE(BoardRequestsDone(*form));
    return form->CommandLength != -1;
  }
  // The firmware block's replies always carry a CRC.
  bool FirstWriteIsGenericReply(uint8_t code) const {
    const uint8_t status = StatusReceived;
    return !writes.empty() &&
           writes.front() == BuildLinkFrame(1, code, &status, 1, code == 0x9F, false);
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  std::vector<QByteArray> writes;
};

TEST_F(CommandTable, EveryCodeIsReadAndAnsweredAsItsRowSays) {
  ASSERT_EQ(kAccepted.size(), 68u);
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<char>(code);
    // Length 2, one data byte 0x10: read by length the frame ends at the next DLE ETX; read
    // stuffed, "10 10" is one data byte and the frame needs a further DLE ETX.
    const QByteArray byLength = Hex("10 02 01 00 02") + c + Hex("10 10 03");
    const QByteArray stuffed = Hex("10 02 01 00 02") + c + Hex("10 10 10 03");
    const auto row = kAccepted.find(code);
    if (row == kAccepted.end()) {
      EXPECT_FALSE(Runs(byLength)) << std::hex << code;
      EXPECT_FALSE(Runs(stuffed)) << std::hex << code;
      EXPECT_TRUE(writes.empty()) << std::hex << code;
      continue;
    }
    const bool isStuffed = row->second.reading == 'S';
    EXPECT_EQ(Runs(byLength), !isStuffed) << std::hex << code;
    EXPECT_EQ(Runs(stuffed), isStuffed) << std::hex << code;
    const QByteArray block = StoredBlockData(static_cast<uint8_t>(code));
    // A block too short to carry its numbers is not stored, and so not answered.
    if (!block.isEmpty()) {
      EXPECT_TRUE(writes.empty()) << std::hex << code;
    }
    const QByteArray answered = block.isEmpty()
                                    ? (isStuffed ? stuffed : byLength)
                                    : BuildLinkFrame(1, static_cast<uint8_t>(code), U8(block),
                                                     static_cast<int>(block.size()), false, false);
    for (int window : {0, 4}) {
      form->Setup.AckWindow = window;
      ASSERT_TRUE(Runs(answered)) << std::hex << code;
      const char reply = row->second.reply;
      // The screen-size command gets no generic reply, but its handler sends the same 0x03
      // frame of its own before anything else.
      const bool ownAcknowledgement = code == 0x40;
      const bool expected = reply == 'Y' || (reply == 'W' && window == 0) || ownAcknowledgement;
      EXPECT_EQ(FirstWriteIsGenericReply(static_cast<uint8_t>(code)), expected)
          << std::hex << code << " window " << window;
    }
    form->Setup.AckWindow = 0;
  }
}

}  // namespace
