// The hand-over between instances over a per-user local socket named after the instance
// mutex: the sender's side, and the listening side that the mutex holder keeps.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace app {

// The socket of a mutex name: beside the mutex's lock file, in the user's private runtime
// folder; empty when there is no such folder.
std::string InstanceSocketPath(std::string_view mutexName);

// The user id of the process at the other end of a connected local socket; -1 when unknown.
int64_t LocalPeerUid(int socketDescriptor);

// Sends a record to the instance listening on the socket; its reply, 0 when nobody listens,
// the listener is not a process of the user ownerUid, sending fails or no reply comes within
// kHandOverReplyMs.
int32_t SendCopyDataToInstance(const std::vector<uint8_t>& record, const std::string& socketPath,
                               uid_t ownerUid = ::getuid());
// The path made absolute against the current folder, wrapped in a record and sent.
int32_t SendStringToInstance(const std::string& path, const std::string& socketPath);

// The receiving side: answers every complete record with the handler's reply; a record
// with a bad header or data, or one not complete within kHandOverReplyMs, is answered 0
// and dropped, and so is every connection from a process of another user than ownerUid.
// Main thread.
class TInstanceServer : public QObject {
 public:
  using THandler = std::function<int32_t(const std::string& path)>;
  explicit TInstanceServer(THandler handler, QObject* parent = nullptr, uid_t ownerUid = ::getuid());
  ~TInstanceServer() override;

  // Removes a socket left by an instance that ended without closing it, then listens. False
  // without a socket path.
  bool Listen(const std::string& socketPath);

 private:
  void Accept();
  void ReadFrom(QLocalSocket* socket);
  void Reply(QLocalSocket* socket, int32_t reply);

  THandler fHandler;
  uid_t fOwnerUid;
  std::unique_ptr<QLocalServer> fServer;
};

}  // namespace app
