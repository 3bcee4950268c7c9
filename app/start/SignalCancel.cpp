// The self-pipe: the signal handler ends the decoders at work in children and writes one
// byte, both async-signal safe; the notifier reads the byte on the main thread.
#include "app/start/SignalCancel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "platform/IsolatedRun.h"

namespace app {
namespace {

int gPipe[2] = {-1, -1};
struct sigaction gOldInt {
}, gOldTerm{};

extern "C" void OnCancelSignal(int) {
  const int saved = errno;
  // A decoder at work in a child ends at once, whichever thread waits for it (even the one
  // that reads the pipe): the cancel never waits for it.
  platform::CancelIsolatedChildren();
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TSignalCancel::TSignalCancel(std::function<void()> action, QObject* parent)
    : QObject(parent), fAction(std::move(action)) {
  if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  fNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(fNotifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (fAction) fAction();
  });
  struct sigaction handler {};
  sigemptyset(&handler.sa_mask);
  handler.sa_handler = OnCancelSignal;
  handler.sa_flags = SA_RESTART;
  sigaction(SIGINT, &handler, &gOldInt);
  sigaction(SIGTERM, &handler, &gOldTerm);
}

TSignalCancel::~TSignalCancel() {
  if (!fNotifier) return;
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
  delete fNotifier;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

}  // namespace app
