/*
 * Exercises the streams and the growing byte array. The buffered reader and writer sit on top of
 * another stream, so small helper streams underneath count calls or run out of room to show when
 * data really moves. The reader keeps a window of the source and clamps its seeks, while the
 * writer passes on full buffers and leaves the remainder to Flush or its destructor. File streams
 * turn failures into exceptions and obey a cancel flag bound to the thread.
 */
#include "raster/core/PxStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

#include "raster/core/PxByteArray.h"
#include "raster/core/PxReadCancel.h"
#include "tests/support/TestSupport.h"

using namespace raster;

namespace {

// Byte i holds i modulo 256, so a byte that was read tells its own position.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t(0));
  return v;
}

// Counts the reads and seeks that reach it.
class CountingStream : public TPxMemStream {
 public:
  using TPxMemStream::TPxMemStream;
  int64_t Read(void* b, int64_t n) override {
    ++reads;
    return TPxMemStream::Read(b, n);
  }
  int64_t Seek(int64_t o, TSeekOrigin origin) override {
    // A seek by 0 from the current place only asks for the position and is not counted.
    if (!(o == 0 && origin == TSeekOrigin::soCurrent)) ++seeks;
    return TPxMemStream::Seek(o, origin);
  }
  int reads = 0, seeks = 0;
};

// Accepts at most `room` bytes, like a disk that fills up.
class FullDiskStream : public TPxMemoryStream {
 public:
  explicit FullDiskStream(int64_t room) : fRoom(room) {}
  // Takes what still fits and answers that shorter count, then 0 once the room is used up. It
  // never throws, so raising the error is left to the caller.
  int64_t Write(const void* b, int64_t n) override {
    int64_t take = std::min(n, fRoom);
    fRoom -= take;
    return take > 0 ? TPxMemoryStream::Write(b, take) : 0;
  }

 private:
  int64_t fRoom;
};

TEST(BufferedReadStream, ReadPastTheEndAnswersTheRestAndFlagsOverPosition) {
  auto data = Counting(100);
  TPxMemStream mem(data.data(), 100);
  TPxBufferedReadStream in(mem, 16, false);
  std::vector<uint8_t> out(200);
  EXPECT_EQ(in.Read(out.data(), 90), 90);
  EXPECT_FALSE(in.OverPosition());
  // Only bytes 90 to 99 are left, so the answer is 10 and the last one lands in out[9].
  EXPECT_EQ(in.Read(out.data(), 50), 10);
  EXPECT_TRUE(in.OverPosition());
  EXPECT_EQ(out[9], 99);
  in.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_FALSE(in.OverPosition());
  // Standing exactly at the end raises the flag even before a read is tried.
  in.Seek(100, TSeekOrigin::soBeginning);
  EXPECT_TRUE(in.OverPosition());
  EXPECT_EQ(in.Read(out.data(), 1), 0);
}

TEST(BufferedReadStream, SingleBytesAndLargeReadsCrossBufferBoundaries) {
  auto data = Counting(1000);
  TPxMemStream mem(data.data(), 1000);
  // With a buffer of 7, the 20 single bytes cross its edge twice, and the large read then has to
  // take what is still buffered before it goes on to the source.
  TPxBufferedReadStream in(mem, 7, false);
  std::vector<uint8_t> got;
  uint8_t b;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(in.Read(&b, 1), 1);
    got.push_back(b);
  }
  std::vector<uint8_t> rest(980);
  ASSERT_EQ(in.Read(rest.data(), 980), 980);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, data);
}

TEST(BufferedReadStream, RelativePositionsCountFromTheCreationPoint) {
  auto data = Counting(250);
  TPxMemStream mem(data.data(), 250);
  // The reader's position 0 becomes byte 100 of the source, so 150 bytes remain and position 10
  // reads the value 110.
  mem.SetPosition(100);
  TPxBufferedReadStream in(mem, 32, true);
  EXPECT_EQ(in.Position(), 0);
  EXPECT_EQ(in.Size(), 150);
  in.Seek(10, TSeekOrigin::soBeginning);
  uint8_t b = 0;
  in.Read(&b, 1);
  EXPECT_EQ(b, 110);
}

TEST(BufferedReadStream, SeekFromTheEndMovesBackWhicheverTheSign) {
  auto data = Counting(64);
  TPxMemStream mem(data.data(), 64);
  TPxBufferedReadStream in(mem, 8, false);
  // Only the size of the offset counts from the end, so 4 and -4 both give 64 - 4 = 60. Other
  // seeks are clamped to 0 and the size, and INT64_MAX must not overflow on the way.
  EXPECT_EQ(in.Seek(4, TSeekOrigin::soEnd), 60);
  EXPECT_EQ(in.Seek(-4, TSeekOrigin::soEnd), 60);
  EXPECT_EQ(in.Seek(-1000, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(in.Seek(INT64_MAX, TSeekOrigin::soCurrent), 64);
  EXPECT_TRUE(in.OverPosition());
}

TEST(BufferedReadStream, SeekInsideTheWindowLeavesTheUnderlyingStreamAlone) {
  auto data = Counting(100);
  CountingStream mem(data.data(), 100);
  TPxBufferedReadStream in(mem, 32, false);
  // The counts are taken after construction, which has already filled the window with bytes 0 to
  // 31. Positions 20 and 15 lie inside it; 50 does not and forces a read.
  const int reads = mem.reads, seeks = mem.seeks;
  in.Seek(20, TSeekOrigin::soBeginning);
  in.Seek(-5, TSeekOrigin::soCurrent);
  uint8_t b;
  in.Read(&b, 1);
  EXPECT_EQ(b, 15);
  EXPECT_EQ(mem.reads, reads);
  EXPECT_EQ(mem.seeks, seeks);
  in.Seek(50, TSeekOrigin::soBeginning);
  EXPECT_GT(mem.reads, reads);
}

TEST(BufferedStreams, WrongDirectionRaises) {
  TPxMemoryStream mem;
  TPxBufferedReadStream in(mem, 8, false);
  EXPECT_THROW(in.Write("x", 1), EPxStreamError);
  TPxBufferedWriteStream out(mem, 8);
  uint8_t b;
  EXPECT_THROW(out.Read(&b, 1), EPxStreamError);
}

TEST(BufferedWriteStream, FreedWithoutSeekStillWritesTheLastPartialBuffer) {
  TPxMemoryStream mem;
  {
    TPxBufferedWriteStream out(mem, 8);
    auto data = Counting(21);
    EXPECT_EQ(out.Write(data.data(), 21), 21);
    // Two full buffers of 8 have gone through; the last 5 bytes wait for the destructor.
    EXPECT_EQ(mem.Size(), 16);
  }
  EXPECT_EQ(mem.Bytes(), Counting(21));
}

TEST(BufferedWriteStream, RefusedWriteRaisesInsteadOfTruncatingSilently) {
  FullDiskStream disk(5);
  TPxBufferedWriteStream out(disk, 8);
  auto data = Counting(12);
  out.Write(data.data(), 7);
  // 7 + 5 bytes fill the buffer, and the disk takes only 5 of its 8 bytes.
  EXPECT_THROW(out.Write(data.data(), 5), EWriteError);  // the first full buffer does not fit
  out.Write(data.data(), 3);
  // The disk has no room left now. It is still full when the writer is destroyed, so the
  // destructor must not let an exception escape.
  EXPECT_THROW(out.Flush(), EWriteError);
}

TEST(FileStream, OpenModesAndErrors) {
  testsupport::ScratchDir dir;
  const std::string name = dir.File("a.bin");
  {
    TPxWideFileStream f(name, TPxWideFileStream::fmCreate);
    f.WriteBuffer("hello", 5);
  }
  {
    TPxWideFileStream f(name, TPxWideFileStream::fmOpenRead | TPxWideFileStream::fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 5);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(f.Seek(-2, TSeekOrigin::soEnd), 3);
  }
  // Two mode values refused for a file that exists, then a missing file and a directory.
  struct Case {
    std::string file;
    uint16_t mode;
  } refused[] = {{name, 3}, {name, 0x50}, {dir.File("missing"), 0}, {dir.Path().string(), 0}};
  for (const auto& c : refused) {
    try {
      TPxWideFileStream f(c.file, c.mode);
      ADD_FAILURE() << "opened " << c.file << " with mode " << c.mode;
    } catch (const EFOpenError& e) {
      // rfind with position 0 tests for a prefix; the rest of the message may vary.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"", 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(TPxWideFileStream(dir.File("no/such/dir"), TPxWideFileStream::fmCreate), EFCreateError);
  TPxWideFileStream f(name, TPxWideFileStream::fmCreate);
  EXPECT_EQ(f.Size(), 0) << "create truncates";
}

TEST(FileStream, AFullDeviceRaisesOnWrite) {
  // Linux lets this device be opened but refuses every write for lack of space, so the error has
  // to come from Write itself.
  TPxWideFileStream full("/dev/full", TPxWideFileStream::fmOpenWrite);
  EXPECT_THROW(full.Write("x", 1), EWriteError);
}

// A raised cancel flag of the thread fails its next read of a file; other threads, and
// the thread once the scope ended, read on.
TEST(FileStream, ReadsFailOnceTheThreadsCancelFlagIsRaised) {
  testsupport::ScratchDir dir;
  const std::string name = dir.File("sparse.bin");
  { TPxWideFileStream create(name, TPxWideFileStream::fmCreate); }
  // Gives the file a length of zeros without writing them.
  std::filesystem::resize_file(name, 1 << 20);
  TPxWideFileStream f(name, TPxWideFileStream::fmOpenRead);
  std::vector<uint8_t> buffer(64);
  std::atomic<bool> cancel{false};
  {
    // The scope keeps the address of the flag, so the flag has to outlive it.
    const TPxReadCancelScope scope(&cancel);
    EXPECT_EQ(f.Read(buffer.data(), 16), 16);
    cancel = true;
    std::thread other([&] {
      // The other thread opens its own stream and fills a separate part of the buffer; the join
      // below keeps the two from reading at once.
      TPxWideFileStream g(name, TPxWideFileStream::fmOpenRead);
      EXPECT_EQ(g.Read(buffer.data() + 32, 4), 4);
    });
    other.join();
    EXPECT_THROW(f.Read(buffer.data(), 16), EReadError);
  }
  // The flag is still raised; it no longer counts because the scope has ended.
  EXPECT_EQ(f.Read(buffer.data(), 16), 16);
}

TEST(MemStream, IsReadOnlyOverTheCallersBlock) {
  auto data = Counting(10);
  TPxMemStream mem(data.data(), 10);
  EXPECT_EQ(mem.Write("abc", 3), 0);
  // Write reports 0 bytes, and WriteBuffer turns such a short count into an exception.
  EXPECT_THROW(mem.WriteBuffer("abc", 3), EWriteError);
  // Unlike the buffered reader, this stream refuses a position before the start and takes the sign
  // of an offset from the end as it is.
  EXPECT_THROW(mem.Seek(-1, TSeekOrigin::soBeginning), EPxStreamError);
  EXPECT_EQ(mem.Seek(-3, TSeekOrigin::soEnd), 7);
  TPxMemoryStream copy;
  // A count of 0 copies the whole source from its beginning, although its position is at 7.
  EXPECT_EQ(copy.CopyFrom(mem, 0), 10);
  EXPECT_EQ(copy.Bytes(), data);
}

TEST(ByteArray, GrowsInStepsAndShrinkingKeepsTheFirstBytes) {
  TPxByteArray a(16);
  for (int i = 0; i < 100; ++i) a.AddByte(uint8_t(i));
  EXPECT_EQ(a.Size(), 100);
  EXPECT_GE(a.Reserved(), 100);
  a.SetSize(5);
  EXPECT_EQ(a.Size(), 5);
  // The reserve after shrinking is the size plus one step: 5 + 16 = 21. After Clear it is the step
  // alone.
  EXPECT_EQ(a.Reserved(), 21);
  EXPECT_EQ(std::vector<uint8_t>(a.Data(), a.Data() + 5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  a.Clear();
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.Reserved(), 16);
}

TEST(ByteArray, AppendFromStreamTakesOnlyWhatTheStreamHolds) {
  auto data = Counting(30);
  TPxMemStream mem(data.data(), 30);
  mem.SetPosition(20);
  TPxByteArray a(4);
  a.AddByte(0xAA);
  // The request is far larger than the 10 bytes left from position 20, and only those are appended
  // after the first byte.
  EXPECT_EQ(a.AppendFromStream(mem, int64_t(1) << 40), 10);
  EXPECT_EQ(a.Size(), 11);
  EXPECT_EQ(a.Data()[1], 20);
  EXPECT_EQ(a.AppendFromStream(mem, 5), 0);
}

}  // namespace
