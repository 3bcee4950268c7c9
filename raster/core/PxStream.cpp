// Streams over memory, files and buffers.
#include "raster/core/PxStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "raster/core/PxReadCancel.h"

namespace raster {
namespace {

constexpr const char* kSeekBeforeStart = "Stream seek before the beginning";
// Upper limit, 1 MiB, of the buffer CopyFrom allocates.
constexpr int64_t kCopyChunk = 1 << 20;
// A file read goes in pieces of at most this many bytes, the cancel flag checked before each.
constexpr int64_t kFileReadPiece = 1 << 24;

// Each thread has its own pointer, nullptr at first. A helper thread sees the flag of the thread
// that started it only if it opens its own scope with the pointer from PxWorkCancelFlag.
thread_local const std::atomic<bool>* tReadCancel = nullptr;

void ThrowIfReadCancelled() {
  if (PxWorkCancelled()) throw EReadError("Reading cancelled");
}

// Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
// passed: INT64_MAX + 1 stays INT64_MAX.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Target of a seek on a stream that knows its position and size.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  int64_t target = position;
  switch (origin) {
    case TSeekOrigin::soBeginning: target = offset; break;
    case TSeekOrigin::soCurrent: target = SaturatingAdd(position, offset); break;
    case TSeekOrigin::soEnd: target = SaturatingAdd(size, offset); break;
  }
  // A target beyond the end is allowed. The callers store or apply the result only after this
  // returns, so a refused seek leaves their position as it was.
  if (target < 0) throw EPxStreamError(kSeekBeforeStart);
  return target;
}

std::string FullPath(const std::string& fileName) {
  std::error_code ec;
  auto full = std::filesystem::absolute(std::filesystem::u8path(fileName), ec);
  return ec ? fileName : full.string();
}

}  // namespace

// ---- TPxStream -------------------------------------------------------------

int64_t TPxStream::Size() {
  // Found by moving to the end and back. A derived class whose Seek asks Size() for soEnd must
  // override Size, or the two would call each other without end.
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TPxStream::SetSize(int64_t) { throw EPxStreamError("Stream cannot change its size"); }

void TPxStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

// A count of 40 MiB is read as 16, 16 and 8 MiB. The vector grows before each piece is read, so
// when ReadBuffer throws, the vector keeps the length of the failed piece as well; callers must
// not take its size as the bytes read.
void PxReadStreamInto(TPxStream& stream, std::vector<uint8_t>& bytes, int64_t count) {
  if (count <= 0) return;
  const size_t start = bytes.size();
  // One allocation up front keeps the resize calls below from moving the bytes already read.
  bytes.reserve(start + size_t(count));
  for (int64_t done = 0; done < count;) {
    ThrowIfReadCancelled();
    const int64_t piece = std::min(count - done, kFileReadPiece);
    bytes.resize(start + size_t(done + piece));
    stream.ReadBuffer(bytes.data() + start + done, piece);
    done += piece;
  }
}

void TPxStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// An empty write succeeds without touching the stream. Exceptions derived from std::exception end
// here, so the caller learns of them through the result and the flag alone.
bool SafeStreamWrite(TPxStream& Stream, std::atomic<bool>* Aborting, const void* Buffer, int64_t Count) {
  if (Count <= 0) return true;
  bool written = false;
  try {
    written = Stream.Write(Buffer, Count) == Count;
  } catch (const std::exception&) {
    written = false;
  }
  if (!written && Aborting != nullptr) Aborting->store(true, std::memory_order_relaxed);
  return written;
}

// A copy of 2.5 MiB moves 1, 1 and 0.5 MiB. If source ends early, ReadBuffer raises, and the
// chunks written before that stay in this stream.
int64_t TPxStream::CopyFrom(TPxStream& source, int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> chunk(size_t(std::min(count, kCopyChunk)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kCopyChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

// ---- TPxMemStream ----------------------------------------------------------

TPxMemStream::TPxMemStream(const void* ptr, int64_t size)
    : fMemory(static_cast<const uint8_t*>(ptr)), fSize(ptr && size > 0 ? size : 0) {}

int64_t TPxMemStream::Read(void* buffer, int64_t count) {
  // Seek may leave the position beyond the end; this test keeps the difference on the next line
  // positive.
  if (count <= 0 || fPosition >= fSize) return 0;
  int64_t n = std::min(count, fSize - fPosition);
  std::memcpy(buffer, fMemory + fPosition, size_t(n));
  fPosition += n;
  return n;
}

int64_t TPxMemStream::Seek(int64_t offset, TSeekOrigin origin) {
  fPosition = SeekTarget(offset, origin, fPosition, fSize);
  return fPosition;
}

// ---- TPxMemoryStream -------------------------------------------------------

int64_t TPxMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || fPosition >= size) return 0;
  int64_t n = std::min(count, size - fPosition);
  std::memcpy(buffer, fData.data() + fPosition, size_t(n));
  fPosition += n;
  return n;
}

int64_t TPxMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = SaturatingAdd(fPosition, count);
  // A write beyond the end fills the gap with zeros: with 4 bytes held and position 10, writing 3
  // bytes gives 13, of which bytes 4 to 9 are zero. Growth may move the data, so pointers into
  // Bytes() do not survive it.
  if (end > Size()) fData.resize(size_t(end));
  std::memcpy(fData.data() + fPosition, buffer, size_t(count));
  fPosition = end;
  return count;
}

int64_t TPxMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  fPosition = SeekTarget(offset, origin, fPosition, Size());
  return fPosition;
}

void TPxMemoryStream::SetSize(int64_t newSize) {
  fData.resize(size_t(std::max<int64_t>(newSize, 0)));
  // A shrink pulls the position back to the new end; growing leaves it alone.
  fPosition = std::min(fPosition, Size());
}

// ---- TPxWideFileStream -----------------------------------------------------

TPxWideFileStream::TPxWideFileStream(const std::string& fileName, uint16_t mode) {
  // Compared as a whole before the bits are split: the low byte of fmCreate is 0, which would
  // otherwise pass for a plain read mode.
  if (mode == fmCreate) {
    fHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fHandle < 0)
      throw EFCreateError("Cannot create file \"" + FullPath(fileName) + "\". " + std::strerror(errno));
    return;
  }
  const int access = mode & 0x3;
  const int share = mode & 0xF0;
  int err = EINVAL;
  // Mode 0x0042 gives access 2 and share 0x40 and opens for both directions. Access 3 or a share
  // above 0x40 never reaches open and is reported as EINVAL.
  if (access != 3 && share <= 0x40) {
    const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    fHandle = ::open(fileName.c_str(), flags[access] | O_CLOEXEC);
    err = errno;
    struct stat st;
    // Opening a directory for reading can succeed, so the type is checked here and the handle
    // given back.
    if (fHandle >= 0 && (fstat(fHandle, &st) != 0 || S_ISDIR(st.st_mode))) {
      ::close(fHandle);
      fHandle = -1;
      err = EISDIR;
    }
  }
  if (fHandle < 0) throw EFOpenError("Cannot open file \"" + FullPath(fileName) + "\". " + std::strerror(err));
}

TPxWideFileStream::~TPxWideFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

void TPxWideFileStream::Close() {
  if (fHandle < 0) return;
  int rc = ::close(fHandle);
  // Cleared before the throw below, so the destructor does not close the same descriptor number
  // again.
  fHandle = -1;
  if (rc != 0 && errno != EINTR) throw EWriteError(std::string("Stream write error. ") + std::strerror(errno));
}

// Passing nullptr switches the checks off for the life of the scope, even inside an outer one. The
// flag must outlive the scope, because only its address is kept.
TPxReadCancelScope::TPxReadCancelScope(const std::atomic<bool>* Flag) : fPrevious(tReadCancel) { tReadCancel = Flag; }

TPxReadCancelScope::~TPxReadCancelScope() { tReadCancel = fPrevious; }

bool PxWorkCancelled() { return tReadCancel != nullptr && tReadCancel->load(std::memory_order_relaxed); }

const std::atomic<bool>* PxWorkCancelFlag() { return tReadCancel; }

// Loops until count bytes are in or the file ends, so a short answer means the end of the file. A
// read interrupted by a signal is tried again, after another look at the cancel flag.
int64_t TPxWideFileStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ThrowIfReadCancelled();
    ssize_t n = ::read(fHandle, out + done, size_t(std::min(count - done, kFileReadPiece)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(std::string("Stream read error. ") + std::strerror(errno));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The cancel flag is not consulted here. A result of 0 is turned into an error, since the loop
// would otherwise make no progress.
int64_t TPxWideFileStream::Write(const void* buffer, int64_t count) {
  auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fHandle, in + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(std::string("Stream write error. ") + std::strerror(errno));
    }
    if (n == 0) throw EWriteError("Stream write error. No space left on device");
    done += n;
  }
  return done;
}

int64_t TPxWideFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position = ::lseek(fHandle, 0, SEEK_CUR);
  // Only soEnd needs the size, so the other origins pass 0 and save the fstat call.
  int64_t target = SeekTarget(offset, origin, position, origin == TSeekOrigin::soEnd ? Size() : 0);
  int64_t r = ::lseek(fHandle, target, SEEK_SET);
  if (r < 0) throw EPxStreamError(std::string("Stream seek error. ") + std::strerror(errno));
  return r;
}

// Replaces the inherited seek to the end and back; the file offset does not move.
int64_t TPxWideFileStream::Size() {
  struct stat st;
  if (fstat(fHandle, &st) != 0) throw EReadError(std::string("Stream read error. ") + std::strerror(errno));
  return st.st_size;
}

void TPxWideFileStream::SetSize(int64_t newSize) {
  if (ftruncate(fHandle, std::max<int64_t>(newSize, 0)) != 0)
    throw EWriteError(std::string("Stream write error. ") + std::strerror(errno));
  // ftruncate leaves the file offset where it was, possibly beyond the new end.
  if (Position() > newSize) SetPosition(newSize);
}

// ---- TPxBufferedReadStream -------------------------------------------------

TPxBufferedReadStream::TPxBufferedReadStream(TPxStream& input, int32_t bufferSize, bool useRelativePosition)
    : fStream(input),
      fBufferSize(std::max<int32_t>(bufferSize, 1)),
      fMemory(new uint8_t[size_t(fBufferSize)]()),
      fPosition(input.Position()),
      fSize(input.Size()),
      fRelativePosition(useRelativePosition ? fPosition : 0) {
  // The first block is read during construction, so creating the object already moves the input
  // and can raise its read errors.
  Fill();
}

// Loads the block that starts at fPosition. Afterwards buffer index fPositionBuf again stands for
// stream position fPosition, the rule Read and Seek depend on. The input is positioned each time,
// so it may have been moved in between.
void TPxBufferedReadStream::Fill() {
  fStream.SetPosition(fPosition);
  fStream.Read(fMemory.get(), fBufferSize);
  fPositionBuf = 0;
}

int64_t TPxBufferedReadStream::Read(void* buffer, int64_t count) {
  fOverPosition = false;
  // With 2 bytes left, a request for 5 answers 2 and sets fOverPosition; a request for exactly 2
  // leaves it false.
  if (fSize - fPosition < count) {
    fOverPosition = true;
    count = fSize - fPosition;
  }
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (count == 1) {
    if (fPositionBuf == fBufferSize) Fill();
    *out = fMemory[size_t(fPositionBuf)];
    ++fPositionBuf;
    ++fPosition;
    return 1;
  }
  int64_t answer = 0;
  // With a buffer of 4096 bytes, index 4000 and count 5000, the passes copy 96, 4096 and 808
  // bytes. When the buffer is used up the first pass copies nothing and only refills it.
  for (;;) {
    int64_t c = std::min<int64_t>(count, fBufferSize - fPositionBuf);
    std::memcpy(out + answer, fMemory.get() + fPositionBuf, size_t(c));
    fPositionBuf += int32_t(c);
    fPosition += c;
    answer += c;
    if (c == count) break;
    count -= c;
    Fill();
  }
  return answer;
}

int64_t TPxBufferedReadStream::Write(const void*, int64_t) {
  throw EPxStreamError("TPxBufferedReadStream cannot write!");
}

void TPxBufferedReadStream::SetSize(int64_t) { throw EPxStreamError("TPxBufferedReadStream cannot write!"); }

int64_t TPxBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  fOverPosition = false;
  int64_t target = fPosition;
  switch (origin) {
    case TSeekOrigin::soBeginning: target = SaturatingAdd(fRelativePosition, offset); break;
    case TSeekOrigin::soCurrent: target = SaturatingAdd(fPosition, offset); break;
    // abs has no result for INT64_MIN, so that offset is replaced by the largest magnitude.
    case TSeekOrigin::soEnd: target = fSize - (offset == INT64_MIN ? INT64_MAX : std::abs(offset)); break;
  }
  if (target < 0) target = 0;
  // Targets past the end are pulled back to it instead of raising; landing exactly on the end sets
  // fOverPosition too.
  if (target >= fSize) {
    target = fSize;
    fOverPosition = true;
  }
  // With fPosition 5000 and index 904 the buffer of 4096 bytes covers 4096 to 8191, so a seek to
  // 6000 only moves the index to 1904. Targets outside that window cost a Fill.
  const int64_t windowStart = fPosition - fPositionBuf;
  if (target >= windowStart && target - windowStart < fBufferSize) {
    fPositionBuf = int32_t(target - windowStart);
    fPosition = target;
  } else {
    fPosition = target;
    Fill();
  }
  return fPosition - fRelativePosition;
}

// ---- TPxBufferedWriteStream ------------------------------------------------

TPxBufferedWriteStream::TPxBufferedWriteStream(TPxStream& output, int32_t bufferSize)
    : fStream(output), fMemory(new uint8_t[size_t(std::max<int32_t>(bufferSize, 1))]()),
      fBufferSize(std::max<int32_t>(bufferSize, 1)) {}

TPxBufferedWriteStream::~TPxBufferedWriteStream() {
  try {
    Flush();
  } catch (const EPxStreamError&) {
    // Reported to callers that flush explicitly; nothing to do here.
  }
}

void TPxBufferedWriteStream::Flush() {
  if (fBufferPos > 0) {
    int32_t n = fBufferPos;
    // Emptied before the write, so after a failure the same bytes are not sent again by a later
    // Flush or by the destructor.
    fBufferPos = 0;
    fStream.WriteBuffer(fMemory.get(), n);
  }
}

int64_t TPxBufferedWriteStream::Read(void*, int64_t) { throw EPxStreamError("TPxBufferedWriteStream cannot read!"); }

// Data passes through the buffer whatever its length: with 4000 of 4096 bytes in use, 200 bytes go
// in as 96, a flush, then 104. Flushing as soon as the buffer is full leaves room for at least one
// byte on every pass.
int64_t TPxBufferedWriteStream::Write(const void* buffer, int64_t count) {
  auto* in = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  while (left > 0) {
    int64_t c = std::min<int64_t>(left, fBufferSize - fBufferPos);
    std::memcpy(fMemory.get() + fBufferPos, in, size_t(c));
    fBufferPos += int32_t(c);
    in += c;
    left -= c;
    if (fBufferPos == fBufferSize) Flush();
  }
  return std::max<int64_t>(count, 0);
}

int64_t TPxBufferedWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The buffered bytes belong at the old position and must go out before the move. Position()
  // comes through here as well, so merely asking for it flushes.
  Flush();
  return fStream.Seek(offset, origin);
}

int64_t TPxBufferedWriteStream::Size() {
  // The buffered bytes have to count in the size, so this query can raise a write error.
  Flush();
  return fStream.Size();
}

void TPxBufferedWriteStream::SetSize(int64_t newSize) {
  Flush();
  fStream.SetSize(newSize);
}

}  // namespace raster
