// The one stream interface every codec reads and writes through, and the
// streams built on it: memory (read-only over a caller's block, or growable),
// files by UTF-8 name, and read-ahead / write-behind buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace raster {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Stream failures; every message is fixed English text.
class EPxStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFCreateError : public EPxStreamError {
 public:
  using EPxStreamError::EPxStreamError;
};
class EFOpenError : public EPxStreamError {
 public:
  using EPxStreamError::EPxStreamError;
};
class EReadError : public EPxStreamError {
 public:
  using EPxStreamError::EPxStreamError;
};
class EWriteError : public EPxStreamError {
 public:
  using EPxStreamError::EPxStreamError;
};
class EInOutError : public EPxStreamError {
 public:
  explicit EInOutError(const std::string& message, int errorCode = 0)
      : EPxStreamError(message), fErrorCode(errorCode) {}
  int ErrorCode() const { return fErrorCode; }

 private:
  int fErrorCode;
};

// Read reports the end of data by a short count; Write answers the bytes it
// took. Seek from soEnd moves to Size() + offset. The *Buffer helpers raise
// when the full count cannot be moved.
class TPxStream {
 public:
  virtual ~TPxStream() = default;
  TPxStream() = default;
  TPxStream(const TPxStream&) = delete;
  TPxStream& operator=(const TPxStream&) = delete;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteBuffer(std::span<const uint8_t> bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
  // Copies count bytes from source's current position (count <= 0: the rest
  // of source from its beginning); answers the bytes copied.
  int64_t CopyFrom(TPxStream& source, int64_t count);
};

// The one write every encoder goes through: writes Count bytes of Buffer at the
// stream's position. When the stream takes fewer bytes, or raises while writing,
// it sets *Aborting (when given) and answers false; a set flag is never cleared.
bool SafeStreamWrite(TPxStream& Stream, std::atomic<bool>* Aborting, const void* Buffer, int64_t Count);

// Read-only stream over a caller's memory block, which stays the caller's.
// Write answers 0, SetSize does nothing.
class TPxMemStream : public TPxStream {
 public:
  TPxMemStream(const void* ptr, int64_t size);
  explicit TPxMemStream(std::span<const uint8_t> bytes) : TPxMemStream(bytes.data(), int64_t(bytes.size())) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }
  void SetSize(int64_t) override {}
  const uint8_t* Memory() const { return fMemory; }

 private:
  const uint8_t* fMemory;
  int64_t fSize;
  int64_t fPosition = 0;
};

// Growable read-write stream in memory. Bytes beyond those written read as zero.
class TPxMemoryStream : public TPxStream {
 public:
  TPxMemoryStream() = default;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(fData.size()); }
  void SetSize(int64_t newSize) override;
  std::vector<uint8_t>& Bytes() { return fData; }
  const std::vector<uint8_t>& Bytes() const { return fData; }

 private:
  std::vector<uint8_t> fData;
  int64_t fPosition = 0;
};

// File stream opened by a UTF-8 name. Mode fmCreate creates (or truncates)
// for reading and writing; other modes open an existing file, the low two bits
// choosing read (0), write (1) or both (2). Sharing bits 4-7 are validated
// ($00..$40) but have no meaning here.
class TPxWideFileStream : public TPxStream {
 public:
  static constexpr uint16_t fmCreate = 0xFF00;
  static constexpr uint16_t fmOpenRead = 0x0000;
  static constexpr uint16_t fmOpenWrite = 0x0001;
  static constexpr uint16_t fmOpenReadWrite = 0x0002;
  static constexpr uint16_t fmShareExclusive = 0x0010;
  static constexpr uint16_t fmShareDenyWrite = 0x0020;
  static constexpr uint16_t fmShareDenyRead = 0x0030;
  static constexpr uint16_t fmShareDenyNone = 0x0040;

  TPxWideFileStream(const std::string& fileName, uint16_t mode);
  ~TPxWideFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;
  // Closes the file, raising EWriteError when the system reports a failure.
  void Close();
  int Handle() const { return fHandle; }

 protected:
  explicit TPxWideFileStream(int handle) : fHandle(handle) {}
  int fHandle = -1;
};

// Read-ahead buffer over another stream (not owned). With useRelativePosition
// positions and the size count from the underlying position at creation.
class TPxBufferedReadStream : public TPxStream {
 public:
  TPxBufferedReadStream(TPxStream& input, int32_t bufferSize, bool useRelativePosition);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override;
  // soEnd moves back from the end by the offset's magnitude, whichever its sign.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize - fRelativePosition; }
  void SetSize(int64_t) override;
  bool OverPosition() const { return fOverPosition; }

 private:
  void Fill();

  TPxStream& fStream;
  int32_t fBufferSize;
  std::unique_ptr<uint8_t[]> fMemory;
  int64_t fPosition;
  int32_t fPositionBuf = 0;
  int64_t fSize;
  int64_t fRelativePosition;
  bool fOverPosition = false;
};

// Write-behind buffer over another stream (not owned). Every write that the
// underlying stream refuses raises EWriteError. Call Flush before judging the
// output complete: the destructor also flushes but cannot report a failure.
class TPxBufferedWriteStream : public TPxStream {
 public:
  TPxBufferedWriteStream(TPxStream& output, int32_t bufferSize);
  ~TPxBufferedWriteStream() override;
  int64_t Read(void*, int64_t) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;
  void Flush();

 private:
  TPxStream& fStream;
  std::unique_ptr<uint8_t[]> fMemory;
  int32_t fBufferSize;
  int32_t fBufferPos = 0;
};

}  // namespace raster
