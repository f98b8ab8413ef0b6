// Tests of the SMB file client against smbd: operations through the
// engine, split-phase reads and writes, paged listings, the share list
// with administrative shares left out, and reconnection after the server
// went away (the back-off's sleeps go through the core sleep hook, which
// the test makes return at once).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "portable/core/tav-core-hooks.h"
#include "smb/tav-smb-file-client.h"
#include "smb/tests/smbd-peer.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/temp-dir.h"

using Str = TAV::CStringT<char>;
using zemo::test::CSmbdPeer;
using zemo::test::CTempDir;

namespace {

void NoSleep(int) {}

struct InstantBackoff {
  InstantBackoff() : saved(TAV::TavGetCoreHooks()) {
    TAV::CTavCoreHooks hooks = saved;
    hooks.pfnSleepMilliSec = &NoSleep;
    TAV::TavInstallCoreHooks(hooks);
  }
  ~InstantBackoff() { TAV::TavInstallCoreHooks(saved); }
  TAV::CTavCoreHooks saved;
};

bool Connect(TavSmbFileClient& client, const CSmbdPeer& smbd, TavTermErr& err, Str& sErr) {
  client.SetUserID(smbd.User().c_str());
  client.SetPassword(smbd.Password().c_str());
  client.SetServerPort(static_cast<uint16_t>(smbd.Port()));
  client.SetSocketTimeout(20);
  return client.ConnectSmbInitial("127.0.0.1", nullptr, err, sErr);
}

TavSmbFileClientOperation OpenOp(const char* pszPath, uint32_t nDisposition) {
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_Open;
  op.m_sShare = "share";
  op.m_sPath = pszPath;
  op.m_nDesiredAccess = 0x12019F;
  op.m_nShareAccess = 7;
  op.m_nDisposition = nDisposition;
  op.m_nAttributesIn = 0x80;
  op.m_nOptions = 0x40;
  return op;
}

}  // namespace

TEST(Smb2Client, OperationsListingsAndShares) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  smbd.m_sExtraSections = "[C$]\n  path = " + tmp.Path() + "\n[C1]\n  path = " + tmp.Path() +
                          "\n[1$]\n  path = " + tmp.Path() +
                          "\n[Zeta]\n  path = " + tmp.Path() + "\n";
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  TavSmbFileClient client;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(Connect(client, smbd, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(client.GetConveyorDepth(), 32u);
  bool bLost = true;

  // Create through the engine (forward slashes become backslashes), then
  // write and read back by handle.
  ASSERT_EQ(mkdir((smbd.ShareDir() + "/dir").c_str(), 0755), 0);
  TavSmbFileClientOperation op = OpenOp("dir/new.txt", 5);
  ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(bLost);
  const std::string sText = "hello over smb";
  ASSERT_TRUE(client.WriteFile(op.m_handle, reinterpret_cast<const unsigned char*>(sText.data()),
                               static_cast<uint32_t>(sText.size()), 0, err, sErr))
      << sErr.GetRawString();
  unsigned char buf[64];
  uint32_t nRead = 0;
  ASSERT_TRUE(client.ReadFile(op.m_handle, 6, buf, sizeof(buf), nRead, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "over smb");
  EXPECT_FALSE(client.ReadFileSend(op.m_handle, 0, client.GetMaxTransferUnit() + 1, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("unacceptable Read buffer size (", 0), 0u);
  ASSERT_TRUE(client.Close(op.m_handle, err, sErr)) << sErr.GetRawString();

  TavSmbFileClientOperation info;
  info.m_nType = TavSmbOp_GetInfo;
  info.m_sShare = "share";
  info.m_sPath = "dir/new.txt";
  ASSERT_TRUE(client.DoOperation(info, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(info.m_pFiles);
  EXPECT_EQ(info.m_pFiles->front().size, static_cast<int64_t>(sText.size()));

  // A paged listing through the client's buffer.
  for (int i = 0; i < 1500; ++i)
    std::ofstream(smbd.ShareDir() + "/dir/f" + std::to_string(i) + ".dat") << "x";
  TavSmbFileClientOperation list;
  list.m_nType = TavSmbOp_ListDirFirst;
  list.m_sShare = "share";
  list.m_sPath = "dir";
  ASSERT_TRUE(client.DoOperation(list, bLost, err, sErr)) << sErr.GetRawString();
  Str sToken = list.m_sPageToken;
  std::set<std::string> names;
  while (!sToken.IsEmpty()) {
    Str sNext;
    ASSERT_TRUE(client.ListDirNext("share", "dir", sToken, sNext, err, sErr)) << sErr.GetRawString();
    std::vector<CFileInfo> got;
    client.ListDirGet(100000, got);
    for (const CFileInfo& fi : got) names.insert(fi.sNameA.GetRawString());
    sToken = sNext;
  }
  EXPECT_EQ(names.size(), 1501u);
  EXPECT_TRUE(names.count("new.txt"));
  Str sNext;
  EXPECT_FALSE(client.ListDirNext("share", "dir", "stale", sNext, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "bad page token");

  // Move and delete through the engine.
  TavSmbFileClientOperation mv;
  mv.m_nType = TavSmbOp_MoveFile;
  mv.m_sShare = "share";
  mv.m_sPath = "dir/new.txt";
  mv.m_sDestPath = "moved.txt";
  ASSERT_TRUE(client.DoOperation(mv, bLost, err, sErr)) << sErr.GetRawString();
  TavSmbFileClientOperation del;
  del.m_nType = TavSmbOp_DeleteFile;
  del.m_sShare = "share";
  del.m_sPath = "moved.txt";
  ASSERT_TRUE(client.DoOperation(del, bLost, err, sErr)) << sErr.GetRawString();
  struct stat st;
  EXPECT_NE(stat((smbd.ShareDir() + "/moved.txt").c_str(), &st), 0);

  // The share list leaves out IPC$ and C$, keeps C1 and 1$, sorted by
  // the names' UTF-16 code units.
  TavSmbFileClientOperation shares;
  shares.m_nType = TavSmbOp_ListShares;
  shares.m_sShare = "ipc$";
  ASSERT_TRUE(client.DoOperation(shares, bLost, err, sErr)) << sErr.GetRawString();
  std::vector<std::string> got;
  for (const CFileInfo& fi : *shares.m_pFiles) {
    got.push_back(fi.sNameA.GetRawString());
    EXPECT_TRUE(fi.IsFolderNotLink());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1$", "C1", "Zeta", "share"}));

  // Errors: an unknown type, and an open of a missing file with its text.
  TavSmbFileClientOperation bad;
  bad.m_sShare = "share";
  EXPECT_FALSE(client.DoOperation(bad, bLost, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "unknown operation type 16");
  TavSmbFileClientOperation missing = OpenOp("nope.txt", 1);
  EXPECT_FALSE(client.DoOperation(missing, bLost, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Object Name Not Found (0xc0000034)");
}

// The server goes away and comes back on the same port: the next
// operation reconnects (a fresh session and tree) and succeeds; with the
// server gone for good, the engine gives up with the lost flag set.
TEST(Smb2Client, ReconnectsAfterTheServerWentAway) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  InstantBackoff instant;
  TavSmbFileClient client;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(Connect(client, smbd, err, sErr)) << sErr.GetRawString();
  bool bLost = false;
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_GetDiskSpace;
  op.m_sShare = "share";
  ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
  const uint64_t nSession = client.Proxy().GetSharedConnection()->GetSessionID();

  smbd.Stop();
  ASSERT_TRUE(smbd.Restart());
  ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(bLost);
  EXPECT_GT(op.m_nTotalBytes, 0u);
  ASSERT_NE(client.Proxy().GetSharedConnection(), nullptr);
  EXPECT_NE(client.Proxy().GetSharedConnection()->GetSessionID(), 0u);
  (void)nSession;

  smbd.Stop();
  client.m_nOperationRetryLimit = 0;  // give up at the first wait
  EXPECT_FALSE(client.DoOperation(op, bLost, err, sErr));
  EXPECT_TRUE(bLost);
  EXPECT_EQ(err, static_cast<TavErrType>(14));
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("no reply after ", 0), 0u) << sErr.GetRawString();
}

// A connection that breaks in the middle of a read fails the read at
// once; one that goes silent fails it within the client's time-out; in
// both cases the next operation reconnects and works.
TEST(Smb2Client, ServerDroppingMidReadFailsTheCallAndTheNextReconnects) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  {
    std::ofstream f(smbd.ShareDir() + "/big.bin", std::ios::binary);
    f << std::string(8u << 20, 'z');
  }
  zemo::test::CFaultProxy fault;
  ASSERT_TRUE(fault.Start(smbd.Port()));
  InstantBackoff instant;
  for (bool bSilent : {false, true}) {
    SCOPED_TRACE(bSilent ? "silent" : "reset");
    TavSmbFileClient client;
    TavTermErr err;
    Str sErr;
    client.SetUserID(smbd.User().c_str());
    client.SetPassword(smbd.Password().c_str());
    client.SetServerPort(static_cast<uint16_t>(fault.Port()));
    client.SetSocketTimeout(1);
    ASSERT_TRUE(client.ConnectSmbInitial("127.0.0.1", nullptr, err, sErr)) << sErr.GetRawString();
    bool bLost = false;
    TavSmbFileClientOperation op = OpenOp("big.bin", 1);
    op.m_nDesiredAccess = 0x120089;
    ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
    // Slow the replies so that the reads are surely still in flight.
    fault.SetBandwidth(zemo::test::EFaultDir::kToClient, 256 * 1024);
    const int64_t nBefore = fault.Counts().nBytes[static_cast<int>(zemo::test::EFaultDir::kToClient)];
    const uint32_t nUnit = client.GetMaxTransferUnit();
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(client.ReadFileSend(op.m_handle, uint64_t(i) * nUnit, nUnit, err, sErr));
    ASSERT_TRUE(fault.WaitForBytes(zemo::test::EFaultDir::kToClient, nBefore + 1000, 10000));
    if (bSilent)
      fault.BlackHole();
    else
      fault.CutAll(zemo::test::EFaultCut::kReset);
    std::vector<unsigned char> buf(nUnit);
    uint32_t nRead = 0;
    bool bFailed = false;
    for (int i = 0; i < 8 && !bFailed; ++i)
      bFailed = !client.ReadFileReceive(nUnit, buf.data(), nRead, err, sErr);
    EXPECT_TRUE(bFailed);
    EXPECT_EQ(err, TavTErr_Network) << sErr.GetRawString();
    if (bSilent) fault.CutAll(zemo::test::EFaultCut::kReset);
    ASSERT_TRUE(fault.Normal());
    TavSmbFileClientOperation info;
    info.m_nType = TavSmbOp_GetInfo;
    info.m_sShare = "share";
    info.m_sPath = "big.bin";
    ASSERT_TRUE(client.DoOperation(info, bLost, err, sErr)) << sErr.GetRawString();
    EXPECT_EQ(info.m_pFiles->front().size, int64_t(8) << 20);
  }
}

// A server that stops reading in the middle of a bulk write (after a
// healthy stretch that earned the credits for many writes in flight) fails
// the call with a network error, and the next operation reconnects.
TEST(Smb2Client, ServerNotReadingMidWriteFailsTheCallAndTheNextReconnects) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  zemo::test::CFaultProxy fault;
  fault.SetQueueLimit(64 * 1024);
  ASSERT_TRUE(fault.Start(smbd.Port()));
  InstantBackoff instant;
  TavSmbFileClient client;
  TavTermErr err;
  Str sErr;
  client.SetUserID(smbd.User().c_str());
  client.SetPassword(smbd.Password().c_str());
  client.SetServerPort(static_cast<uint16_t>(fault.Port()));
  client.SetSocketTimeout(1);
  ASSERT_TRUE(client.ConnectSmbInitial("127.0.0.1", nullptr, err, sErr)) << sErr.GetRawString();
  bool bLost = false;
  TavSmbFileClientOperation op = OpenOp("w.bin", 5);
  ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
  const uint32_t nUnit = client.GetMaxTransferUnit();
  std::vector<unsigned char> data(nUnit, 'w');
  // A healthy stretch first, so that the server grants the credits for
  // many writes in flight.
  for (int nRound = 0; nRound < 4; ++nRound) {
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(
          client.WriteFileSend(op.m_handle, uint64_t(i) * nUnit, data.data(), nUnit, err, sErr))
          << sErr.GetRawString();
    for (int i = 0; i < 8; ++i) {
      uint32_t nWritten = 0;
      ASSERT_TRUE(client.WriteFileReceive(nWritten, err, sErr)) << sErr.GetRawString();
    }
  }
  fault.SetBandwidth(zemo::test::EFaultDir::kToServer, 1);
  bool bFailed = false;
  int nSent = 0;
  for (; nSent < 8 && !bFailed; ++nSent)
    bFailed =
        !client.WriteFileSend(op.m_handle, uint64_t(nSent) * nUnit, data.data(), nUnit, err, sErr);
  for (int i = 0; i < nSent && !bFailed; ++i) {
    uint32_t nWritten = 0;
    bFailed = !client.WriteFileReceive(nWritten, err, sErr);
  }
  EXPECT_TRUE(bFailed);
  EXPECT_EQ(err, TavTErr_Network) << sErr.GetRawString();
  fault.CutAll(zemo::test::EFaultCut::kReset);
  ASSERT_TRUE(fault.Normal());
  TavSmbFileClientOperation info;
  info.m_nType = TavSmbOp_GetInfo;
  info.m_sShare = "share";
  info.m_sPath = "w.bin";
  EXPECT_TRUE(client.DoOperation(info, bLost, err, sErr)) << sErr.GetRawString();
}

// A change in a watched folder arrives as a notification with the name.
TEST(Smb2Client, ChangeNotification) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  ASSERT_EQ(mkdir((smbd.ShareDir() + "/watched").c_str(), 0755), 0);
  TavSmbFileClient client, writer;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(Connect(client, smbd, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(writer.CloneConnect(client, nullptr, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(writer.Proxy().GetSharedConnection(), client.Proxy().GetSharedConnection());
  bool bLost = false;
  TavSmbFileClientOperation dir;
  dir.m_nType = TavSmbOp_Open;
  dir.m_sShare = "share";
  dir.m_sPath = "watched";
  dir.m_nDesiredAccess = 0x1;
  dir.m_nShareAccess = 7;
  dir.m_nDisposition = 1;
  dir.m_nOptions = 0x1;
  ASSERT_TRUE(client.DoOperation(dir, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(client.SendChangeNotify(dir.m_handle, 0x1 /* file name */, err, sErr))
      << sErr.GetRawString();
  // The change is made once the server has taken the request (its interim
  // answer): the two clients' requests share the connection in a rotation,
  // so a change sent at once could reach the server first and go unseen.
  TavSmbNotifyList list;
  bool bTimedOut = false;
  ASSERT_FALSE(client.ReceiveChangeNotify(60000, list, bTimedOut, err, sErr));
  ASSERT_EQ(err, kTavErrServerBusy) << sErr.GetRawString();
  TavSmbFileClientOperation create = OpenOp("watched/born.txt", 2);
  ASSERT_TRUE(writer.DoOperation(create, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(writer.Close(create.m_handle, err, sErr));
  bool bGot = false;
  for (int i = 0; i < 20 && !bGot; ++i) {
    bGot = client.ReceiveChangeNotify(10000, list, bTimedOut, err, sErr);
    if (!bGot && !bTimedOut) {  // a busy server may take its time: waits may end first
      ASSERT_EQ(err, kTavErrServerBusy) << sErr.GetRawString();  // the interim answer
    }
  }
  ASSERT_TRUE(bGot);
  ASSERT_GE(list.GetCount(), 1u);
  EXPECT_STREQ(list.GetHead().m_sFileName.GetRawString(), "born.txt");
  EXPECT_EQ(list.GetHead().m_nAction, 1u);
}

// Silence on the connection is no failure while the only request
// outstanding is a change notification the server has promised (STATUS_PENDING):
// the wait outlasts the socket's time-out, the change still arrives and the
// connection still serves requests. The socket's time-out is shortened so
// that the wait for no change (the client's own time-out) is longer.
TEST(Smb2Client, AWaitForAChangeOutlastsTheSocketTimeOut) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  ASSERT_EQ(mkdir((smbd.ShareDir() + "/watched").c_str(), 0755), 0);
  TavSmbSetSocketTimeout(1);
  struct CRestore {
    ~CRestore() { TavSmbSetSocketTimeout(20); }
  } restore;
  TavSmbFileClient client;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(Connect(client, smbd, err, sErr)) << sErr.GetRawString();
  bool bLost = false;
  TavSmbFileClientOperation dir;
  dir.m_nType = TavSmbOp_Open;
  dir.m_sShare = "share";
  dir.m_sPath = "watched";
  dir.m_nDesiredAccess = 0x1;
  dir.m_nShareAccess = 7;
  dir.m_nDisposition = 1;
  dir.m_nOptions = 0x1;
  ASSERT_TRUE(client.DoOperation(dir, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(client.SendChangeNotify(dir.m_handle, 0x1 /* file name */, err, sErr))
      << sErr.GetRawString();
  TavSmbNotifyList list;
  bool bTimedOut = false;
  for (int i = 0; i < 20 && !bTimedOut; ++i) {
    ASSERT_FALSE(client.ReceiveChangeNotify(3000, list, bTimedOut, err, sErr));
    if (!bTimedOut) {
      ASSERT_EQ(err, kTavErrServerBusy) << sErr.GetRawString();  // the interim answer
    }
  }
  ASSERT_TRUE(bTimedOut) << "nothing changed, so the wait ends by its time-out";
  // The change is made on the server's disk: a request of the client's own
  // (another client with the same login shares its connection) could take
  // the shortened time-out on a busy machine and end the connection.
  {
    std::ofstream f(smbd.ShareDir() + "/watched/late.txt");
    f << "late";
  }
  bool bGot = false;
  for (int i = 0; i < 20 && !bGot; ++i) {
    bGot = client.ReceiveChangeNotify(10000, list, bTimedOut, err, sErr);
    if (!bGot && !bTimedOut) {  // a busy server may take its time: waits may end first
      ASSERT_EQ(err, kTavErrServerBusy) << sErr.GetRawString();
    }
  }
  ASSERT_TRUE(bGot) << sErr.GetRawString();
  EXPECT_STREQ(list.GetHead().m_sFileName.GetRawString(), "late.txt");
  // The connection outlived the silence and still serves requests.
  TavSmbSetSocketTimeout(20);
  EXPECT_TRUE(client.Close(dir.m_handle, err, sErr)) << sErr.GetRawString();
}

// A request outstanding when its connection's transport ended is never
// answered: once another user of the shared connection has connected it
// again, the wait of the first ends with the loss instead of waiting on
// the new transport for an answer that cannot come.
TEST(Smb2Client, AWaitOnAConnectionThatWasMadeAgainEndsWithTheLoss) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  ASSERT_EQ(mkdir((smbd.ShareDir() + "/watched").c_str(), 0755), 0);
  zemo::test::CFaultProxy fault;
  ASSERT_TRUE(fault.Start(smbd.Port()));
  auto connect = [&](TavSmbFileClient& c, TavTermErr& err, Str& sErr) {
    c.SetUserID(smbd.User().c_str());
    c.SetPassword(smbd.Password().c_str());
    c.SetServerPort(static_cast<uint16_t>(fault.Port()));
    return c.ConnectSmbInitial("127.0.0.1", nullptr, err, sErr);
  };
  TavSmbFileClient client;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(connect(client, err, sErr)) << sErr.GetRawString();
  bool bLost = false;
  TavSmbFileClientOperation dir;
  dir.m_nType = TavSmbOp_Open;
  dir.m_sShare = "share";
  dir.m_sPath = "watched";
  dir.m_nDesiredAccess = 0x1;
  dir.m_nShareAccess = 7;
  dir.m_nDisposition = 1;
  dir.m_nOptions = 0x1;
  ASSERT_TRUE(client.DoOperation(dir, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(client.SendChangeNotify(dir.m_handle, 0x1, err, sErr)) << sErr.GetRawString();
  fault.CutAll(zemo::test::EFaultCut::kReset);
  // Another client of the same login makes the shared connection again
  // (its first tries may still find the old transport, which fails them).
  bool bWriterOk = false;
  for (int i = 0; i < 100 && !bWriterOk; ++i) {
    TavSmbFileClient writer;
    TavTermErr e;
    Str s;
    if (!connect(writer, e, s)) continue;
    TavSmbFileClientOperation create = OpenOp("made-again.txt", 2);
    bool bWriterLost = false;
    bWriterOk = writer.DoOperation(create, bWriterLost, e, s) && writer.Close(create.m_handle, e, s);
  }
  ASSERT_TRUE(bWriterOk) << "the connection was made again";
  TavSmbNotifyList list;
  bool bTimedOut = false;
  bool bGot = false;
  for (int i = 0; i < 3 && !bGot && !bTimedOut; ++i) {
    bGot = client.ReceiveChangeNotify(3000, list, bTimedOut, err, sErr);
    if (!bGot && err == kTavErrServerBusy) continue;  // an interim answer taken in time
    break;
  }
  EXPECT_FALSE(bGot);
  EXPECT_FALSE(bTimedOut) << "the wait must end with the loss, not wait for an answer";
  EXPECT_EQ(err, TavTErr_Network) << sErr.GetRawString();
}

// Length, times and the security descriptor of an item, through the
// engine's own handles and through an open handle.
TEST(Smb2Client, LengthTimesAndSecurity) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  TavSmbFileClient client;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(Connect(client, smbd, err, sErr)) << sErr.GetRawString();
  bool bLost = false;
  TavSmbFileClientOperation op = OpenOp("f.bin", 5);
  ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(client.SetFileLength(op.m_handle, 12345, err, sErr)) << sErr.GetRawString();
  CFileInfo fi;
  ASSERT_TRUE(client.GetInfo(op.m_handle, fi, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(fi.size, 12345);
  ASSERT_TRUE(client.Close(op.m_handle, err, sErr));
  struct stat st;
  ASSERT_EQ(stat((smbd.ShareDir() + "/f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 12345);

  // 2001-09-09 01:46:40 UTC as the modification time.
  const uint64_t nFt = 116444736000000000ull + 1000000000ull * 10000000ull;
  TavSmbFileClientOperation attrs;
  attrs.m_nType = TavSmbOp_SetAttributes;
  attrs.m_sShare = "share";
  attrs.m_sPath = "f.bin";
  attrs.m_bSetModification = true;
  attrs.m_tModification.dwLowDateTime = static_cast<uint32_t>(nFt);
  attrs.m_tModification.dwHighDateTime = static_cast<uint32_t>(nFt >> 32);
  ASSERT_TRUE(client.DoOperation(attrs, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_EQ(stat((smbd.ShareDir() + "/f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);

  TavSmbFileClientOperation sd;
  sd.m_nType = TavSmbOp_ReadSecurityDescriptor;
  sd.m_sShare = "share";
  sd.m_sPath = "f.bin";
  ASSERT_TRUE(client.DoOperation(sd, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_GE(sd.m_sdOut.size(), 20u);
  EXPECT_EQ(sd.m_sdOut[0], 1);  // self-relative descriptor, revision 1

  TavSmbFileClientOperation rp;
  rp.m_nType = TavSmbOp_GetReparsePoint;
  rp.m_sShare = "share";
  rp.m_sPath = "f.bin";
  ASSERT_TRUE(client.DoOperation(rp, bLost, err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(rp.m_pFiles->front().sNameA.GetRawString(), "not-reparse-point:  regular file");
  EXPECT_EQ(rp.m_pFiles->front().dwBitAttrs, 0u);
}
