// The frames a host sent while its command waited for the board are carried out once the
// command is finished.  A host that goes during one of them leaves nothing to run in its name:
// its later frames run as a departed host's, whose replies go nowhere, and its board request
// goes as one of a host that left.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "command_fixture.h"
#include "hostlink/host_commands.h"

namespace {

char heldHost = 0;  // a receive source, as a client's socket is

class HeldFramesOfAGoneHost : public HostCommandFixture {
 protected:
  void From(uint8_t command, const QByteArray& data) {
    const QByteArray frame =
        BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                       static_cast<int>(data.size()), false, false);
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()), &heldHost);
  }
  // Codes of the frames the display wrote, in order (byte 5 of a plain frame).
  std::vector<uint8_t> Written() const {
    std::vector<uint8_t> codes;
    for (const QByteArray& w : writes) {
      if (w.size() > 5) codes.push_back(static_cast<uint8_t>(w[5]));
    }
    return codes;
  }
};

TEST_F(HeldFramesOfAGoneHost, LeavesNoLaterFrameToRunInItsName) {
  // The board parameters wait for the board (its port is closed: a short pause); the link
  // test and the second request come meanwhile, each in a read of its own, and are held.
  From(CmdBoardParameters, QByteArray(7, '\0'));
  From(CmdLinkTest, QByteArray(1, '\x30'));
  From(CmdBoardParameters, QByteArray(7, '\1'));
  ASSERT_TRUE(form->BoardCurrent.has_value());
  ASSERT_EQ(form->HostRxHolds.count(&heldHost), 1u);

  // The host goes when the link test's reply is written, as a connection whose write failed.
  form->LinkWriteHook = [this](LinkKind kind, const QByteArray& bytes) {
    writes.push_back(bytes);
    if (kind != LinkComPort2 && bytes.size() > 5 && static_cast<uint8_t>(bytes[5]) == CmdLinkTest)
      form->ConnectionGone(&heldHost);
  };
  writes.clear();
  form->BoardTimerTimer();  // the pause is over: the first request finishes

  // Its status reply, then the link test's reply; the second request runs for nobody.
  ASSERT_TRUE(PumpUntil([&] {
    return !form->BoardCurrent && form->BoardQueue.empty() && form->DepartedHosts.empty();
  }));
  const std::vector<uint8_t> codes = Written();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdBoardParameters), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdLinkTest), 1);
  EXPECT_EQ(form->HostRxHolds.count(&heldHost), 0u);
  EXPECT_TRUE(form->HostRxPending.empty());
  EXPECT_TRUE(form->Transfers.empty());
}

}  // namespace
