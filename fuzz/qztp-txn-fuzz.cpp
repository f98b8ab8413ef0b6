// qztp-txn-fuzz.cpp: fuzzes one QZTP request, head and body as the bytes a
// client sends, through the file server's whole transaction entry
// (QzProcessOneQztpTxn): the identity from the head, the login step, the
// body, the session registry, the sequence check, the session's home file
// system and the verbs.
//
// Set-up (once): a temporary folder holding the server's profile folder,
// "alice" (the home folder of the server user "alice"), "outside" beside it
// with a secret file, and a link "alice/out" to "outside". The server asks
// for no login (its setting), so a request naming the user "alice" is
// served as hers without a Digest exchange.
// Each input: alice's folder is put back as it was; on one connection (a
// socket pair) a fixed "Connect" of session "fz" (sequence number 1) makes
// the session and its root, then the input is read as the next request and
// served as the router does (normalised, then the transaction entry). The
// registry's sessions are then removed, which ends the session.
//
// Checks besides the sanitizers (violations trap):
//  - "outside" and the secret are unchanged (names, bytes, mode, owner,
//    modification time) and the temporary folder holds nothing new;
//  - no descriptor stays open once the session has ended (/proc/self/fd);
//  - what the server sent is well-formed HTTP, one reply for the Connect
//    and at most one for the input: interim 1xx responses, then a status
//    line "HTTP/1.x NNN reason", header lines "name: value" without bare CR
//    or LF, a blank line, and a body of the announced "Content-Length"
//    (none for HEAD); the Connect is answered 200.
// With ZEMO_FUZZ_SHOW set, every reply is written to the error output.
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
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "fuzz/fuzz-http-replies.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-session-upkeep.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

CServedCanary g_canary;

void SetUpOnce() {
  char achTemplate[] = "/tmp/qztp-txn-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  g_bIsServer = true;
  TavTermErr err;
  CStr sErr;
  const CStr sProfile(File("profile").c_str());
  Check(g_server.InitFolders(sProfile, err, sErr));
  Check(QzLocalFileSysInit(sProfile, nullptr, err, sErr));
  Check(mkdir(File("outside").c_str(), 0755) == 0);
  WriteFile("outside/secret.txt", "SECRET");
  RestoreServedFolder("alice");
  QzServAccount account;
  account.UserID = "alice";
  account.ComputerId = "server1";
  account.HomeFolder = CStr(File("alice").c_str());
  account.ProtectSystem = false;  // the temporary folder may lie below /var
  account.SetPwd("alice-pw");
  Check(g_server.AddUser(account, sErr));
  {
    QzCritSecLock lock(g_server.Lock(), "qztp-txn-fuzz");
    g_server.Settings.m_bRequestAuthentication = false;
    g_server.Settings.m_bGlobalDiscovery = false;
  }
  g_canary.Take();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

// The request that makes the session before each input.
const char kConnect[] =
    "POST /Connect HTTP/1.1\r\nHost: 127.0.0.1\r\nuri: /\r\nuser: alice\r\n"
    "x-tav-session: fz\r\nx-tav-seqno: 1\r\nContent-Length: 0\r\n\r\n";

// Serves one request as the router does after its special routes. False:
// the connection ends. `bHead`: the request was a HEAD.
bool ServeOne(vSocket& sock, QzServAuthSession& auth, bool& bHead) {
  TavHttpServerTxn txn;
  bool bEnd = false;
  TavTermErr err;
  CStr sErr;
  if (!txn.ReceiveRequest(sock, nullptr, bEnd, err, sErr) || bEnd) return false;
  bHead = txn.m_sMethodA.IsEqual("HEAD");
  QzGetNormalizeUrlVerb(txn);
  CRefCountingPtr<QmDirectOrReceiverSession> spSession;
  return QzProcessOneQztpTxn(txn, sock, spSession, auth, nullptr, err, sErr) &&
         !txn.m_bCloseAfterResponse;
}

bool StartsWith200(const std::string& s) { return s.compare(0, 13, "HTTP/1.1 200 ") == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize > 1 << 16) return 0;  // one socket buffer's worth
  RestoreServedFolder("alice");
  const int nFdsBefore = CountEntries("/proc/self/fd");
  {
    int fds[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    std::string sIn(kConnect);
    sIn.append(reinterpret_cast<const char*>(pData), nSize);
    SendAllAndShutdown(fds[0], sIn.data(), sIn.size());
    std::string sReply;
    std::thread reader([&] { ReadToEnd(fds[0], sReply); });
    std::vector<bool> heads;
    {
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      vSocket sock;
      sock.AttachToSocket(fds[1], reinterpret_cast<sockaddr*>(&peer), 5, 5);
      QzServAuthSession auth;
      for (int i = 0; i < 2; ++i) {
        bool bHead = false;
        const bool bGoOn = ServeOne(sock, auth, bHead);
        heads.push_back(bHead);
        if (!bGoOn) break;
      }
      sock.DisconnectOnly(true);
    }
    reader.join();
    QzRemoveDirectServerSessions();
    if (std::getenv("ZEMO_FUZZ_SHOW") != nullptr) fprintf(stderr, "%s\n---\n", sReply.c_str());
    Check(StartsWith200(sReply));
    CheckReplies(sReply, heads);
  }
  Check(CountEntries("/proc/self/fd") == nFdsBefore);
  CServedCanary now;
  now.Take();
  Check(now == g_canary);
  return 0;
}
