// Faults between clients of the TCP server link, on real loopback connections: a client that
// leaves half a frame behind, and uploads of two connections interleaved.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <mutex>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "platform/pty_pair.h"
#include "platform/server_socket.h"
#include "temp_app_dir.h"

namespace {

class ClientFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(port = OpenServerLink(*form), 0); }
  void TearDown() override { form->CloseAllLinks(); }

  void Connect(QTcpSocket& client) { ASSERT_TRUE(ConnectHost(*form, client, port)); }
  QByteArray Ask(QTcpSocket& client, const QByteArray& bytes, int count) {
    return AskHost(client, bytes, count);
  }

  TempAppDir app;
  std::unique_ptr<TFormMain> form = app.makeForm();
  int port = 0;
};

TEST_F(ClientFaults, HalfAFrameFromAClientThatLeftDoesNotSwallowTheNextClientsFrame) {
  {
    QTcpSocket a;
    Connect(a);
    a.write(QByteArray::fromHex("10020100FF520000"));  // a long frame, cut short
    a.flush();
    PumpUntil([] { return false; }, 100);
    a.close();
  }
  PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; });
  QTcpSocket b;
  Connect(b);
  const QByteArray reply = Ask(b, QByteArray::fromStdString(kLinkTest), kLinkTestReply.size());
  EXPECT_EQ(reply.toStdString(), kLinkTestReply);
}

TEST_F(ClientFaults, HalfAFrameFromAClientStillConnectedEndsWhenAnotherClientSpeaks) {
  QTcpSocket a, b;
  Connect(a);
  Connect(b);
  a.write(QByteArray::fromHex("10020100FF520000"));
  a.flush();
  PumpUntil([] { return false; }, 100);
  const QByteArray reply = Ask(b, QByteArray::fromStdString(kLinkTest), kLinkTestReply.size());
  EXPECT_EQ(reply.toStdString(), kLinkTestReply);
}

TEST_F(ClientFaults, ABlockOfAnotherConnectionOrFamilyNeverLandsInAnUploadsFile) {
  QTcpSocket a, b;
  Connect(a);
  Connect(b);
  const QByteArray first(1024, 'A'), second(100, 'a'), foreign(1024, 'B');
  const int generic = 9;
  // A starts a two-block picture upload.
  Ask(a, HostFrame(CmdImageBlock, host::ImageBlock(2, 0, "pic.bmp", first)), generic);
  // B sends block 1 of a video, then block 1 of a picture: neither is A's upload.
  Ask(b, HostFrame(CmdVideoBlock, host::VideoBlock(2, 1, "", foreign)), generic);
  Ask(b, HostFrame(CmdImageBlock, host::ImageBlock(2, 1, "", foreign)), generic);
  // A's own block of another family is refused too.
  Ask(a, HostFrame(CmdVideoBlock, host::VideoBlock(2, 1, "", foreign)), generic);
  EXPECT_FALSE(QFile::exists(app.file("Data/Image/pic.bmp"))) << "a file before its last block";
  Ask(a, HostFrame(CmdImageBlock, host::ImageBlock(2, 1, "", second)), generic);
  EXPECT_EQ(app.read("Data/Image/pic.bmp"), (first + second).toStdString());
  EXPECT_FALSE(QFile::exists(app.file("Data/Image/pic.bmp.part")));
  int refused = 0;
  for (const std::string& line : LogTexts(*form)) {
    if (line.find("refused: no upload of its kind under way on its connection") !=
        std::string::npos)
      ++refused;
  }
  EXPECT_EQ(refused, 3);
}

TEST_F(ClientFaults, AnUploadEndsWithTheConnectionThatStartedIt) {
  QTcpSocket b;
  {
    QTcpSocket a;
    Connect(a);
    Ask(a, HostFrame(CmdImageBlock, host::ImageBlock(3, 0, "cut.bmp", QByteArray(1024, 'A'))), 9);
    a.close();
  }
  PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; });
  Connect(b);
  Ask(b, HostFrame(CmdImageBlock, host::ImageBlock(3, 1, "", QByteArray(1024, 'B'))), 9);
  Ask(b, HostFrame(CmdImageBlock, host::ImageBlock(3, 2, "", QByteArray(10, 'B'))), 9);
  EXPECT_FALSE(QFile::exists(app.file("Data/Image/cut.bmp")));
}

// An upload that ends unfinished takes its partial file with it, and no file list shows a
// partial file while it lasts.
TEST_F(ClientFaults, AnUnfinishedUploadLeavesNoPartialFileAndIsNeverListed) {
  struct Case {
    const char* name;
    std::function<void(QTcpSocket&)> end;
  };
  const int generic = 9;
  const Case cases[] = {
      {"the connection goes",
       [this](QTcpSocket& a) {
         a.close();
         PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; });
       }},
      {"another upload begins",
       [this](QTcpSocket& a) {
         Ask(a, HostFrame(CmdVideoBlock, host::VideoBlock(2, 0, "next.avi", "v")), generic);
       }},
      {"a block 0 is refused",
       [this](QTcpSocket& a) {
         Ask(a, HostFrame(CmdImageBlock, host::ImageBlock(2, 0, "../cut.bmp", "x")), generic);
       }},
  };
  app.write("Data/Image/kept.bmp", "kept");
  for (const Case& c : cases) {
    QTcpSocket a;
    Connect(a);
    Ask(a, HostFrame(CmdImageBlock, host::ImageBlock(3, 0, "cut.bmp", QByteArray(1024, 'A'))),
        generic);
    ASSERT_TRUE(QFile::exists(app.file("Data/Image/cut.bmp.part"))) << c.name;
    // While it arrives: the list holds the stored picture only.
    const QByteArray list = Ask(a, HostFrame(CmdFileListNoAck, QByteArray(1, '\0')), 5 + 76 + 8);
    const host::Reply reply = host::ParseReply(list);
    ASSERT_TRUE(reply.valid) << c.name;
    EXPECT_EQ(reply.data.left(3), QByteArray("\x01\x00\x01", 3)) << c.name;
    c.end(a);
    EXPECT_TRUE(PumpUntil([&] { return !QFile::exists(app.file("Data/Image/cut.bmp.part")); }))
        << c.name;
    EXPECT_EQ(app.read("Data/Image/kept.bmp"), "kept") << c.name;
    QFile::remove(app.file("Data/Video/next.avi.part"));
  }
}

// A new upload of a name removes what earlier uploads of that name left (a kill, for one):
// the partial file of the name itself and of its temporary name.
TEST_F(ClientFaults, ANewUploadOfANameRemovesItsOldPartialFiles) {
  app.write("Data/Image/pic.bmp", "stored");
  app.write("Data/Image/pic.bmp.part", "left over");
  app.write("Data/Image/pic.~bmp.part", "left over too");
  QTcpSocket a;
  Connect(a);
  Ask(a, HostFrame(CmdImageBlock, host::ImageBlock(2, 0, "pic.bmp", "new")), 9);
  EXPECT_FALSE(QFile::exists(app.file("Data/Image/pic.bmp.part")));
  EXPECT_EQ(app.read("Data/Image/pic.~bmp.part"), "new");  // the upload's own, begun afresh
  EXPECT_EQ(app.read("Data/Image/pic.bmp"), "stored");
}

// A background list cut off after its first block leaves the converted list that is stored
// as it is: a later select-block command reads it as the schedule file it is.
TEST_F(ClientFaults, ACutOffListUploadLeavesTheStoredScheduleAlone) {
  // A one-entry list, extended form: a picture.
  QByteArray list(19 + 104, '\0');
  list[8] = 1;
  list[10] = 2;
  list[19] = 2;
  list.replace(48, 70, host::WideName("bg.jpg"));
  QTcpSocket b;
  {
    QTcpSocket a;
    Connect(a);
    Ask(a, HostFrame(CmdBgPlaylistBlock99, host::PlaylistBlock(1, 0, list)), 9);
    ASSERT_EQ(app.read("Data/Playlist/book_000.bgp").size(), sizeof(_STItem));
    Ask(a, HostFrame(CmdBgPlaylistBlock99, host::PlaylistBlock(2, 0, list.left(60))), 9);
    a.close();
  }
  PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; });
  const std::string converted = app.read("Data/Playlist/book_000.bgp");
  Connect(b);
  // Row 2 of a one-row list: refused, after the list was read.
  Ask(b, HostFrame(CmdSelectBlock, QByteArray(1, '\2')), 9);
  EXPECT_EQ(app.read("Data/Playlist/book_000.bgp"), converted);
  const std::vector<std::string> logs = LogTexts(*form);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Background list row 2 of 1 [FAIL]"), logs.end());
  EXPECT_FALSE(QFile::exists(app.file("Data/Playlist/book_000.~bgp.part")));
}

// Qt's messages while it lives, kept; the handler before it is put back after.
class QtMessages {
 public:
  QtMessages() : previous_(qInstallMessageHandler(&Keep)) { current_ = this; }
  ~QtMessages() {
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  QStringList Texts() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  static void Keep(QtMsgType, const QMessageLogContext&, const QString& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (current_) current_->texts_ << text;
  }
  static inline std::mutex mutex_;
  static inline QtMessages* current_ = nullptr;
  QtMessageHandler previous_;
  QStringList texts_;
};

// The client link to a host that is not there: each refused attempt ends a socket that was
// never open, and the display reads nothing from it, so the toolkit has no warning of a read
// on a closed device to write on standard error.
TEST(ClientLink, ARefusedAttemptReadsNothingFromItsClosedSocket) {
  TempAppDir app;
  auto form = app.makeForm();
  const QtMessages messages;
  const int port = FreeTcpPort();
  form->Setup.ComKind = LinkClientSocket;
  form->Setup.IPAddress = "127.0.0.1";
  form->Setup.ServerPort = port;
  form->Setup.CommWaitingTime = 100;
  form->ClientTimer->setInterval(20);
  EXPECT_EQ(form->OpenHostLinkFromSettings(), 0);
  // Refused again and again: the failed tries are counted.
  ASSERT_TRUE(PumpUntil([&] { return form->ClientOpenFailLog.since >= 3; }));
  form->CloseHostLink(LinkClientSocket);
  form->ClientTimer->stop();
  for (const QString& text : messages.Texts())
    EXPECT_FALSE(text.contains("device not open")) << text.toStdString();
}

}  // namespace
