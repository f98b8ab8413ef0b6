// Tests of the SMB1 (CIFS) road against a real smbd that speaks only NT1:
// negotiation and sign-in (NTLMv2 in SPNEGO, NTLMv1 only where allowed),
// 64 MiB written and read back by digest, a folder of 10,000 entries in
// pages, rename and delete, the TRANSACTION2 queries, the share list over
// srvsvc and change notification; the file client picks the SMB1 service.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "smb/tav-smb-file-client.h"
#include "smb/tav-smb1-fileservice.h"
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
  std::vector<unsigned char> v((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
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

// smbd limited to NT1, with NTLMv1 logons allowed or not.
void MakeNt1(CSmbdPeer& smbd, bool bNtlmV1) {
  smbd.m_sMinProtocol = "NT1";
  smbd.m_sMaxProtocol = "NT1";
  smbd.m_sExtraGlobal = bNtlmV1 ? "ntlm auth = ntlmv1-permitted\n" : "ntlm auth = ntlmv2-only\n";
}

struct Session {
  TavSmbConnectionProxy proxy;
  TavCIFSFileService svc;
  uint32_t nTree = 0;
  TavTermErr err;
  Str sErr;

  bool Connect(const CSmbdPeer& smbd, bool bTree = true) {
    proxy.m_nPort = static_cast<uint16_t>(smbd.Port());
    proxy.m_sUserName = smbd.User().c_str();
    proxy.m_sPassword = smbd.Password().c_str();
    proxy.SetTimeout(20);
    if (!proxy.Connect("127.0.0.1", nullptr, err, sErr)) return false;
    return !bTree || svc.ConnectTree(proxy, "share", nTree, err, sErr);
  }

  bool Open(const Str& sPath, uint32_t nAccess, uint32_t nDisposition, uint32_t nOptions,
            TavSmbFileDescriptor& fd, CFileInfo& fi) {
    bool bDfs = false;
    return svc.Open(nTree, proxy, sPath, nAccess, 0x7, nDisposition, 0x80, nOptions, 65536, fd, fi,
                    bDfs, err, sErr);
  }

  // Writes `data` with up to 16 writes in flight.
  bool Put(const Str& sPath, const std::vector<unsigned char>& data) {
    TavSmbFileDescriptor fd;
    CFileInfo fi;
    if (!Open(sPath, 0x12019F, 5, 0x40, fd, fi)) return false;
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
    if (!Open(sPath, 0x120089, 1, 0x40, fd, fi)) return false;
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

  bool List(const Str& sFolder, std::vector<CFileInfo>& entries, int& nPages) {
    TavSmbFileDescriptor fd;
    Str sToken;
    bool bDfs = false;
    nPages = 1;
    if (!svc.ListDirFirst(nTree, proxy, sFolder, fd, entries, sToken, bDfs, err, sErr))
      return false;
    while (!sToken.IsEmpty()) {
      Str sNext;
      if (!svc.ListDirNext(nTree, proxy, sToken, fd, entries, sNext, err, sErr)) return false;
      sToken = sNext;
      ++nPages;
    }
    return fd.IsNil();
  }
};

}  // namespace

// NT1 only: the multi-protocol NEGOTIATE lands on the SMB1 road, the
// NTLMv2 logon in SPNEGO succeeds, a wrong password is refused with its
// status text and no NTLMv1 retry is asked for.
TEST(Smb1Smbd, NegotiatesNt1AndSignsIn) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  {
    Session s;
    ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
    EXPECT_TRUE(s.proxy.IsSMB1());
    Str sInfo = s.proxy.GetServerInfo();
    EXPECT_NE(strstr(sInfo.GetRawString(), "SMB1 (NT LM 0.12)"), nullptr) << sInfo.GetRawString();
    EXPECT_FALSE(s.proxy.GetServerSuppliedServerName().IsEmpty());
    EXPECT_NE(s.nTree, 0u);
    EXPECT_TRUE(s.proxy.IsConnectedWithTree(s.nTree));
    EXPECT_TRUE(s.svc.DisconnectTree(s.nTree, s.proxy, s.err, s.sErr)) << s.sErr.GetRawString();
    EXPECT_FALSE(s.proxy.IsConnectedWithTree(s.nTree));
  }
  {
    Session s;
    s.proxy.m_nPort = static_cast<uint16_t>(smbd.Port());
    s.proxy.m_sUserName = smbd.User().c_str();
    s.proxy.m_sPassword = "not-the-password";
    s.proxy.SetTimeout(20);
    EXPECT_FALSE(s.proxy.Connect("127.0.0.1", nullptr, s.err, s.sErr));
    EXPECT_NE(strstr(s.sErr.GetRawString(), "(0xc000006d)"), nullptr) << s.sErr.GetRawString();
    EXPECT_EQ(s.proxy.GetReconnectReason(), TavSmbReconnect_None);
  }
  {
    // The name probe: negotiation and the first leg of an anonymous logon.
    TavSmbSharedConnection probe;
    probe.m_nPort = static_cast<uint16_t>(smbd.Port());
    Str sName, sDescription, sErr;
    EnTavSmbServerType eType = TavSmbServer_Unknown;
    TavTermErr err;
    ASSERT_TRUE(probe.ServerNameProbe("127.0.0.1", 20000, nullptr, sName, eType, sDescription, err,
                                      sErr))
        << sErr.GetRawString();
    EXPECT_STREQ(sDescription.GetRawString(), "SMB1 (NT LM 0.12)");
    EXPECT_FALSE(sName.IsEmpty());
  }
}

// The NTLMv1 logon (no extended security, the 24-byte response) works
// against a server that permits it and is refused by one that does not.
TEST(Smb1Smbd, NtlmV1LogonOnlyWherePermitted) {
  for (bool bPermitted : {true, false}) {
    SCOPED_TRACE(bPermitted ? "ntlmv1-permitted" : "ntlmv2-only");
    CTempDir tmp;
    CSmbdPeer smbd(tmp.Path());
    MakeNt1(smbd, bPermitted);
    std::string sWhy;
    if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
    Session s;
    s.proxy.m_bNtlmV1Fallback = true;
    bool bOk = s.Connect(smbd);
    EXPECT_EQ(bOk, bPermitted) << s.sErr.GetRawString();
    if (bPermitted) {
      EXPECT_TRUE(s.proxy.IsSMB1());
      EXPECT_NE(strstr(s.proxy.GetServerInfo().GetRawString(), "NTLMv1"), nullptr);
      std::vector<unsigned char> data = RandomBytes(100000, 3);
      ASSERT_TRUE(s.Put("v1.bin", data)) << s.sErr.GetRawString();
      EXPECT_EQ(FileSha256(smbd.ShareDir() + "/v1.bin"), Sha256(data.data(), data.size()));
    } else {
      EXPECT_NE(strstr(s.sErr.GetRawString(), "(0xc000006d)"), nullptr) << s.sErr.GetRawString();
    }
  }
}

// 64 MiB written with pipelined WRITE_ANDX and read back with pipelined
// READ_ANDX, checked by digest on the server's disk and through the client.
TEST(Smb1Smbd, SixtyFourMiBByDigest) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  const std::vector<unsigned char> data = RandomBytes(64u << 20, 641);
  const std::string sDigest = Sha256(data.data(), data.size());
  ASSERT_TRUE(s.Put("big.bin", data)) << s.sErr.GetRawString();
  EXPECT_EQ(FileSha256(smbd.ShareDir() + "/big.bin"), sDigest);
  std::vector<unsigned char> back;
  ASSERT_TRUE(s.Get("big.bin", back)) << s.sErr.GetRawString();
  EXPECT_EQ(back.size(), data.size());
  EXPECT_EQ(Sha256(back.data(), back.size()), sDigest);
  // A read at the end of the file is a success with no bytes.
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  ASSERT_TRUE(s.Open("big.bin", 0x120089, 1, 0x40, fd, fi)) << s.sErr.GetRawString();
  EXPECT_EQ(fi.size, static_cast<int64_t>(data.size()));
  EXPECT_FALSE(fi.IsFolderNotLink());
  unsigned char buf[16];
  uint32_t nRead = 99;
  ASSERT_TRUE(s.svc.ReadFileSend(s.nTree, s.proxy, fd, data.size(), 16, s.err, s.sErr));
  ASSERT_TRUE(s.svc.ReadFileReceive(s.proxy, buf, 16, nRead, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_EQ(nRead, 0u);
  // A write above 65534 bytes is refused before anything is sent.
  EXPECT_FALSE(s.svc.WriteFileSend(s.nTree, s.proxy, fd, 0, data.data(), 65535, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "Buffer size too large");
  EXPECT_TRUE(s.svc.Close(s.nTree, s.proxy, fd, s.err, s.sErr));
}

// A folder of 10,000 files lists every name once over FIND_FIRST2 and
// FIND_NEXT2 pages, with sizes and kinds; "." and ".." never appear.
TEST(Smb1Smbd, ListsTenThousandEntries) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  const std::string sDir = smbd.ShareDir() + "/many";
  ASSERT_EQ(mkdir(sDir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((sDir + "/sub_dir").c_str(), 0755), 0);
  std::set<std::string> want = {"sub_dir"};
  for (int i = 0; i < 10000; ++i) {
    char name[64];
    snprintf(name, sizeof name, "file_%05d_with_a_longer_name.txt", i);
    std::ofstream(sDir + "/" + name) << std::string(static_cast<size_t>(i % 7), 'x');
    want.insert(name);
  }
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  std::vector<CFileInfo> entries;
  int nPages = 0;
  ASSERT_TRUE(s.List("many", entries, nPages)) << s.sErr.GetRawString();
  EXPECT_GT(nPages, 1);
  std::set<std::string> got;
  for (const CFileInfo& fi : entries) {
    std::string sName = fi.sNameA.GetRawString();
    EXPECT_TRUE(got.insert(sName).second) << "twice: " << sName;
    if (sName == "sub_dir") {
      EXPECT_TRUE(fi.IsFolderNotLink());
    } else {
      EXPECT_FALSE(fi.IsFolderNotLink()) << sName;
      EXPECT_EQ(fi.size, atoi(sName.c_str() + 5) % 7) << sName;
      EXPECT_NE(fi.tMod_s, 0u);
    }
  }
  EXPECT_EQ(got, want);
  // A token without an underscore is refused before anything is sent.
  TavSmbFileDescriptor fd;
  std::vector<CFileInfo> none;
  Str sNext;
  EXPECT_FALSE(s.svc.ListDirNext(s.nTree, s.proxy, "nounderscore", fd, none, sNext, s.err, s.sErr));
  EXPECT_EQ(s.err.m_eErr, kTavErrListingState);
  EXPECT_STREQ(s.sErr.GetRawString(), "bad page token 'nounderscore'");
}

// RENAME (replacing an existing file, or only a change of case), delete of
// a file (delete on close) and of a folder, and their failures as NT
// status texts.
TEST(Smb1Smbd, RenameAndDelete) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  const std::string sShare = smbd.ShareDir();
  std::ofstream(sShare + "/a.txt") << "alpha";
  std::ofstream(sShare + "/b.txt") << "beta";
  ASSERT_EQ(mkdir((sShare + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((sShare + "/full").c_str(), 0755), 0);
  std::ofstream(sShare + "/full/x") << "x";
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  bool bDfs = true;
  // Onto an existing file: the destination is replaced.
  ASSERT_TRUE(s.svc.Move(s.nTree, s.proxy, false, "a.txt", "b.txt", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_FALSE(bDfs);
  struct stat st;
  EXPECT_NE(stat((sShare + "/a.txt").c_str(), &st), 0);
  std::ifstream fb(sShare + "/b.txt");
  std::string sB;
  fb >> sB;
  EXPECT_EQ(sB, "alpha");
  // Into a folder, then a folder renamed.
  ASSERT_TRUE(s.svc.Move(s.nTree, s.proxy, false, "b.txt", "dir\\c.txt", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_EQ(stat((sShare + "/dir/c.txt").c_str(), &st), 0);
  ASSERT_TRUE(s.svc.Move(s.nTree, s.proxy, true, "dir", "dir2", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_EQ(stat((sShare + "/dir2/c.txt").c_str(), &st), 0);
  // Onto an existing folder: refused, the source stays.
  EXPECT_FALSE(s.svc.Move(s.nTree, s.proxy, false, "dir2\\c.txt", "full", bDfs, s.err, s.sErr));
  EXPECT_EQ(strncmp(s.sErr.GetRawString(), "delete destination on move: ", 28), 0)
      << s.sErr.GetRawString();
  EXPECT_EQ(stat((sShare + "/dir2/c.txt").c_str(), &st), 0);
  // A missing source: the server's status text and kind.
  EXPECT_FALSE(s.svc.Move(s.nTree, s.proxy, false, "nope.txt", "nope2.txt", bDfs, s.err, s.sErr));
  EXPECT_EQ(s.err.m_eErr, TavTerr_NotFound) << s.sErr.GetRawString();
  // Deletes.
  ASSERT_TRUE(s.svc.Delete(s.nTree, s.proxy, false, "dir2\\c.txt", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_NE(stat((sShare + "/dir2/c.txt").c_str(), &st), 0);
  ASSERT_TRUE(s.svc.Delete(s.nTree, s.proxy, true, "dir2", bDfs, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_NE(stat((sShare + "/dir2").c_str(), &st), 0);
  EXPECT_FALSE(s.svc.Delete(s.nTree, s.proxy, true, "full", bDfs, s.err, s.sErr));
  EXPECT_EQ(s.err.m_eErr, TavTErr_NotEmpty) << s.sErr.GetRawString();
  EXPECT_FALSE(s.svc.Delete(s.nTree, s.proxy, false, "gone.txt", bDfs, s.err, s.sErr));
  EXPECT_EQ(strncmp(s.sErr.GetRawString(), "open to delete: ", 16), 0) << s.sErr.GetRawString();
  EXPECT_EQ(s.err.m_eErr, TavTerr_NotFound);
}

// QUERY_FILE_INFORMATION (STANDARD, then BASIC), QUERY_FS_INFORMATION and
// SET_FILE_INFORMATION (end of file, times, attributes).
TEST(Smb1Smbd, Trans2QueriesAndSetInfo) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  const std::string sShare = smbd.ShareDir();
  std::ofstream(sShare + "/f.txt") << "0123456789";
  ASSERT_EQ(mkdir((sShare + "/d").c_str(), 0755), 0);
  Session s;
  ASSERT_TRUE(s.Connect(smbd)) << s.sErr.GetRawString();
  uint64_t nFree = 0, nTotal = 0;
  ASSERT_TRUE(s.svc.GetDiskSpaceInfo(s.nTree, s.proxy, nFree, nTotal, s.err, s.sErr))
      << s.sErr.GetRawString();
  EXPECT_GT(nTotal, 0u);
  EXPECT_LE(nFree, nTotal);
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  ASSERT_TRUE(s.Open("f.txt", 0x12019F, 1, 0x40, fd, fi)) << s.sErr.GetRawString();
  CFileInfo info;
  ASSERT_TRUE(s.svc.GetInfo(s.nTree, s.proxy, fd, info, s.err, s.sErr)) << s.sErr.GetRawString();
  EXPECT_FALSE(info.IsFolderNotLink());
  EXPECT_EQ(info.size, 10);
  struct stat st;
  ASSERT_EQ(stat((sShare + "/f.txt").c_str(), &st), 0);
  EXPECT_EQ(info.tMod_s, static_cast<uint32_t>(st.st_mtime));
  ASSERT_TRUE(s.svc.SetFileLength(s.nTree, s.proxy, fd, 4, s.err, s.sErr)) << s.sErr.GetRawString();
  // 2001-09-09 01:46:40 UTC as a FILETIME.
  const uint64_t nFt = (1000000000ull + 11644473600ull) * 10000000ull;
  _FILETIME t;
  t.dwLowDateTime = static_cast<uint32_t>(nFt);
  t.dwHighDateTime = static_cast<uint32_t>(nFt >> 32);
  ASSERT_TRUE(s.svc.SetAttributes(s.nTree, s.proxy, fd, false, t, true, t, false, 0, s.err, s.sErr))
      << s.sErr.GetRawString();
  ASSERT_TRUE(s.svc.GetInfo(s.nTree, s.proxy, fd, info, s.err, s.sErr)) << s.sErr.GetRawString();
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(info.tMod_s, 1000000000u);
  ASSERT_TRUE(s.svc.Close(s.nTree, s.proxy, fd, s.err, s.sErr));
  ASSERT_EQ(stat((sShare + "/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(st.st_mtime, 1000000000);
  // A folder.
  ASSERT_TRUE(s.Open("d", 0x1, 1, 0x1, fd, fi)) << s.sErr.GetRawString();
  EXPECT_TRUE(fi.IsFolderNotLink());
  ASSERT_TRUE(s.svc.GetInfo(s.nTree, s.proxy, fd, info, s.err, s.sErr)) << s.sErr.GetRawString();
  EXPECT_TRUE(info.IsFolderNotLink());
  ASSERT_TRUE(s.svc.Close(s.nTree, s.proxy, fd, s.err, s.sErr));
  // What SMB1 does not offer, and a tree id of zero.
  std::vector<unsigned char> sd;
  EXPECT_FALSE(s.svc.GetOwnerACL(s.nTree, s.proxy, fd, sd, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "not implemented in CIFS");
  EXPECT_FALSE(s.svc.GetDiskSpaceInfo(0x10000, s.proxy, nFree, nTotal, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "Zero in Tree ID");
  bool bDfs = false;
  EXPECT_FALSE(s.svc.Open(0, s.proxy, "f.txt", 1, 7, 1, 0, 0, 0, fd, fi, bDfs, s.err, s.sErr));
  EXPECT_STREQ(s.sErr.GetRawString(), "not tree connect");
  EXPECT_TRUE(s.proxy.IsConnectedWithTree(s.nTree));
}

// NetrShareEnumAll over the srvsvc pipe of IPC$, and through the file
// client, which picks the SMB1 service and filters the administrative
// shares.
TEST(Smb1Smbd, ListsSharesOverSrvsvc) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  const std::string sOther = tmp.Path() + "/other";
  ASSERT_EQ(mkdir(sOther.c_str(), 0755), 0);
  smbd.m_sExtraSections = "[other]\n  path = " + sOther + "\n  comment = The other one\n";
  // Enough shares that the answer outgrows the 1024 bytes of the
  // TRANSACTION reply and its rest is read from the pipe.
  for (int i = 0; i < 40; ++i)
    smbd.m_sExtraSections += "[extra" + std::to_string(i) + "]\n  path = " + sOther +
                             "\n  comment = a share with a comment long enough to fill pages\n";
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  Session s;
  ASSERT_TRUE(s.Connect(smbd, false)) << s.sErr.GetRawString();
  uint32_t nIpc = 0;
  ASSERT_TRUE(s.svc.ConnectTree(s.proxy, "IPC$", nIpc, s.err, s.sErr)) << s.sErr.GetRawString();
  std::vector<TavSmbShareDescriptor> shares;
  ASSERT_TRUE(s.svc.ListShares(nIpc, s.proxy, shares, s.err, s.sErr)) << s.sErr.GetRawString();
  std::set<std::string> names;
  for (const TavSmbShareDescriptor& d : shares) {
    names.insert(d.m_sName.GetRawString());
    if (d.m_sName == "other") {
      EXPECT_STREQ(d.m_sComment.GetRawString(), "The other one");
    }
  }
  EXPECT_TRUE(names.count("share")) << names.size();
  EXPECT_TRUE(names.count("other"));
  EXPECT_TRUE(names.count("IPC$"));
  EXPECT_TRUE(names.count("extra0"));
  EXPECT_TRUE(names.count("extra39"));
  // Twice on one tree: the pipe of the first listing was closed.
  ASSERT_TRUE(s.svc.ListShares(nIpc, s.proxy, shares, s.err, s.sErr)) << s.sErr.GetRawString();

  TavSmbFileClient client;
  client.SetUserID(smbd.User().c_str());
  client.SetPassword(smbd.Password().c_str());
  client.SetServerPort(static_cast<uint16_t>(smbd.Port()));
  client.SetSocketTimeout(20);
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(client.ConnectSmbInitial("127.0.0.1", nullptr, err, sErr)) << sErr.GetRawString();
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_ListShares;
  op.m_sShare = "ipc$";
  bool bLost = false;
  ASSERT_TRUE(client.DoOperation(op, bLost, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(op.m_pFiles);
  std::set<std::string> listed;
  for (const CFileInfo& fi : *op.m_pFiles) listed.insert(fi.sNameA.GetRawString());
  EXPECT_TRUE(listed.count("share"));
  EXPECT_TRUE(listed.count("other"));
  EXPECT_FALSE(listed.count("IPC$"));
}

// NT_TRANSACT NOTIFY_CHANGE on a folder: a time-out keeps the request and
// the connection; a file created under the folder is reported by name.
TEST(Smb1Smbd, ChangeNotification) {
  CTempDir tmp;
  CSmbdPeer smbd(tmp.Path());
  MakeNt1(smbd, false);
  std::string sWhy;
  if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  const std::string sShare = smbd.ShareDir();
  ASSERT_EQ(mkdir((sShare + "/watched").c_str(), 0755), 0);
  Session watcher, writer;
  ASSERT_TRUE(watcher.Connect(smbd)) << watcher.sErr.GetRawString();
  ASSERT_TRUE(writer.Connect(smbd)) << writer.sErr.GetRawString();
  TavSmbFileDescriptor fdDir;
  CFileInfo fi;
  ASSERT_TRUE(watcher.Open("watched", 0x1, 1, 0x1, fdDir, fi)) << watcher.sErr.GetRawString();
  ASSERT_TRUE(watcher.svc.SendChangeNotify(watcher.nTree, watcher.proxy, fdDir, 0x17, watcher.err,
                                           watcher.sErr))
      << watcher.sErr.GetRawString();
  TavSmbNotifyList list;
  // Nothing has changed: the wait ends in a time-out, the connection stays.
  EXPECT_FALSE(
      watcher.svc.ReceiveChangeNotify(watcher.proxy, 200, list, watcher.err, watcher.sErr));
  EXPECT_EQ(watcher.err.m_eErr, TavTErr_Timeout) << watcher.sErr.GetRawString();
  EXPECT_TRUE(watcher.proxy.GetSharedConnection() != nullptr);
  // Another client creates a file in the folder.
  ASSERT_TRUE(writer.Put("watched\\new-file.txt", RandomBytes(10, 1)))
      << writer.sErr.GetRawString();
  bool bGot = false;
  for (int i = 0; i < 100 && !bGot; ++i) {
    if (!watcher.svc.ReceiveChangeNotify(watcher.proxy, 200, list, watcher.err, watcher.sErr)) {
      ASSERT_EQ(watcher.err.m_eErr, TavTErr_Timeout) << watcher.sErr.GetRawString();
      continue;
    }
    bGot = list.GetCount() > 0;
  }
  ASSERT_TRUE(bGot);
  bool bNamed = false;
  __POSITION* pos = list.GetHeadPosition();
  while (pos) {
    const TavSmbFileNotifyInformation& n = list.GetNext(pos);
    if (n.m_sFileName == "new-file.txt") bNamed = true;
  }
  EXPECT_TRUE(bNamed);
  EXPECT_TRUE(watcher.svc.Close(watcher.nTree, watcher.proxy, fdDir, watcher.err, watcher.sErr));
}
