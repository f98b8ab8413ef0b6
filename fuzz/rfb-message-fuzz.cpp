// rfb-message-fuzz.cpp: fuzzes the RFB session core with arbitrary server
// messages. A fixed server handshake (version 3.8, security None, a 64 by
// 48 true-colour desktop named "fuzz") comes first, then the input as the
// server's messages, over a socket pair whose far end drains what the
// viewer sends. The protocol driver must end (it returns only on failure:
// here at the end of the input at the latest) with an error text and
// never draw outside its frame buffer (the sanitizers watch); its threads
// stop cleanly.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "rfb/rfb-viewer-core.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

std::vector<uint8_t> Handshake() {
  std::vector<uint8_t> b = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1, 0, 0, 0,
                            0, 0, 64, 0, 48, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0,
                            0, 0, 0, 4, 'f', 'u', 'z', 'z'};
  return b;
}

class CQuiet : public CoreEventsAdapter {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  std::vector<uint8_t> script = Handshake();
  script.insert(script.end(), data, data + size);
  std::thread server([fd = fds[1], &script] {
    size_t at = 0;
    while (at < script.size()) {
      const ssize_t n = send(fd, script.data() + at, script.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  });
  {
    CQuiet listener;
    RemoteViewerCore core;
    core.connectDescriptor(fds[0]);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    core.start(&listener, true, err, sErr);
    const bool ok = core.runProtocol(err, sErr);
    Check(!ok && !sErr.IsEmpty());
    core.stop();
    core.waitTermination();
  }
  server.join();
  return 0;
}
