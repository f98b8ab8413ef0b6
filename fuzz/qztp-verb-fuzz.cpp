// qztp-verb-fuzz.cpp: fuzzes one QZTP request, head and body as the bytes
// a client sends, through the HTTP server's request reader and the file-
// server session's dispatch and verbs.
//
// Set-up (once): a temporary folder holding "root" (the one target "docs"
// of the session's home file system), "outside" beside it with a secret
// file, a link "root/out" to "outside", and the local file system's
// profile folder. Each input: the served folder is put back as it was, a
// fresh session logged in as "alice" is connected to it, the input is
// written into one end of a socket pair and the request is read from the
// other, served as the file server's connection does and answered (up to
// eight requests on the connection, so that an open verb can be followed
// by the verbs on its descriptor); the session is then ended.
//
// Checks besides the sanitizers (violations trap):
//  - "outside" and the secret are unchanged (names, bytes, mode, owner,
//    modification time) and the temporary folder holds nothing new;
//  - no descriptor stays open once the session has ended (/proc/self/fd);
//  - what the server sent is well-formed HTTP, at most one reply per
//    request: interim 1xx responses, then a status line "HTTP/1.x NNN
//    reason", header lines "name: value" without bare CR or LF, a blank
//    line, and a body of the announced "Content-Length" (none for HEAD).
// With ZEMO_FUZZ_SHOW set, every reply is written to the error output.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "fuzz/fuzz-http-replies.h"
#include "backends/local/home-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-serv-account.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

CServedCanary g_canary;

void SetUpOnce() {
  char achTemplate[] = "/tmp/qztp-verb-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  g_bIsServer = true;
  TavTermErr err;
  CStr sErr;
  const std::string sProfile = File("profile");
  Check(QzLocalFileSysInit(CStr(sProfile.c_str()), nullptr, err, sErr));
  Check(mkdir(File("outside").c_str(), 0755) == 0);
  WriteFile("outside/secret.txt", "SECRET");
  RestoreServedFolder("root");
  g_canary.Take();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

// Serves one request as the file server's connection does. False: the
// connection ends (no request, a failure, or a close the request asked for).
// `bHead`: the request was a HEAD.
bool ServeOne(QzFileServerSession& session, vSocket& sock, bool& bHead) {
  TavHttpServerTxn txn;
  bool bEnd = false;
  TavTermErr err;
  CStr sErr;
  if (!txn.ReceiveRequest(sock, nullptr, bEnd, err, sErr) || bEnd) return false;
  bHead = txn.m_sMethodA.IsEqual("HEAD");
  QzGetNormalizeUrlVerb(txn);
  TavTermErr e;
  CStr s;
  if (!QzFileServerSession::RequestBodyAllowed(txn, e, s)) {
    txn.SetRespError(400, e, s);
    return txn.SendStoredResponse(sock, err, sErr) && !txn.m_bCloseAfterResponse;
  }
  if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
  session.m_nWorking++;
  const bool bReply = session.ServeQZTPrequest(txn, nullptr, nullptr, e, s);
  session.m_nWorking--;
  if (!bReply) txn.SetRespError(500, e, "no reply: " + s);
  return txn.SendStoredResponse(sock, err, sErr) && !txn.m_bCloseAfterResponse;
}

// The requests of one connection, at most `kMaxRequests`; which were HEAD.
constexpr int kMaxRequests = 8;
void Serve(QzFileServerSession& session, vSocket& sock, std::vector<bool>& heads) {
  for (int i = 0; i < kMaxRequests; ++i) {
    bool bHead = false;
    const bool bGoOn = ServeOne(session, sock, bHead);
    heads.push_back(bHead);
    if (!bGoOn) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize > 1 << 16) return 0;  // one socket buffer's worth
  RestoreServedFolder("root");
  const int nFdsBefore = CountEntries("/proc/self/fd");
  {
    QzServAccount account;
    account.UserID = "alice";
    account.ProtectSystem = false;  // the temporary folder may lie below /var
    QzFileServerSession session;
    auto* pFS = new HomeFileSys;
    QzHomeConnTarget target;
    target.FolderName = "docs";
    target.TargetUrl = CStr(("file://" + File("root")).c_str());
    pFS->AddTarget(target);
    session.m_pFS = pFS;
    session.m_pAccount = &account;
    TavTermErr err;
    CStr sErr;
    Check(pFS->ConnectFS(session.m_coords, nullptr, err, sErr));

    int fds[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    SendAllAndShutdown(fds[0], reinterpret_cast<const char*>(pData), nSize);
    std::string sReply;
    std::thread reader([&] { ReadToEnd(fds[0], sReply); });
    std::vector<bool> heads;
    {
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      vSocket sock;
      sock.AttachToSocket(fds[1], reinterpret_cast<sockaddr*>(&peer), 5, 5);
      Serve(session, sock, heads);
      sock.DisconnectOnly(true);
    }
    reader.join();
    if (std::getenv("ZEMO_FUZZ_SHOW") != nullptr) fprintf(stderr, "%s\n---\n", sReply.c_str());
    CheckReplies(sReply, heads);
  }
  Check(CountEntries("/proc/self/fd") == nFdsBefore);
  CServedCanary now;
  now.Take();
  Check(now == g_canary);
  return 0;
}
