// Tests of the SMB2/3 file service against a real smbd: tree connect,
// open, pipelined reads and writes checked by digest across dialects,
// signing and encryption, a folder of 10,000 entries, rename and delete,
// and errors reported with their NT status texts.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "smb/tav-smb2-fileservice.h"
#include "smb/tests/smbd-peer.h"
#include "testsupport/temp-dir.h"

using Str = TAV::CStringT<char>;
using zemo::test::CSmbdPeer;
using zemo::test::CTempDir;

namespace {

std::string Sha256(const unsigned char* p, size_t n) {
  unsigned char md[32];
  unsigned int nMd = 0;
  EVP_Digest(p, n, md, &nMd, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < nMd; ++i) {
    s += kHex[md[i] >> 4];
    s += kHex[md[i] & 15];
  }
  return s;
}

std::string FileSha256(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::vector<unsigned char> v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return Sha256(v.data(), v.size());
}

std::vector<unsigned char> RandomBytes(size_t n, unsigned nSeed) {
  std::vector<unsigned char> v(n);
  std::mt19937 rng(nSeed);
  for (size_t i = 0; i < n; i += 4) {
    uint32_t r = rng();
    for (size_t k = 0; k < 4 && i + k < n; ++k) v[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  return v;
}

// A proxy signed in to the peer, and the share "share" connected.
struct Session {
  TavSmbConnectionProxy proxy;
  TavSMB2FileService svc;
  uint32_t nTree = 0;
  TavTermErr err;
  Str sErr;

  bool Connect(const CSmbdPeer& smbd) {
    proxy.m_nPort = static_cast<uint16_t>(smbd.Port());
    proxy.m_sUserName = smbd.User().c_str();
    proxy.m_sPassword = smbd.Password().c_str();
    proxy.SetTimeout(20);
    return proxy.Connect("127.0.0.1", nullptr, err, sErr) &&
           svc.ConnectTree(proxy, "share", nTree, err, sErr);
  }

  // Creates or replaces a file with `data`, keeping up to 16 writes of the
  // largest transfer size in flight.
  bool Put(const Str& sPath, const std::vector<unsigned char>& data) {
    TavSmbFileDescriptor fd;
    CFileInfo fi;
    bool bDfs = false;
    if (!svc.Open(nTree, proxy, sPath, 0x12019F, 0x7, 5 /* overwrite if */, 0x80, 0x40, 65536, fd,
                  fi, bDfs, err, sErr))
      return false;
    const size_t nChunk = proxy.GetMaxTransferUnit();
    size_t nSent = 0, nDone = 0;
    int nOut = 0;
    while (nDone < data.size()) {
      while (nOut < 16 && nSent < data.size()) {
        uint32_t n = static_cast<uint32_t>(std::min(nChunk, data.size() - nSent));
        if (!svc.WriteFileSend(nTree, proxy, fd, nSent, data.data() + nSent, n, err, sErr))
          return false;
        nSent += n;
        ++nOut;
      }
      uint32_t nWritten = 0;
      if (!svc.WriteFileReceive(proxy, nWritten, err, sErr)) return false;
      nDone += nWritten;
      --nOut;
    }
    return svc.Close(nTree, proxy, fd, err, sErr);
  }

  // Reads a whole file with up to 16 reads in flight.
  bool Get(const Str& sPath, std::vector<unsigned char>& out) {
    TavSmbFileDescriptor fd;
    CFileInfo fi;
    bool bDfs = false;
    if (!svc.Open(nTree, proxy, sPath, 0x120089, 0x7, 1, 0, 0x40, 65536, fd, fi, bDfs, err, sErr))
      return false;
    out.assign(static_cast<size_t>(fi.size), 0);
    const size_t nChunk = proxy.GetMaxTransferUnit();
    size_t nSent = 0, nDone = 0;
    int nOut = 0;
    while (nDone < out.size()) {
      while (nOut < 16 && nSent < out.size()) {
        uint32_t n = static_cast<uint32_t>(std::min(nChunk, out.size() - nSent));
        if (!svc.ReadFileSend(nTree, proxy, fd, nSent, n, err, sErr)) return false;
        nSent += n;
        ++nOut;
      }
      uint32_t nRead = 0;
      if (!svc.ReadFileReceive(proxy, out.data() + nDone, static_cast<uint32_t>(out.size() - nDone),
                               nRead, err, sErr))
        return false;
      if (nRead == 0) break;
      nDone += nRead;
      --nOut;
    }
    return svc.Close(nTree, proxy, fd, err, sErr);
  }

  bool List(const Str& sFolder, std::vector<CFileInfo>& entries) {
    TavSmbFileDescriptor fd;
    Str sToken;
    bool bDfs = false;
    if (!svc.ListDirFirst(nTree, proxy, sFolder, fd, entries, sToken, bDfs, err, sErr)) return false;
    while (!sToken.IsEmpty()) {
      Str sNext;
      if (!svc.ListDirNext(nTree, proxy, sToken, fd, entries, sNext, err, sErr)) return false;
      sToken = sNext;
    }
    return fd.IsNil();
  }
};

struct Cell {
  const char* pszMax;
  const char* pszGlobal;
  int32_t nDialect;
  int32_t nSign;    // expected signing algorithm
  bool bEncrypted;  // messages go encrypted
  int32_t nCipher;
};

}  // namespace

// Every dialect plain, with signing required, and (from 3.0.2) with
// encryption required: a file written through the client reads back
// byte for byte, on the server's disk and through the client.
TEST(Smb2Files, EachDialectSigningAndEncryptionMoveFilesIntact) {
  const char* kSign = "server signing = mandatory\n";
  const char* kEnc = "server smb encrypt = required\n";
  const Cell cells[] = {
      {"SMB2_02", "", 0x0202, 0, false, 0},       {"SMB2_02", kSign, 0x0202, 1, false, 0},
      {"SMB2_10", "", 0x0210, 0, false, 0},       {"SMB2_10", kSign, 0x0210, 1, false, 0},
      {"SMB3_02", "", 0x0302, 0, false, 0},       {"SMB3_02", kSign, 0x0302, 2, false, 0},
      {"SMB3_02", kEnc, 0x0302, 0, true, 1},      {"SMB3_11", "", 0x0311, 2, false, 0},
      {"SMB3_11", kSign, 0x0311, 2, false, 0},    {"SMB3_11", kEnc, 0x0311, 2, true, 2},
  };
  const std::vector<unsigned char> data = RandomBytes(3 * 1024 * 1024 + 12345, 7);
  const std::string sDigest = Sha256(data.data(), data.size());
  for (const Cell& c : cells) {
    SCOPED_TRACE(std::string(c.pszMax) + " " + c.pszGlobal);
    CTempDir tmp;
    CSmbdPeer smbd(tmp.Path());
    smbd.m_sMaxProtocol = c.pszMax;
    smbd.m_sExtraGlobal = c.pszGlobal;
    std::string sWhy;
    if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
    Session s;
    ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
    TavSmbSharedConnection* pShared = s.proxy.GetSharedConnection();
    EXPECT_EQ(pShared->GetDialect(), c.nDialect);
    EXPECT_EQ(pShared->GetSignAlgorithm(), c.nSign);
    EXPECT_EQ(pShared->IsEncryptionActive(), c.bEncrypted);
    if (c.bEncrypted) {
      EXPECT_EQ(pShared->GetCipher(), c.nCipher);
      EXPECT_NE(strstr(s.proxy.GetServerInfo().GetRawString(), ", Encryption On AES128-"), nullptr)
          << s.proxy.GetServerInfo().GetRawString();
    }
    ASSERT_TRUE(s.Put("data.bin", data)) << s.sErr.GetRawString();
    EXPECT_EQ(FileSha256(smbd.ShareDir() + "/data.bin"), sDigest);
    std::vector<unsigned char> back;
    ASSERT_TRUE(s.Get("data.bin", back)) << s.sErr.GetRawString();
    EXPECT_EQ(Sha256(back.data(), back.size()), sDigest);
    ASSERT_TRUE(s.svc.KeepAlive(s.proxy, s.err, s.sErr)) << s.sErr.GetRawString();
    EXPECT_TRUE(s.svc.DisconnectTree(s.nTree, s.proxy, s.err, s.sErr)) << s.sErr.GetRawString();
  }
}

// 64 MiB written and read back over encrypted 3.1.1, checked by digest.
TEST(Smb2Files, SixtyFourMiBEncryptedByDigest) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  smbd.m_sExtraGlobal = "server smb encrypt = required\n";
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  ASSERT_TRUE(s.proxy.GetSharedConnection()->IsEncryptionActive());
  const std::vector<unsigned char> data = RandomBytes(64u << 20, 64);
  const std::string sDigest = Sha256(data.data(), data.size());
  ASSERT_TRUE(s.Put("big.bin", data)) << s.sErr.GetRawString();
  EXPECT_EQ(FileSha256(smbd.ShareDir() + "/big.bin"), sDigest);
  std::vector<unsigned char> back;
  ASSERT_TRUE(s.Get("big.bin", back)) << s.sErr.GetRawString();
  EXPECT_EQ(back.size(), data.size());
  EXPECT_EQ(Sha256(back.data(), back.size()), sDigest);
}

// A folder of 10,000 files lists every name once, across many pages,
// with sizes and kinds, and the listing closes its handle at the end.
TEST(Smb2Files, ListsTenThousandEntries) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  const std::string sDir = smbd.ShareDir() + "/many";
  ASSERT_EQ(mkdir(sDir.c_str(), 0755), 0);
  std::set<std::string> want;
  for (int i = 0; i < 10000; ++i) {
    std::string sName = "entry-" + std::to_string(i) + "-\xc3\xa9t\xc3\xa9.txt";
    std::ofstream(sDir + "/" + sName) << std::string(i % 7, 'x');
    want.insert(sName);
  }
  ASSERT_EQ(mkdir((sDir + "/sub").c_str(), 0755), 0);
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  std::vector<CFileInfo> entries;
  ASSERT_TRUE(s.List("many", entries)) << s.sErr.GetRawString();
  ASSERT_EQ(entries.size(), 10001u);
  std::set<std::string> got;
  for (const CFileInfo& fi : entries) {
    std::string sName(fi.sNameA.GetRawString());
    if (sName == "sub") {
      EXPECT_TRUE(fi.IsFolderNotLink());
      continue;
    }
    EXPECT_TRUE(fi.IsFileNotLink()) << sName;
    int i = std::stoi(sName.substr(6));
    EXPECT_EQ(fi.size, i % 7) << sName;
    EXPECT_GT(fi.tMod_s, 0u);
    got.insert(sName);
  }
  EXPECT_EQ(got, want);
}

// Folders are made, files renamed over existing names and deleted; a
// folder that is not empty is refused with the status text and no handle
// is left open (the folder can be deleted once emptied).
TEST(Smb2Files, RenameAndDelete) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  ASSERT_TRUE(s.svc.Open(s.nTree, s.proxy, "dir", 0x100081, 0x7, 2 /* create */, 0x10, 0x1, 65536,
                         fd, fi, bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_TRUE(fi.IsFolderNotLink());
  ASSERT_TRUE(s.svc.Close(s.nTree, s.proxy, fd, s.err, s.sErr));
  ASSERT_TRUE(s.Put("dir\\a.txt", {'a', 'b', 'c'})) << s.sErr.GetRawString();
  ASSERT_TRUE(s.Put("dir\\b.txt", {'x'})) << s.sErr.GetRawString();
  ASSERT_TRUE(s.svc.Move(s.nTree, s.proxy, false, "dir\\a.txt", "dir\\b.txt", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  std::ifstream f(smbd.ShareDir() + "/dir/b.txt");
  std::string sContent((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(sContent, "abc");
  struct stat st;
  EXPECT_NE(stat((smbd.ShareDir() + "/dir/a.txt").c_str(), &st), 0);
  ASSERT_TRUE(s.svc.Move(s.nTree, s.proxy, true, "dir", "moved", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_EQ(stat((smbd.ShareDir() + "/moved/b.txt").c_str(), &st), 0);

  EXPECT_FALSE(s.svc.Delete(s.nTree, s.proxy, true, "moved", bDfs, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "Directory Not Empty (0xc0000101)");
  EXPECT_EQ(s.err, static_cast<TavErrType>(21));
  ASSERT_TRUE(s.svc.Delete(s.nTree, s.proxy, false, "moved\\b.txt", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_NE(stat((smbd.ShareDir() + "/moved/b.txt").c_str(), &st), 0);
  ASSERT_TRUE(s.svc.Delete(s.nTree, s.proxy, true, "moved", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_NE(stat((smbd.ShareDir() + "/moved").c_str(), &st), 0);
}

// Failures carry the text and kind of their NT status; the connection
// stays usable after each.
TEST(Smb2Files, ErrorsAreNtStatusTexts) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  EXPECT_FALSE(s.svc.Open(s.nTree, s.proxy, "missing.txt", 0x120089, 0x7, 1, 0, 0x40, 65536, fd,
                          fi, bDfs, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "Object Name Not Found (0xc0000034)");
  EXPECT_EQ(s.err, static_cast<TavErrType>(17));
  EXPECT_FALSE(bDfs);
  EXPECT_TRUE(fd.IsNil());

  ASSERT_TRUE(s.Put("exists.txt", {'1'}));
  EXPECT_FALSE(s.svc.Open(s.nTree, s.proxy, "exists.txt", 0x120089, 0x7, 2 /* create */, 0, 0x40,
                          65536, fd, fi, bDfs, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "Object Name Collision (0xc0000035)");

  uint32_t nTree = 0;
  EXPECT_FALSE(s.svc.ConnectTree(s.proxy, "no-such-share", nTree, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "Bad Network Name (0xc00000cc)");

  // Reading past the end is a read of 0 bytes, not an error.
  ASSERT_TRUE(s.svc.Open(s.nTree, s.proxy, "exists.txt", 0x120089, 0x7, 1, 0, 0x40, 65536, fd, fi,
                         bDfs, s.err, s.sErr));
  ASSERT_TRUE(s.svc.ReadFileSend(s.nTree, s.proxy, fd, 100, 10, s.err, s.sErr));
  unsigned char buf[10];
  uint32_t nRead = 99;
  ASSERT_TRUE(s.svc.ReadFileReceive(s.proxy, buf, sizeof(buf), nRead, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_EQ(nRead, 0u);
  EXPECT_TRUE(s.svc.Close(s.nTree, s.proxy, fd, s.err, s.sErr));
  uint64_t nFree = 0, nTotal = 0;
  ASSERT_TRUE(s.svc.GetDiskSpaceInfo(s.nTree, s.proxy, nFree, nTotal, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_GT(nTotal, 0u);
  EXPECT_LE(nFree, nTotal);
}

// Proxies of one server and credentials share one connection; another
// password gives another; the last proxy to go takes the connection.
TEST(Smb2Files, ProxiesShareOneConnection) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session a, b;
  ASSERT_TRUE(a.Connect(smbd)) << a.sErr.GetRawString();
  ASSERT_TRUE(b.Connect(smbd)) << b.sErr.GetRawString();
  EXPECT_EQ(a.proxy.GetSharedConnection(), b.proxy.GetSharedConnection());
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 1u);
  // Both use the one session at once.
  ASSERT_TRUE(a.Put("a.bin", RandomBytes(200000, 1))) << a.sErr.GetRawString();
  ASSERT_TRUE(b.Put("b.bin", RandomBytes(300000, 2))) << b.sErr.GetRawString();
  {
    TavSmbConnectionProxy other;
    other.m_nPort = static_cast<uint16_t>(smbd.Port());
    other.m_sUserName = smbd.User().c_str();
    other.m_sPassword = "another";
    other.SetTimeout(20);
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(other.Connect("127.0.0.1", nullptr, err, sErr));
    EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 1u);
  }
  a.proxy.Disconnect();
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 1u);
  std::vector<unsigned char> back;
  ASSERT_TRUE(b.Get("a.bin", back)) << b.sErr.GetRawString();
  EXPECT_EQ(back.size(), 200000u);
  b.proxy.Disconnect();
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 0u);
}

// A path under a DFS link is refused with the not-covered status and the
// redirect flag. Samba answers a level-1 referral request with version-2
// entries, which this client (version 1 only) refuses by name; the
// version-1 reading itself is tested on recorded replies.
TEST(Smb2Files, DfsLinkIsReportedAndItsReferralRead) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  smbd.m_sExtraGlobal = "host msdfs = yes\n";
  smbd.m_sExtraShare = "msdfs root = yes\n";
  const std::string sOther = tmp.Path() + "/other";
  ASSERT_EQ(mkdir(sOther.c_str(), 0755), 0);
  smbd.m_sExtraSections = "[other]\n  path = " + sOther + "\n  read only = no\n";
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  ASSERT_EQ(symlink("msdfs:127.0.0.1\\other", (smbd.ShareDir() + "/link").c_str()), 0);
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  EXPECT_FALSE(s.svc.Open(s.nTree, s.proxy, "link\\a.txt", 0x120089, 0x7, 1, 0, 0x40, 65536, fd,
                          fi, bDfs, s.err, s.sErr));
  EXPECT_TRUE(bDfs) << s.sErr.GetRawString();
  EXPECT_STREQ(s.sErr.GetRawString(), "Path Not Covered (0xc0000257)");
  TavSmbDFSReferral ref;
  EXPECT_FALSE(s.svc.GetDFSTarget(s.nTree, "\\127.0.0.1\\share\\link\\a.txt", ref, s.proxy,
                                  s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(),
               "failed to parse out unit: reading ReferralEntries (entry 0): unsupported "
               "VersionNumber (2)");
  // The connection carries on.
  EXPECT_TRUE(s.svc.KeepAlive(s.proxy, s.err, s.sErr)) << s.sErr.GetRawString();

  // A recorded version-1 reply with two entries: the first one is read
  // with its share name; an entry of Size 10 has an empty target.
  std::vector<unsigned char> reply = {44, 0, 2, 0, 0, 0, 0, 0};
  const char16_t kTarget[] = u"\\srv2\\data";
  std::vector<unsigned char> entry = {1, 0, 0, 0, 0, 0, 0, 0};
  for (char16_t c : std::u16string(kTarget)) {
    entry.push_back(static_cast<unsigned char>(c));
    entry.push_back(static_cast<unsigned char>(c >> 8));
  }
  entry.push_back(0);
  entry.push_back(0);
  entry[2] = static_cast<unsigned char>(entry.size());
  reply.insert(reply.end(), entry.begin(), entry.end());
  const unsigned char kEmpty[10] = {1, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  reply.insert(reply.end(), kEmpty, kEmpty + 10);
  TavSmbDFSGetReferralsResponse resp;
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(resp.Read(reply.data(), reply.size(), n, err, sErr)) << sErr.GetRawString();
  ASSERT_EQ(resp.m_entries.size(), 2u);
  EXPECT_STREQ(resp.m_entries[0].m_sTargetPath.GetRawString(), "\\srv2\\data");
  EXPECT_TRUE(resp.m_entries[1].m_sTargetPath.IsEmpty());
  reply[8] = 3;
  EXPECT_FALSE(resp.Read(reply.data(), reply.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "reading ReferralEntries (entry 0): unsupported VersionNumber (3)");
  EXPECT_TRUE(resp.m_entries.empty());
}

// Samba 4.17 follows symbolic links inside the share itself and never
// answers "stopped on a symbolic link"; a plain file is no reparse point.
TEST(Smb2Files, SymlinksOnSambaAndReparsePoints) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  std::ofstream(smbd.ShareDir() + "/target.txt") << "linked";
  ASSERT_EQ(symlink("target.txt", (smbd.ShareDir() + "/lnk").c_str()), 0);
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  std::vector<unsigned char> back;
  ASSERT_TRUE(s.Get("lnk", back)) << s.sErr.GetRawString();
  EXPECT_EQ(std::string(back.begin(), back.end()), "linked");
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  ASSERT_TRUE(s.svc.Open(s.nTree, s.proxy, "target.txt", 0x120089, 0x7, 1, 0, 0x40, 65536, fd, fi,
                         bDfs, s.err, s.sErr));
  bool bNot = false;
  uint32_t nTag = 1;
  Str sSub, sPrint;
  EXPECT_FALSE(s.svc.GetReparsePoint(s.nTree, s.proxy, fd, bNot, nTag, sSub, sPrint, s.err, s.sErr));
  EXPECT_TRUE(bNot) << s.sErr.GetRawString();
  EXPECT_EQ(nTag, 0u);
  EXPECT_TRUE(s.svc.Close(s.nTree, s.proxy, fd, s.err, s.sErr));
}

// Shares listed over the srvsvc pipe of IPC$: a short list in one
// fragment, and 300 shares whose answer comes in several fragments that
// are read from the pipe and joined.
TEST(Smb2Files, ListsSharesOverSrvsvc) {
  for (int nExtra : {0, 300}) {
    SCOPED_TRACE(nExtra);
    CTempDir tmp;
    CSmbdPeer smbd(tmp.Path());
    smbd.m_sExtraShare = "comment = the test share\n";
    for (int i = 0; i < nExtra; ++i)
      smbd.m_sExtraSections += "[extra-share-number-" + std::to_string(i) + "]\n  path = " +
                               tmp.Path() + "\n  comment = extra share " + std::to_string(i) +
                               " with a comment\n";
    std::string sWhy;
    if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
    Session s;
    s.proxy.m_nPort = static_cast<uint16_t>(smbd.Port());
    s.proxy.m_sUserName = smbd.User().c_str();
    s.proxy.m_sPassword = smbd.Password().c_str();
    s.proxy.SetTimeout(20);
    ASSERT_TRUE(s.proxy.Connect("127.0.0.1", nullptr, s.err, s.sErr)) << s.sErr.GetRawString();
    uint32_t nIpc = 0;
    ASSERT_TRUE(s.svc.ConnectTree(s.proxy, "IPC$", nIpc, s.err, s.sErr)) << s.sErr.GetRawString();
    std::vector<TavSmbShareDescriptor> shares;
    ASSERT_TRUE(s.svc.ListShares(nIpc, s.proxy, shares, s.err, s.sErr)) << s.sErr.GetRawString();
    std::set<std::string> names;
    for (const TavSmbShareDescriptor& d : shares) {
      names.insert(d.m_sName.GetRawString());
      if (d.m_sName == Str("share")) {
        EXPECT_STREQ(d.m_sComment.GetRawString(), "the test share");
        EXPECT_EQ(d.m_nType, 0u);
      }
      if (d.m_sName == Str("IPC$")) {
        EXPECT_EQ(d.m_nType & 0xFF, 3u);
      }
    }
    EXPECT_EQ(shares.size(), static_cast<size_t>(2 + nExtra));
    EXPECT_TRUE(names.count("share"));
    EXPECT_TRUE(names.count("IPC$"));
    if (nExtra) {
      EXPECT_TRUE(names.count("extra-share-number-299"));
    }
    // The pipe was closed: the session goes on.
    EXPECT_TRUE(s.svc.KeepAlive(s.proxy, s.err, s.sErr)) << s.sErr.GetRawString();
  }
}

// A share that demands encryption turns it on at its tree connect; the
// session stays usable for that share and every other.
TEST(Smb2Files, ShareDemandingEncryptionStartsItAtTreeConnect) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  smbd.m_sExtraShare = "smb encrypt = required\n";
  const std::string sPlain = tmp.Path() + "/plain";
  ASSERT_EQ(mkdir(sPlain.c_str(), 0755), 0);
  smbd.m_sExtraSections = "[plain]\n  path = " + sPlain + "\n  read only = no\n";
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session s;
  s.proxy.m_nPort = static_cast<uint16_t>(smbd.Port());
  s.proxy.m_sUserName = smbd.User().c_str();
  s.proxy.m_sPassword = smbd.Password().c_str();
  s.proxy.SetTimeout(20);
  ASSERT_TRUE(s.proxy.Connect("127.0.0.1", nullptr, s.err, s.sErr)) << s.sErr.GetRawString();
  EXPECT_FALSE(s.proxy.GetSharedConnection()->IsEncryptionActive());
  ASSERT_TRUE(s.svc.ConnectTree(s.proxy, "share", s.nTree, s.err, s.sErr)) << s.sErr.GetRawString();
  const std::vector<unsigned char> data = RandomBytes(700000, 3);
  ASSERT_TRUE(s.Put("enc.bin", data)) << s.sErr.GetRawString();
  EXPECT_TRUE(s.proxy.GetSharedConnection()->IsEncryptionActive());
  EXPECT_NE(strstr(s.proxy.GetServerInfo().GetRawString(), ", Encryption On AES128-GCM"), nullptr)
      << s.proxy.GetServerInfo().GetRawString();
  std::vector<unsigned char> back;
  ASSERT_TRUE(s.Get("enc.bin", back)) << s.sErr.GetRawString();
  EXPECT_EQ(back, data);
  ASSERT_TRUE(s.svc.ConnectTree(s.proxy, "plain", s.nTree, s.err, s.sErr)) << s.sErr.GetRawString();
  ASSERT_TRUE(s.Put("p.bin", data)) << s.sErr.GetRawString();
  EXPECT_EQ(FileSha256(sPlain + "/p.bin"), Sha256(data.data(), data.size()));
}

// A client that never collects its answers is dropped once they hold
// 16 MiB; another client of the same connection carries on.
TEST(Smb2Files, UncollectedAnswersDropOnlyTheirClient) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  {
    std::ofstream f(smbd.ShareDir() + "/big.bin", std::ios::binary);
    f << std::string(4u << 20, 'b');
  }
  Session greedy, other;
  ASSERT_TRUE(greedy.Connect(smbd)) << greedy.sErr.GetRawString();
  ASSERT_TRUE(other.Connect(smbd)) << other.sErr.GetRawString();
  ASSERT_EQ(greedy.proxy.GetSharedConnection(), other.proxy.GetSharedConnection());
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  ASSERT_TRUE(greedy.svc.Open(greedy.nTree, greedy.proxy, "big.bin", 0x120089, 7, 1, 0, 0x40,
                              65536, fd, fi, bDfs, greedy.err, greedy.sErr));
  const uint32_t nUnit = greedy.proxy.GetMaxTransferUnit();
  // 20 MiB of answers, none collected (the reads wrap around the file).
  const int nReads = static_cast<int>((20u << 20) / nUnit);
  int nSent = 0;
  for (; nSent < nReads; ++nSent)
    if (!greedy.svc.ReadFileSend(greedy.nTree, greedy.proxy, fd, (uint64_t(nSent) * nUnit) % (4u << 20),
                                 nUnit, greedy.err, greedy.sErr))
      break;
  // The other client works meanwhile and afterwards.
  std::vector<unsigned char> back;
  ASSERT_TRUE(other.Get("big.bin", back)) << other.sErr.GetRawString();
  EXPECT_EQ(back.size(), 4u << 20);
  // The greedy one finds itself dropped when it finally collects.
  bool bFailed = !(nSent == nReads);
  std::vector<unsigned char> buf(nUnit);
  for (int i = 0; i < nSent && !bFailed; ++i) {
    uint32_t nRead = 0;
    bFailed = !greedy.svc.ReadFileReceive(greedy.proxy, buf.data(), nUnit, nRead, greedy.err,
                                          greedy.sErr);
  }
  EXPECT_TRUE(bFailed);
  EXPECT_EQ(greedy.err, TavTErr_Network) << greedy.sErr.GetRawString();
  ASSERT_TRUE(other.svc.KeepAlive(other.proxy, other.err, other.sErr)) << other.sErr.GetRawString();
}

// Clients connecting at the same moment set up one session between them
// and each gets its own logical connection; the connection ends with the
// last of them.
TEST(Smb2Files, ConcurrentConnectsShareOneSession) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  constexpr int kClients = 6;
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kClients; ++i) sessions.push_back(std::make_unique<Session>());
  std::vector<std::thread> threads;
  std::vector<int> ok(kClients, 0);
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      ok[i] = sessions[i]->Connect(smbd) &&
              sessions[i]->Put(("c" + std::to_string(i)).c_str(), RandomBytes(300000, i));
    });
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> ids;
  for (int i = 0; i < kClients; ++i) {
    EXPECT_TRUE(ok[i]) << sessions[i]->sErr.GetRawString();
    EXPECT_EQ(sessions[i]->proxy.GetSharedConnection(), sessions[0]->proxy.GetSharedConnection());
    ids.insert(sessions[i]->proxy.m_nLogicalId);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 1u);
  sessions.clear();
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 0u);
}
