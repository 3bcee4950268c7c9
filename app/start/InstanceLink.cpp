// QLocalSocket and QLocalServer carry the record and the 32-bit little-endian reply; both
// ends check that the other is a process of the same user (SO_PEERCRED).
#include "app/start/InstanceLink.h"

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <filesystem>

#include "app/start/HandOver.h"
#include "platform/NamedMutex.h"

namespace app {
namespace {

// Per connection: the bytes received so far, and whether it was answered.
constexpr const char* kBytesProperty = "twBytes";
constexpr const char* kAnsweredProperty = "twAnswered";

// Needs at least four bytes and does not check; its caller passes exactly four. E0 07 00 00 gives
// 0x7E0, which is 2016, kHandOverTaken.
int32_t ReplyOf(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

QByteArray ReplyBytes(int32_t reply) {
  QByteArray bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = char(uint32_t(reply) >> (8 * i));
  return bytes;
}

}  // namespace

std::string InstanceSocketPath(std::string_view mutexName) {
  std::string path = platform::TNamedMutex::LockFileFor(mutexName);
  if (path.empty()) return path;
  const std::string suffix = ".mutex";
  // A lock file "x.mutex" gives "x.socket"; a name without that ending just gets ".socket" added.
  if (path.ends_with(suffix)) path.resize(path.size() - suffix.size());
  return path + ".socket";
}

int64_t LocalPeerUid(int socketDescriptor) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (socketDescriptor < 0 || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      size != sizeof peer)
    return -1;
  // Widened to 64 bits, so that no real user id can equal the -1 of a failed query.
  return int64_t(peer.uid);
}

int32_t SendCopyDataToInstance(const std::vector<uint8_t>& record, const std::string& socketPath, uid_t ownerUid) {
  if (socketPath.empty()) return kHandOverRefused;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(kHandOverReplyMs)) return kHandOverRefused;
  // A listener of another user learns nothing, not even the path.
  if (LocalPeerUid(int(socket.socketDescriptor())) != int64_t(ownerUid)) return kHandOverRefused;
  socket.write(reinterpret_cast<const char*>(record.data()), qint64(record.size()));
  if (!socket.waitForBytesWritten(kHandOverReplyMs)) return kHandOverRefused;
  QByteArray reply;
  QElapsedTimer clock;
  clock.start();
  // One clock covers the whole reply, however many pieces it comes in: after 1500 ms the next wait
  // lasts at most 500 ms. Connecting and writing have limits of their own before it.
  while (reply.size() < 4 && clock.elapsed() < kHandOverReplyMs) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(kHandOverReplyMs - clock.elapsed()))) break;
    reply += socket.read(4 - reply.size());
  }
  // A reply cut short counts as refused, so a partial number is never taken for an answer.
  return reply.size() == 4 ? ReplyOf(reply) : kHandOverRefused;
}

int32_t SendStringToInstance(const std::string& path, const std::string& socketPath) {
  std::error_code ec;
  // The receiver may have another current folder, so a relative path would mean another file
  // there. The normalising is textual only: "a/../b.jpg" in /home becomes "/home/b.jpg", whether
  // or not the file exists. If the current folder can't be found, the path goes out as given.
  const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  return SendCopyDataToInstance(EncodeHandOverRecord(ec ? path : absolute), socketPath);
}

TInstanceServer::TInstanceServer(THandler handler, QObject* parent, uid_t ownerUid)
    : QObject(parent), fHandler(std::move(handler)), fOwnerUid(ownerUid), fServer(std::make_unique<QLocalServer>()) {
  connect(fServer.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
}

TInstanceServer::~TInstanceServer() {
  if (fServer) fServer->close();
}

bool TInstanceServer::Listen(const std::string& socketPath) {
  if (socketPath.empty()) return false;
  const QString name = QString::fromStdString(socketPath);
  // A socket file left behind would make listen fail. The removal doesn't ask whether another
  // instance still listens, so this belongs to the mutex holder alone.
  QLocalServer::removeServer(name);
  // Must come before listen, which applies the option when it creates the socket.
  fServer->setSocketOptions(QLocalServer::UserAccessOption);
  return fServer->listen(name);
}

void TInstanceServer::Accept() {
  while (QLocalSocket* socket = fServer->nextPendingConnection()) {
    // Connected before the user check, so that a refused socket is deleted too once Reply
    // disconnects it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (LocalPeerUid(int(socket->socketDescriptor())) != int64_t(fOwnerUid)) {
      Reply(socket, kHandOverRefused);  // another user's process: nothing of it is read
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
    // A sender that never completes its record is answered 0 and dropped.
    QTimer::singleShot(kHandOverReplyMs, socket, [this, socket] { Reply(socket, kHandOverRefused); });
    // Bytes that came before readyRead was connected may raise no further signal, so they are read
    // at once.
    ReadFrom(socket);
  }
}

void TInstanceServer::ReadFrom(QLocalSocket* socket) {
  if (socket->property(kAnsweredProperty).toBool()) return;  // answered already
  QByteArray buffer = socket->property(kBytesProperty).toByteArray();
  // The buffer stops at 8 + 65536 bytes, the largest record an acceptable header can announce, so
  // a sender can't make it grow further.
  buffer += socket->read(qint64(kHandOverHeaderSize + kHandOverMaxBytes) - buffer.size());
  socket->setProperty(kBytesProperty, buffer);
  if (size_t(buffer.size()) < kHandOverHeaderSize) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.constData());
  const TCopyDataHeader header = DecodeHandOverHeader({bytes, size_t(buffer.size())});
  if (!AcceptableHandOverHeader(header)) return Reply(socket, kHandOverRefused);
  // "A.jpg" is five characters and a null, 12 bytes in UTF-16, so its record is complete at 20
  // bytes. Until then each readyRead adds to the stored bytes; anything beyond the total is
  // ignored.
  const size_t total = kHandOverHeaderSize + header.ByteCount;
  if (size_t(buffer.size()) < total) return;
  const auto path = DecodeHandOverPath({bytes + kHandOverHeaderSize, header.ByteCount});
  Reply(socket, path ? fHandler(*path) : kHandOverRefused);
}

void TInstanceServer::Reply(QLocalSocket* socket, int32_t reply) {
  // The first answer wins: the timer set in Accept also fires for a connection already answered
  // but not yet deleted, and must not write a second reply.
  if (socket->property(kAnsweredProperty).toBool()) return;
  socket->setProperty(kAnsweredProperty, true);
  socket->setProperty(kBytesProperty, QByteArray());
  socket->write(ReplyBytes(reply));
  socket->flush();
  // Closes only after the pending reply bytes are written; the disconnected signal then deletes
  // the socket.
  socket->disconnectFromServer();
}

}  // namespace app
