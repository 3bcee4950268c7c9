/*
 * Checks thread counts, screen scaling, power actions, checksums, decoder extensions and the
 * kernel version text. Where a helper depends on the machine, the calculation behind it is tested
 * with fixed numbers, and the live call only for its range or form. Power requests go to a
 * recorder that must be installed before the capabilities are loaded, so the machine is not put to
 * sleep by the test. Checksums are compared with published values and with zlib itself.
 */
#include "foundation/system/SystemUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <vector>

#include "foundation/product/ProductModule.h"
#include "platform/Power.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace foundation;

TEST(SystemUtils, ThreadCountsAreCappedBySetting) {
  EXPECT_EQ(ThreadCountFor(12, true), 8);
  EXPECT_EQ(ThreadCountFor(12, false), 12);
  // Without the setting the ceiling is 60 instead of 8, and zero processors still give one thread.
  EXPECT_EQ(ThreadCountFor(64, false), 60);
  EXPECT_EQ(ThreadCountFor(0, true), 1);
  EXPECT_GE(GetThreadCount(true), 1);
  EXPECT_LE(GetThreadCount(true), 8);
}

TEST(SystemUtils, ScalingForTheScreen) {
  // The base is 96 dpi: 100 * 144 / 96 = 150.
  EXPECT_EQ(ScaleForDpiAt(100, 144), 150);
  EXPECT_EQ(ScaleForDpiAt(0, 144), 0);
  // Zero and negative sizes come back unscaled, as does any size when the dpi is 0. A result too
  // large for 32 bits is held at the maximum: here the factor is 10.
  EXPECT_EQ(ScaleForDpiAt(-5, 144), -5);
  EXPECT_EQ(ScaleForDpiAt(1, 144), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(ScaleForDpiAt(100, 0), 100);
  EXPECT_EQ(ScaleForDpiAt(INT32_MAX, 960), INT32_MAX);
}

// Records what the power layer was asked to do.
class TRecordingPower final : public platform::IPowerActions {
 public:
  TRecordingPower(bool suspend, bool hibernate, std::vector<std::string>& calls)
      : fSuspend(suspend), fHibernate(hibernate), fCalls(calls) {}
  bool SuspendAllowed() override { return fSuspend; }
  bool HibernateAllowed() override { return fHibernate; }
  bool Suspend(bool hibernate) override {
    fCalls.push_back(hibernate ? "hibernate" : "suspend");
    return true;
  }
  bool Shutdown(int timeout, bool force, bool reboot) override {
    fCalls.push_back("shutdown " + std::to_string(timeout) + (force ? " force" : "") + (reboot ? " reboot" : ""));
    return true;
  }

 private:
  bool fSuspend, fHibernate;
  // A reference, because the test reads the list after the recorder has been handed over. The list
  // must outlive the recorder.
  std::vector<std::string>& fCalls;
};

TEST(SystemUtils, PowerActionsFollowTheCapabilities) {
  std::vector<std::string> calls;
  platform::SetPowerActions(std::make_unique<TRecordingPower>(true, false, calls));
  // Asks the recorder just installed, which allows suspend but not hibernation; SuspendSystem goes
  // by these answers.
  LoadPowerCapabilities();
  SuspendSystem(false);
  SuspendSystem(true);  // hibernation is not allowed: nothing happens
  EXPECT_TRUE(ShutdownSystem(60, false, false));
  // Takes the recorder out while the list it refers to still exists.
  platform::SetPowerActions(nullptr);
  EXPECT_EQ(calls, std::vector<std::string>({"suspend", "shutdown 60"}));
}

TEST(SystemUtils, PowerStatesAndTheShutdownCommand) {
  auto states = platform::ParsePowerStates("freeze mem disk\n");
  EXPECT_TRUE(states.Suspend);
  EXPECT_TRUE(states.Hibernate);
  // The word mem stands for suspend and disk for hibernation; freeze alone does not count as
  // suspend.
  EXPECT_FALSE(platform::ParsePowerStates("freeze").Suspend);
  EXPECT_EQ(platform::ShutdownCommand(60, false), std::vector<std::string>({"shutdown", "-P", "+1"}));
  // The command takes minutes, and seconds are rounded up so that it never comes early: 61 seconds
  // become +2. Zero becomes now.
  EXPECT_EQ(platform::ShutdownCommand(61, true), std::vector<std::string>({"shutdown", "-r", "+2"}));
  EXPECT_EQ(platform::ShutdownCommand(0, false), std::vector<std::string>({"shutdown", "-P", "now"}));
}

TEST(SystemUtils, Md5DigestsAreUpperCaseHex) {
  EXPECT_EQ(MD5HexOfText(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(MD5HexOfText("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
  testsupport::ScratchDir dir;
  // Same bytes as the text above, so the file digest must be equal to the text digest.
  std::ofstream(dir.File("fox.txt"), std::ios::binary) << "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(MD5HexOfFile(dir.File("fox.txt")), "9E107D9D372BB6826BD81D3542A419D6");
  EXPECT_EQ(MD5HexOfFile(dir.File("missing")), "");
  EXPECT_EQ(MD5HexOfFile(dir.Path().string()), "");  // a folder cannot be read
}

TEST(SystemUtils, FileCrc32IsTheZlibChecksumOverBlocks) {
  testsupport::ScratchDir dir;
  // Starts at 1 so that the 0 expected for an empty file must have been written by the call.
  uint32_t crc = 1;
  std::ofstream(dir.File("empty"));
  EXPECT_TRUE(FileCRC32(dir.File("empty"), crc));
  EXPECT_EQ(crc, 0u);
  std::ofstream(dir.File("check"), std::ios::binary) << "123456789";
  EXPECT_TRUE(FileCRC32(dir.File("check"), crc));
  // The well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(crc, 0xCBF43926u);
  // Longer than one block of 65521 bytes: the blocks chain into one checksum.
  std::vector<uint8_t> big(200000);
  // 200000 bytes make three full blocks and a last one of 3437 bytes, so a short final block is
  // covered too.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  testsupport::WriteFileBytes(dir.File("big"), big);
  uint32_t whole = 0;
  EXPECT_TRUE(FileCRC32(dir.File("big"), whole));
  // zlib's checksum in a single call is the measure for the one chained over blocks.
  EXPECT_EQ(whole, uint32_t(crc32(0, big.data(), uInt(big.size()))));
  EXPECT_FALSE(FileCRC32(dir.File("missing"), crc));
  // Only regular files are read: a FIFO would otherwise block the caller for good.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(FileCRC32(dir.File("fifo"), crc));
  EXPECT_EQ(MD5HexOfFile(dir.File("fifo")), "");
  EXPECT_FALSE(FileCRC32(dir.Path().string(), crc));
}

TEST(SystemUtils, OnlyImageDecodersContributeExtensions) {
  std::vector<platform::TPixbufFormat> formats = {
      {"image/png", " .png "}, {"video/x-mng", ".mng"}, {"IMAGE/jpeg,image/pjpeg", ".jpg,.jpeg"}, {"image/x-empty", ""}};
  // The type is compared without regard to case, and one image type in a list is enough. The video
  // format is left out, spaces are trimmed, and an empty extension adds no stray comma.
  EXPECT_EQ(DecoderExtensionsOf(formats), ".png,.jpg,.jpeg");
  std::string installed = GetWicDecoderExtensions();
  EXPECT_TRUE(installed.ends_with(".wdp,.hdp,.jxr")) << installed;  // HD Photo's built-in decoder
  // The built-in extensions with a comma before them are 15 characters. Only a longer list shows
  // that other decoders were found, and only then is .png expected.
  if (installed.size() > 15) {
    EXPECT_NE(installed.find(".png"), std::string::npos) << installed;
  }
}

TEST(SystemUtils, KernelVersionText) {
  std::string text = GetWindowsKernelVersionText();
  EXPECT_NE(text.find(" (Build "), std::string::npos) << text;
  // The call also leaves its text in the global KernelVersionText, so the two must agree.
  EXPECT_EQ(KernelVersionText, text);
}

}  // namespace
