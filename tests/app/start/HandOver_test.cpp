// The hand-over between instances: the record's bytes, a receiver that refuses hostile
// records (odd count, no null, too long, cut short) without calling its handler, the
// replies reaching the sender, a sender that finds nobody listening, and both ends refusing
// a process of another user.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/start/HandOver.h"
#include "app/start/InstanceLink.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;

std::vector<uint8_t> Record(uint32_t tag, uint32_t count, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> record;
  for (uint32_t value : {tag, count})
    for (int shift = 0; shift < 32; shift += 8) record.push_back(uint8_t(value >> shift));
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// UTF-16LE bytes of an ASCII text, with or without its null.
std::vector<uint8_t> Utf16(const std::string& text, bool null) {
  std::vector<uint8_t> bytes;
  for (char c : text) bytes.insert(bytes.end(), {uint8_t(c), 0});
  if (null) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

TEST(HandOverRecord, CarriesTheTagTheByteCountAndTheUtf16PathWithItsNull) {
  const std::vector<uint8_t> record = EncodeHandOverRecord("/p/\xC3\xA9.png");
  ASSERT_EQ(record.size(), kHandOverHeaderSize + 18);
  const TCopyDataHeader header = DecodeHandOverHeader(record);
  EXPECT_EQ(header.Tag, 0u);
  EXPECT_EQ(header.ByteCount, 18u);  // eight characters and the null, two bytes each
  EXPECT_TRUE(AcceptableHandOverHeader(header));
  EXPECT_EQ(DecodeHandOverPath(std::span(record).subspan(kHandOverHeaderSize)), "/p/\xC3\xA9.png");
}

TEST(HandOverRecord, DataThatIsNotANonEmptyTextWithItsNullGivesNoPath) {
  EXPECT_EQ(DecodeHandOverPath(Utf16("/a.png", false)), std::nullopt);
  std::vector<uint8_t> odd = Utf16("/a.png", true);
  odd.push_back(0);
  EXPECT_EQ(DecodeHandOverPath(odd), std::nullopt);
  EXPECT_EQ(DecodeHandOverPath(Utf16("", true)), std::nullopt);
  EXPECT_EQ(DecodeHandOverPath(std::vector<uint8_t>(kHandOverMaxBytes + 2, 0x41)), std::nullopt);
  // Text after the null is not part of the path.
  std::vector<uint8_t> tail = Utf16("/a.png", true);
  const auto more = Utf16("junk", false);
  tail.insert(tail.end(), more.begin(), more.end());
  EXPECT_EQ(DecodeHandOverPath(tail), "/a.png");
  EXPECT_FALSE(AcceptableHandOverHeader({0, 7}));
  EXPECT_FALSE(AcceptableHandOverHeader({0, kHandOverMaxBytes + 2}));
  EXPECT_FALSE(AcceptableHandOverHeader({0, 0}));
}

class HandOverLink : public ::testing::Test {
 protected:
  // Sends bytes on another thread (the sender blocks) while this thread serves; the reply.
  int32_t SendRaw(const std::vector<uint8_t>& bytes, bool closeEarly = false) {
    auto reply = std::async(std::launch::async, [&] {
      if (!closeEarly) return SendCopyDataToInstance(bytes, fSocket);
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(fSocket));
      if (!socket.waitForConnected(2000)) return -1;
      socket.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
      socket.waitForBytesWritten(2000);
      socket.disconnectFromServer();
      return -2;
    });
    EXPECT_TRUE(apptest::SpinUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return reply.get();
  }

  testsupport::ScratchXdg fXdg;
  std::string fSocket = InstanceSocketPath("PMBK_Tarnowell_test");
  std::vector<std::string> fPaths;
  int32_t fAnswer = kHandOverTaken;
  TInstanceServer fServer{[this](const std::string& path) {
    fPaths.push_back(path);
    return fAnswer;
  }};
};

TEST_F(HandOverLink, ARecordReachesTheHandlerAndItsReplyTheSender) {
  ASSERT_TRUE(fServer.Listen(fSocket));
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/pics/b.png")), kHandOverTaken);
  fAnswer = kHandOverBusy;
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/pics/c.png")), kHandOverBusy);
  EXPECT_EQ(fPaths, (std::vector<std::string>{"/pics/b.png", "/pics/c.png"}));
}

TEST_F(HandOverLink, TheSenderMakesThePathAbsolute) {
  ASSERT_TRUE(fServer.Listen(fSocket));
  auto reply = std::async(std::launch::async, [&] { return SendStringToInstance("sub/b.png", fSocket); });
  ASSERT_TRUE(apptest::SpinUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(reply.get(), kHandOverTaken);
  ASSERT_EQ(fPaths.size(), 1u);
  EXPECT_EQ(fPaths[0], (std::filesystem::current_path() / "sub/b.png").string());
}

TEST_F(HandOverLink, HostileRecordsAreAnsweredZeroAndDropped) {
  ASSERT_TRUE(fServer.Listen(fSocket));
  const std::vector<uint8_t> oneMegabyte(1 << 20, 0x41);
  const std::vector<std::vector<uint8_t>> hostile = {
      Record(0, 13, std::vector<uint8_t>(13, 0x41)),        // odd byte count
      Record(0, 12, Utf16("/a.png", false)),                // no null
      Record(0, uint32_t(oneMegabyte.size()), oneMegabyte),  // 1 MB
      Record(0, 4, {0, 0, 0, 0}),                            // an empty path
  };
  for (const auto& record : hostile) EXPECT_EQ(SendRaw(record), kHandOverRefused);
  // A count beyond the bytes sent: the sender gives up, the receiver drops it.
  EXPECT_EQ(SendRaw(Record(0, 400, Utf16("/a.png", true)), true), -2);
  apptest::SpinUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(fPaths.empty());
  // The receiver still serves.
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/ok.png")), kHandOverTaken);
  EXPECT_EQ(fPaths, std::vector<std::string>{"/ok.png"});
}

TEST_F(HandOverLink, NobodyListeningAndAStaleSocketAnswerZero) {
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/a.png")), kHandOverRefused);
  {
    TInstanceServer gone([](const std::string&) { return kHandOverTaken; });
    ASSERT_TRUE(gone.Listen(fSocket));
  }
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/a.png")), kHandOverRefused);
  // A new listener takes the name over.
  ASSERT_TRUE(fServer.Listen(fSocket));
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/a.png")), kHandOverTaken);
}

// The seam: each end is told whose process it must talk to. A connection from another user
// is answered 0 without its record being read; a listener of another user is sent nothing.
TEST_F(HandOverLink, AProcessOfAnotherUserIsRefusedAtEitherEnd) {
  TInstanceServer foreign([this](const std::string& path) {
    fPaths.push_back(path);
    return kHandOverTaken;
  }, nullptr, ::getuid() + 1);
  ASSERT_TRUE(foreign.Listen(fSocket));
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/pics/b.png")), kHandOverRefused);
  EXPECT_TRUE(fPaths.empty());

  ASSERT_TRUE(fServer.Listen(fSocket));
  auto reply = std::async(std::launch::async, [&] {
    return SendCopyDataToInstance(EncodeHandOverRecord("/pics/c.png"), fSocket, ::getuid() + 1);
  });
  ASSERT_TRUE(apptest::SpinUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(reply.get(), kHandOverRefused);
  apptest::SpinUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(fPaths.empty());
  // The user's own processes are still served.
  EXPECT_EQ(SendRaw(EncodeHandOverRecord("/pics/d.png")), kHandOverTaken);
  EXPECT_EQ(fPaths, std::vector<std::string>{"/pics/d.png"});
}

}  // namespace
