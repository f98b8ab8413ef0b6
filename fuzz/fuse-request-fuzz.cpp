// fuse-request-fuzz.cpp: fuzzes the mounter's FUSE request loop and
// dispatch with request packets from the input, spoken over a packet
// socket in place of the kernel, to the mounter's local driver over a
// temporary folder (mounter/tests/local-mounter-fs.h).
//
// Input: packets, each a 16-bit length (little-endian) and that many bytes:
// the first byte is the opcode, the second picks the node (1 the root, 2
// and up the nodes lookups handed out, 255 one never handed out), the
// rest is the request's body, of any length. Each packet becomes one
// request: a 40-byte header (unique ids counting up, a range per input)
// and the body. An INIT
// of protocol 7.38 goes first so that the requests reach the dispatch.
// As the kernel does, requests name only file handles that OPEN or
// OPENDIR handed out and no release gave back (the input's value picks
// one); a request that needs a handle while none is held is not sent.
// Requests go one at a time: each waits for its answer (a lost one is a
// hang, which libFuzzer reports); then the socket is shut and the loop
// ends as at an unmount.
//
// Checks besides the sanitizers (violations trap):
//  - every reply is one packet of a 16-byte header whose length is the
//    packet's and whose error is 0 or minus an errno; it answers the
//    request that waits; FORGET, BATCH_FORGET and an INTERRUPT (of a
//    request no longer held) are never answered, nor is anything after
//    the last request (notifications, unique 0, are allowed);
//  - the folder beside the served one ("outside", reached only by a link
//    out of it) is unchanged; no descriptor stays open and no thread of
//    the volume outlives it.
#include <dirent.h>
#include <linux/fuse.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "mounter/tests/local-mounter-fs.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

struct CCanary {
  std::set<std::string> outside;
  std::string sSecret;
  struct stat st {};
  void Take() {
    outside = Listing(File("outside"));
    sSecret = Slurp(File("outside/secret.txt"));
    Check(lstat(File("outside/secret.txt").c_str(), &st) == 0);
  }
  bool operator==(const CCanary& o) const {
    return outside == o.outside && sSecret == o.sSecret && st.st_ino == o.st.st_ino &&
           st.st_mode == o.st.st_mode && st.st_uid == o.st.st_uid && st.st_size == o.st.st_size &&
           st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec;
  }
};

CCanary g_canary;

void RestoreServedFolder() {
  std::error_code ec;
  fs::remove_all(File("root"), ec);
  Check(mkdir(File("root").c_str(), 0755) == 0);
  Check(mkdir(File("root/sub").c_str(), 0755) == 0);
  WriteFile("root/a.txt", "alpha");
  WriteFile("root/sub/b.txt", "bravo");
  Check(symlink("../outside", File("root/out").c_str()) == 0);
}

void SetUpOnce() {
  char achTemplate[] = "/tmp/fuse-request-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  Check(mkdir(File("outside").c_str(), 0755) == 0);
  WriteFile("outside/secret.txt", "SECRET");
  RestoreServedFolder();
  g_canary.Take();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

// The handles OPEN and OPENDIR handed out and no RELEASE or RELEASEDIR
// gave back. The kernel only ever sends those back, so the handle in a
// request is one of them (picked by the input's value), and a request
// that needs one while none is held is not sent.
struct CHandles {
  std::vector<uint64_t> files, dirs;
};

// Puts a held handle into `sBody`; false: the request is not sent.
bool UseHandle(uint32_t nOpcode, std::string& sBody, CHandles& handles) {
  std::vector<uint64_t>* pList = nullptr;
  size_t iAt = 0;  // offset of the handle in the body
  switch (nOpcode) {
    case FUSE_READ:
    case FUSE_WRITE:
    case FUSE_FLUSH:
    case FUSE_FSYNC:
    case FUSE_RELEASE:
      pList = &handles.files;
      break;
    case FUSE_READDIR:
    case FUSE_RELEASEDIR:
      pList = &handles.dirs;
      break;
    case FUSE_GETATTR:
    case FUSE_SETATTR: {
      // Only with the flag that says the handle is there.
      const uint32_t nFlag = nOpcode == FUSE_GETATTR ? FUSE_GETATTR_FH : FATTR_FH;
      if (sBody.size() < 16) return true;
      uint32_t nFlags = 0;
      memcpy(&nFlags, sBody.data(), sizeof nFlags);
      if ((nFlags & nFlag) == 0) return true;
      if (handles.files.empty()) {
        nFlags &= ~nFlag;
        memcpy(&sBody[0], &nFlags, sizeof nFlags);
        return true;
      }
      pList = &handles.files;
      iAt = 8;
      break;
    }
    default:
      return true;
  }
  if (sBody.size() < iAt + 8) return true;  // too short to hold one: refused as such
  if (pList->empty()) return false;
  uint64_t nPick = 0;
  memcpy(&nPick, sBody.data() + iAt, sizeof nPick);
  const size_t iPick = static_cast<size_t>(nPick % pList->size());
  const uint64_t fh = (*pList)[iPick];
  memcpy(&sBody[iAt], &fh, sizeof fh);
  if (nOpcode == FUSE_RELEASE || nOpcode == FUSE_RELEASEDIR) pList->erase(pList->begin() + iPick);
  return true;
}

bool ExpectsReply(uint32_t nOpcode) {
  return nOpcode != FUSE_FORGET && nOpcode != FUSE_BATCH_FORGET && nOpcode != FUSE_INTERRUPT;
}

std::string Request(uint32_t nOpcode, uint64_t nUnique, uint64_t nNode, const std::string& sBody) {
  fuse_in_header h = {};
  h.len = static_cast<uint32_t>(sizeof h + sBody.size());
  h.opcode = nOpcode;
  h.unique = nUnique;
  h.nodeid = nNode;
  h.uid = getuid();
  h.gid = getgid();
  h.pid = static_cast<uint32_t>(getpid());
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + sBody;
}

// The next packet from the mounter; false at the end of the volume.
bool NextReply(int fd, std::vector<char>& buf, fuse_out_header& h, std::string& sPayload) {
  ssize_t n;
  do {
    n = recv(fd, buf.data(), buf.size(), MSG_TRUNC);
  } while (n < 0 && errno == EINTR);  // libFuzzer's timer signal
  if (n <= 0) return false;
  Check(static_cast<size_t>(n) <= buf.size());
  Check(static_cast<size_t>(n) >= sizeof h);
  memcpy(&h, buf.data(), sizeof h);
  Check(h.len == static_cast<size_t>(n));
  if (h.unique == 0) {
    Check(h.error > 0);  // a notification: its code
  } else {
    Check(h.error <= 0 && h.error > -4096);
  }
  sPayload.assign(buf.data() + sizeof h, static_cast<size_t>(n) - sizeof h);
  return true;
}

// Speaks the input's requests one at a time, each answered (or, for those
// that get no answer, not) before the next goes; then ends the volume.
void Converse(int fd, const uint8_t* pData, size_t nSize) {
  std::vector<char> buf(kMounterMaxWrite + 4096);
  CHandles handles;
  // Every input has unique ids of its own, so that an answer that reaches
  // another input's socket is told from an answer out of turn.
  static uint64_t s_nBase = 0;
  s_nBase += uint64_t{1} << 20;
  uint64_t nUnique = s_nBase;
  std::string sTranscript;  // what was said, shown when a check fails
  fuse_init_in init = {};
  init.major = 7;
  init.minor = 38;
  init.max_readahead = 131072;
  init.flags = FUSE_ASYNC_READ | FUSE_BIG_WRITES | FUSE_MAX_PAGES | FUSE_POSIX_ACL;
  std::string sInit(reinterpret_cast<const char*>(&init), sizeof init);
  uint32_t nOpcode = FUSE_INIT;
  uint64_t nNode = FUSE_ROOT_ID;
  std::string sBody = sInit;
  size_t i = 0;
  for (int nSent = 0; nSent < 64; ++nSent) {
    if (UseHandle(nOpcode, sBody, handles)) {
      const std::string sPacket = Request(nOpcode, ++nUnique, nNode, sBody);
      sTranscript += "> " + std::to_string(nUnique - s_nBase) + " opcode " +
                     std::to_string(nOpcode) + " node " + std::to_string(nNode) + ", " +
                     std::to_string(sBody.size()) + " bytes\n";
      ssize_t nSent;
      do {
        nSent = send(fd, sPacket.data(), sPacket.size(), MSG_NOSIGNAL);
      } while (nSent < 0 && errno == EINTR);
      if (nSent != static_cast<ssize_t>(sPacket.size())) break;  // the loop ended
      if (ExpectsReply(nOpcode)) {
        fuse_out_header h = {};
        std::string sPayload;
        bool bReply = false;
        while ((bReply = NextReply(fd, buf, h, sPayload)) && h.unique == 0) {
        }
        if (bReply)
          sTranscript += "< " + std::to_string(h.unique - s_nBase) + " error " +
                         std::to_string(h.error) + ", " + std::to_string(h.len) + " bytes\n";
        if (!bReply) break;  // the loop ended (INIT refused, DESTROY)
        if (h.unique != nUnique)
          fprintf(stderr, "%s", sTranscript.c_str());
        if (h.unique != nUnique)
          fprintf(stderr, "request %llu (opcode %u) answered as %llu, error %d\n",
                  static_cast<unsigned long long>(nUnique), nOpcode,
                  static_cast<unsigned long long>(h.unique), h.error);
        Check(h.unique == nUnique);  // one answer, to the request that waits
        if (h.error == 0 && sPayload.size() >= sizeof(fuse_open_out)) {
          fuse_open_out out = {};
          memcpy(&out, sPayload.data(), sizeof out);
          if (nOpcode == FUSE_OPEN) handles.files.push_back(out.fh);
          if (nOpcode == FUSE_OPENDIR) handles.dirs.push_back(out.fh);
        }
      }
    }
    // The next packet of the input.
    if (i + 2 > nSize) break;
    size_t nLen = pData[i] | (static_cast<size_t>(pData[i + 1]) << 8);
    i += 2;
    nLen = std::min(nLen, nSize - i);
    if (nLen < 2) break;
    nOpcode = pData[i];
    const uint8_t nPick = pData[i + 1];
    nNode = nPick == 255 ? 0xFFFFFFFFFFFFull : nPick;
    sBody.assign(reinterpret_cast<const char*>(pData + i + 2), nLen - 2);
    i += nLen;
  }
  shutdown(fd, SHUT_WR);
  // Nothing more is answered: every request had its answer.
  fuse_out_header h = {};
  std::string sPayload;
  while (NextReply(fd, buf, h, sPayload)) {
    if (h.unique != 0)
      fprintf(stderr, "%s", sTranscript.c_str());
    if (h.unique != 0)
      fprintf(stderr,
              "an answer after the last request (%llu): unique %llu, error %d, %u bytes\n",
              static_cast<unsigned long long>(nUnique), static_cast<unsigned long long>(h.unique),
              h.error, h.len);
    Check(h.unique == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize > 1 << 16) return 0;
  RestoreServedFolder();
  const int nFdsBefore = CountEntries("/proc/self/fd");
  const int nThreadsBefore = CountEntries("/proc/self/task");
  {
    int sv[2];
    Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0);
    // The largest reply (a READ of 1 MiB) goes as one packet.
    const int nRoom = 4 << 20;
    if (setsockopt(sv[1], SOL_SOCKET, SO_SNDBUFFORCE, &nRoom, sizeof nRoom) != 0)
      setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &nRoom, sizeof nRoom);
    zemo::test::CLocalMounterFs mounter(File("root"));
    std::thread loop([&] {
      TavTermErr err;
      CStr sErr;
      mounter.runOnDevice(sv[1], "fuzz", err, sErr);
    });
    Converse(sv[0], pData, nSize);
    loop.join();
    close(sv[0]);
  }
  Check(CountEntries("/proc/self/fd") == nFdsBefore);
  // A joined thread leaves /proc/self/task a moment after the join returns
  // (the kernel wakes the joiner before it lets the thread go): the count
  // is waited for, up to a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (CountEntries("/proc/self/task") != nThreadsBefore &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  Check(CountEntries("/proc/self/task") == nThreadsBefore);
  CCanary now;
  now.Take();
  Check(now == g_canary);
  return 0;
}
