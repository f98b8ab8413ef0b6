// http-server-body-claim-test.cpp: how much of the server-wide body memory
// a request body claims: only for bytes that came (by length, chunked, to
// the close), and within the share of unauthenticated bodies unless the
// caller said the request is authenticated. Each case ends its client's
// sending early and reads the claim the failed (or ended) read left.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "portable/http/tav-http-server-txn.h"
#include "portable/http/tests/http-server-txn-pair.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerTxnPair;
using zemo::test::Std;

constexpr int64_t kMiB = 1024 * 1024;

// Writes `sBytes` to the pair's client end from a thread of its own, so
// that a body larger than the socket buffers can come while the server
// reads, then ends the client's sending when `bEnd`; a refused body makes
// the writes fail, which is no matter here.
std::thread WriteInThread(CServerTxnPair& pair, std::string sBytes, bool bEnd = false) {
  const int hClient = dup(pair.ClientFd());
  return std::thread([hClient, bEnd, sBytes = std::move(sBytes)] {
    size_t nDone = 0;
    while (nDone < sBytes.size()) {
      const ssize_t n = send(hClient, sBytes.data() + nDone, sBytes.size() - nDone, MSG_NOSIGNAL);
      if (n <= 0) break;
      nDone += static_cast<size_t>(n);
    }
    if (bEnd) shutdown(hClient, SHUT_WR);
    close(hClient);
  });
}

std::string PostHead(int64_t nLength) {
  return "POST /u HTTP/1.1\r\nContent-Length: " + std::to_string(nLength) + "\r\n\r\n";
}

// Restores the default bound whatever a test set.
class HttpServerBodyClaim : public ::testing::Test {
 protected:
  void TearDown() override { TavHttpSetServerBodyMemoryLimit(kTavSrvBodyMemoryDefault); }
};

// The fault: a body read into memory claimed 1 MiB (256 KiB for a body to
// the close) of the server-wide bound before any byte of it came, so
// connections that announced large bodies and sent nothing held the whole
// bound and every other POST got 503. The claim must follow the bytes.
TEST_F(HttpServerBodyClaim, AClaimFollowsTheBytesThatCame) {
  const struct {
    const char* pszLabel;
    const char* pszHead;
    int nSent;      // body bytes the client sends before it stops
    bool bEndsOk;   // the read ends well at the client's end (a body to the close)
  } cases[] = {
      {"by length, nothing sent", "POST /u HTTP/1.1\r\nContent-Length: 62914560\r\n\r\n", 0, false},
      {"by length, one byte", "POST /u HTTP/1.1\r\nContent-Length: 62914560\r\n\r\n", 1, false},
      {"by length, 100000 bytes", "POST /u HTTP/1.1\r\nContent-Length: 62914560\r\n\r\n", 100000,
       false},
      {"chunked, nothing sent",
       "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3c00000\r\n", 0, false},
      {"chunked, 100000 bytes",
       "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3c00000\r\n", 100000, false},
      {"to the close, nothing sent", "POST /u HTTP/1.0\r\n\r\n", 0, true},
      {"to the close, 100000 bytes", "POST /u HTTP/1.0\r\n\r\n", 100000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const int64_t nBefore = TavHttpServerBodyMemoryInUse();
    CServerTxnPair pair;
    std::thread writer =
        WriteInThread(pair, c.pszHead + std::string(static_cast<size_t>(c.nSent), 'b'), true);
    TavHttpServerTxn txn;
    txn.m_bBodyAuthenticated = true;  // the whole bound, not only the share
    bool bEof = false;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    EXPECT_EQ(txn.ReadBodyToMemory(pair.Server(), err, sErr), c.bEndsOk) << Std(sErr);
    writer.join();
    if (c.bEndsOk) {
      EXPECT_EQ(txn.m_sRecvBodyStrA.GetLength(), c.nSent);
    }
    const int64_t nClaimed = TavHttpServerBodyMemoryInUse() - nBefore;
    EXPECT_LE(nClaimed, 2 * static_cast<int64_t>(c.nSent));
  }
  EXPECT_EQ(TavHttpServerBodyMemoryInUse(), 0);
}

// Bodies not known to be authenticated hold at most an eighth of the
// bound; the caller's word that the request authenticated lets the same
// body use the rest. A body read with its head is always unauthenticated.
TEST_F(HttpServerBodyClaim, UnauthenticatedBodiesHoldOnlyTheirShare) {
  TavHttpSetServerBodyMemoryLimit(8 * kMiB);  // the share: 1 MiB
  const std::string sShare = std::to_string(kMiB);
  const struct {
    const char* pszLabel;
    int64_t nLength;
    bool bAuthenticated;
    bool bOk;
  } cases[] = {
      {"unauthenticated, within the share", kMiB - 4096, false, true},
      {"unauthenticated, past the share", 2 * kMiB, false, false},
      {"authenticated, past the share", 2 * kMiB, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    std::thread writer = WriteInThread(
        pair, PostHead(c.nLength) + std::string(static_cast<size_t>(c.nLength), 'b'), true);
    TavHttpServerTxn txn;
    bool bEof = false;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    txn.m_bBodyAuthenticated = c.bAuthenticated;
    const bool bOk = txn.ReadBodyToMemory(pair.Server(), err, sErr);
    pair.Server().DisconnectSilent();
    writer.join();
    ASSERT_EQ(bOk, c.bOk) << Std(sErr);
    if (c.bOk) {
      EXPECT_EQ(txn.m_sRecvBodyStrA.GetLength(), c.nLength);
    } else {
      EXPECT_EQ(err, static_cast<TavErrType>(11));
      EXPECT_EQ(Std(sErr), "unauthenticated request bodies in memory would pass the server's "
                           "share of " + sShare + " bytes for them");
      EXPECT_EQ(txn.m_nRecvRefuseStatus, 503);
    }
  }

  // 300000 bytes come with the head, before any login check: a share of
  // 256 KiB refuses them, though the bound has room.
  TavHttpSetServerBodyMemoryLimit(2 * kMiB);
  CServerTxnPair pair;
  std::thread writer = WriteInThread(pair, PostHead(300000) + std::string(300000, 'b'), true);
  TavHttpServerTxn txn;
  bool bEof = false;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr));
  pair.Server().DisconnectSilent();
  writer.join();
  EXPECT_EQ(txn.m_nRecvRefuseStatus, 503) << Std(sErr);
}

}  // namespace
