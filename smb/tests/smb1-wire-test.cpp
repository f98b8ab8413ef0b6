// The SMB1 wire units byte for byte: the header and the envelope, the
// sizes of the request bodies, and the reply readers on well-formed and
// malformed replies (the cases a server can send that the smbd tests do
// not reach).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "smb/tav-smb1-fileservice.h"

using Str = TAV::CStringT<char>;
using Bytes = std::vector<unsigned char>;

namespace {

// The body size a dry Write reports.
template <class Unit>
unsigned long Measure(Unit& u) {
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(u.Write(nullptr, 0, n, err, sErr));
  EXPECT_EQ(err.m_eErr, kTavErrBufferTooSmall);
  return n;
}

template <class Unit>
Bytes WriteAll(Unit& u) {
  unsigned long n = Measure(u);
  Bytes b(n);
  unsigned long nW = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_TRUE(u.Write(b.data(), n, nW, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(nW, n);
  return b;
}

void Le16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Le64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A reply: the 36-byte header with the reply flag, then the body, then the
// connection's spare zero byte.
Bytes Reply(uint8_t nCommand, uint32_t nStatus, const Bytes& body) {
  TavCIFSHeader h;
  h.m_nNetBIOSLength = static_cast<uint32_t>(32 + body.size());
  h.m_nCommand = nCommand;
  h.m_nStatus = nStatus;
  h.m_nFlags = 0x98;
  Bytes b(36);
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_TRUE(h.Write(b.data(), 36, n, err, sErr));
  b.insert(b.end(), body.begin(), body.end());
  b.push_back(0);
  return b;
}

template <class Msg>
bool ReadReply(Msg& m, Bytes b, Str& sErr) {
  unsigned long n = 0;
  TavTermErr err;
  return m.Read(b.data(), static_cast<unsigned long>(b.size()), n, err, sErr);
}

}  // namespace

TEST(Smb1Wire, HeaderBytesAndTexts) {
  TavCIFSHeader h;
  h.m_nNetBIOSLength = 0x10;
  h.m_nCommand = 117;
  h.m_nFlags = 0x18;
  h.m_nFlags2 = 0xC807;
  h.m_nPidHigh = 1;
  h.m_nPidLow = 2;
  h.m_nTid = 5;
  h.m_nUid = 0x800;
  h.m_nMid = 3;
  Bytes b(40, 0xAA);
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(h.Write(b.data(), 40, n, err, sErr));
  const Bytes want = {0, 0,    0,    0x10, 0xFF, 0x53, 0x4D, 0x42, 0x75, 0, 0, 0,
                      0, 0x18, 0x07, 0xC8, 1,    0,    0,    0,    0,    0, 0, 0,
                      0, 0,    0,    0,    5,    0,    2,    0,    0,    8, 3, 0};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 36), want);
  EXPECT_EQ(b[36], 0xAA);
  TavCIFSHeader r;
  ASSERT_TRUE(r.Read(b.data(), 40, n, err, sErr));
  EXPECT_EQ(n, 36u);
  EXPECT_EQ(r.GetPid(), 0x10002u);
  EXPECT_EQ(r.m_nUid, 0x800);
  EXPECT_STREQ(r.StrA().GetRawString(),
               "0x00000010 TREE_CONNECT_ANDX Flags=0x18 Flags2=0xc807 TID=0x0005 PID=0x00010002 "
               "UID=0x0800 MID=0x00000003");
  TavCIFSHeader fresh;
  EXPECT_EQ(Measure(fresh), 36u);
  EXPECT_FALSE(fresh.Write(b.data(), 40, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "NetBIOS length field cannot be 0");

  const struct {
    Bytes bytes;
    const char* pszErr;
  } bad[] = {
      {Bytes(35, 0), "bad SMB1 header (expected at least 35 bytes)"},
      {[] {
         Bytes x(36, 0);
         x[0] = 0x85;
         return x;
       }(),
       "NetBIOS message type is not 0 (85000000)"},
      {[] {
         Bytes x(36, 0);
         x[4] = 0xFE;
         x[5] = 'S';
         x[6] = 'M';
         x[7] = 'B';
         return x;
       }(),
       "SMB1 Magic missing (fe534d42)"},
  };
  for (const auto& c : bad) {
    Bytes x = c.bytes;
    EXPECT_FALSE(r.Read(x.data(), static_cast<unsigned long>(x.size()), n, err, sErr));
    EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
    EXPECT_EQ(err.m_eErr, TavTErr_Failure);
  }
}

TEST(Smb1Wire, EnvelopeChecksReplies) {
  TavCIFSMessage<TavCIFSTreeDisonnectRequest, SMB_COM_TREE_DISCONNECT> req;
  req.m_header.m_nTid = 5;
  Bytes b = WriteAll(req);
  ASSERT_EQ(b.size(), 39u);
  EXPECT_EQ(b[3], 0x23);
  EXPECT_EQ(b[8], 0x71);
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(req.Write(b.data(), 38, n, err, sErr));
  EXPECT_EQ(n, 39u);
  req.SetMessageID(0x1234567890ull);
  EXPECT_EQ(req.GetMessageID(), 0x34567890u);

  TavCIFSMessage<TavCIFSCloseResponse, SMB_COM_CLOSE> close;
  EXPECT_FALSE(ReadReply(close, Reply(117, 0, Bytes(3, 0)), sErr));
  EXPECT_STREQ(sErr.GetRawString(), "reply command mismatch: expected 4 got 117");
  Bytes noFlag = Reply(4, 0, Bytes(3, 0));
  noFlag[13] = 0x18;
  EXPECT_FALSE(ReadReply(close, noFlag, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "no reply flag in response");
  // An error status skips the body, however short it is.
  TavCIFSMessage<TavCIFSNtCreateResponse, SMB_COM_NT_CREATE_ANDX> create;
  EXPECT_TRUE(ReadReply(create, Reply(0xA2, 0xC0000022, Bytes(1, 0)), sErr));
  EXPECT_EQ(create.m_header.m_nStatus, 0xC0000022u);
  EXPECT_FALSE(ReadReply(create, Reply(0xA2, 0x80000005, Bytes(1, 0)), sErr));
}

TEST(Smb1Wire, RequestSizes) {
  TavCIFSNegotiateRequest neg;
  neg.m_dialects = {"NT LM 0.12", "SMB 2.002", "SMB 2.???"};
  Bytes b = WriteAll(neg);
  ASSERT_EQ(b.size(), 37u);
  EXPECT_EQ(b[1], 34);
  EXPECT_EQ(b[3], 2);

  TavCIFSTreeConnectRequest tc;
  tc.m_sServer = "NAS";
  tc.m_sShare = "IPC$";
  b = WriteAll(tc);
  ASSERT_EQ(b.size(), 40u);
  EXPECT_EQ(b[9] | (b[10] << 8), 29);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()) + 34, 5), "?????");
  tc.m_sShare = "\xF0\x9F\x98\x80";     // outside the BMP: two units
  EXPECT_EQ(Measure(tc), 20u + 2 * 8);  // two backslashes, NAS, a backslash, 2 units

  TavCIFSSessionSetupRequest ss;
  ss.m_nWordCount = 13;
  ss.m_sAccountName = "bob";
  b = WriteAll(ss);
  EXPECT_EQ(b.size(), 92u);
  EXPECT_EQ(b[27] | (b[28] << 8), 63);
  ss.m_sAccountName = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
  EXPECT_EQ(Measure(ss), 94u);
  ss.m_nWordCount = 11;
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(ss.Write(nullptr, 0, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Wrong WordCount (11). Must be 12 or 13.");

  TavCIFSNtCreateRequest cr;
  cr.m_sFileName = "\\";
  b = WriteAll(cr);
  EXPECT_EQ(b.size(), 56u);
  EXPECT_EQ(b[6], 4);
  EXPECT_EQ(b[49], 5);

  TavCIFSReadAndXRequest rd;
  rd.m_nDataLength = 100000;
  b = WriteAll(rd);
  EXPECT_EQ(b[11] | (b[12] << 8), 65534);

  TavCIFSFindFileAndFolderRequest find;
  find.m_nSubcommand = 1;
  find.m_sPath = "\\abcd\\*";
  b = WriteAll(find);
  EXPECT_EQ(b.size(), 64u);
  EXPECT_EQ(b[31] | (b[32] << 8), 31);
  find.m_sPath = "\\*";
  EXPECT_EQ(Measure(find), 54u);

  TavCIFSRenameRequest ren;
  ren.m_sOldName = "\\a";
  ren.m_sNewName = "\\b";
  b = WriteAll(ren);
  EXPECT_EQ(b.size(), 20u);
  EXPECT_EQ(b[3], 15);
  TavCIFSSetInfoRequest si;
  si.m_nLevelOfInterest = 260;
  EXPECT_EQ(WriteAll(si).size(), 56u);
  si.m_nLevelOfInterest = 1004;
  EXPECT_EQ(WriteAll(si).size(), 84u);
  TavCIFSNtTransRequest nt;
  nt.m_nFunction = 4;
  b = WriteAll(nt);
  EXPECT_EQ(b.size(), 52u);
  EXPECT_EQ(b[45], 1);  // the whole tree

  TavCIFSTrans2Request t2;
  t2.m_nSubcommand = 8;
  EXPECT_FALSE(t2.Write(nullptr, 0, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "wrong subcommand for Trans2");
  TavCIFSBindRequest bind;
  EXPECT_EQ(Measure(bind), 104u);
}

TEST(Smb1Wire, PageTokens) {
  Str sToken;
  TavCIFSFileService::ComposePageToken(0x0803, "a_b.txt", sToken);
  EXPECT_STREQ(sToken.GetRawString(), "2051_a_b.txt");
  uint16_t nSid = 0;
  Str sName;
  ASSERT_TRUE(TavCIFSFileService::DecomposePageToken(sToken, nSid, sName));
  EXPECT_EQ(nSid, 2051);
  EXPECT_STREQ(sName.GetRawString(), "a_b.txt");
  EXPECT_FALSE(TavCIFSFileService::DecomposePageToken("plain", nSid, sName));
  ASSERT_TRUE(TavCIFSFileService::DecomposePageToken("x_y", nSid, sName));
  EXPECT_EQ(nSid, 0);
}

// Reply bodies a server may send: reads that pad or do not, listings with
// links, padding and broken records, the Trans2 checks, change
// notifications.
TEST(Smb1Wire, ReplyReaders) {
  Str sErr;
  // READ_ANDX with one pad byte, and with two (refused).
  for (int nPad : {0, 1, 2}) {
    Bytes body(27 + nPad + 5, 0);
    body[0] = 12;
    Le16(body, 11, 5);
    Le16(body, 25, static_cast<uint16_t>(5 + nPad));
    std::memcpy(body.data() + 27 + nPad, "hello", 5);
    TavCIFSMessage<TavCIFSReadAndXResponse, SMB_COM_READ_ANDX> rd;
    unsigned char dest[8] = {};
    rd.m_payload.m_pDest = dest;
    rd.m_payload.m_nCapacity = sizeof dest;
    bool bOk = ReadReply(rd, Reply(0x2E, 0, body), sErr);
    EXPECT_EQ(bOk, nPad < 2) << nPad;
    if (bOk) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 5), "hello");
    }
  }

  // FIND_FIRST2: records of a link to a folder, a padded file, the dot
  // entries; the page token follows.
  auto record = [](const std::string& sName, uint32_t nAttrs, int64_t nEof, size_t nPadTo) {
    Bytes r(94 + 2 * sName.size(), 0);
    Le64(r, 40, static_cast<uint64_t>(nEof));
    Le32(r, 56, nAttrs);
    Le32(r, 60, static_cast<uint32_t>(2 * sName.size()));
    for (size_t i = 0; i < sName.size(); ++i) r[94 + 2 * i] = static_cast<unsigned char>(sName[i]);
    if (r.size() < nPadTo) r.resize(nPadTo, 0);
    Le32(r, 0, static_cast<uint32_t>(r.size()));
    return r;
  };
  Bytes block;
  for (const Bytes& r :
       {record(".", 0x10, 0, 0), record("..", 0x10, 0, 0), record("lnk", 0x410, 0, 0),
        record("f_1", 0x20, 7, 160), record("x", 0x400, 0, 0)})
    block.insert(block.end(), r.begin(), r.end());
  size_t nLast = block.size() - (94 + 2);
  Le32(block, nLast, 0);
  auto findReply = [&](const Bytes& data, uint16_t nEnd) {
    Bytes body(36, 0);
    body[0] = 10;
    Le16(body, 3, static_cast<uint16_t>(data.size()));
    Le16(body, 13, static_cast<uint16_t>(data.size()));
    Le16(body, 24, 0x0803);
    Le16(body, 28, nEnd);
    body.insert(body.end(), data.begin(), data.end());
    return Reply(0x32, 0, body);
  };
  TavCIFSMessage<TavCIFSFindFileAndFolderResponse, SMB_COM_TRANSACTION2> find;
  ASSERT_TRUE(ReadReply(find, findReply(block, 0), sErr)) << sErr.GetRawString();
  ASSERT_EQ(find.m_payload.m_entries.size(), 3u);
  EXPECT_TRUE(find.m_payload.m_entries[0].IsLink());
  EXPECT_TRUE(find.m_payload.m_entries[0].IsFolderOrLinkToFolder());
  EXPECT_EQ(find.m_payload.m_entries[1].size, 7);
  EXPECT_TRUE(find.m_payload.m_entries[2].IsFileOrLinkToFile());
  EXPECT_TRUE(find.m_payload.m_bNotEndOfSearch);
  EXPECT_EQ(find.m_payload.m_nSearchID, 0x0803);
  EXPECT_STREQ(find.m_payload.m_sLastName.GetRawString(), "x");
  Bytes neg = record("neg", 0x20, -1, 0);
  Le32(neg, 0, 0);
  EXPECT_FALSE(ReadReply(find, findReply(neg, 1), sErr));
  EXPECT_STREQ(sErr.GetRawString(), "bad EndOfFile (-1 < 0)");
  EXPECT_FALSE(ReadReply(find, findReply(Bytes(), 0), sErr));
  EXPECT_STREQ(sErr.GetRawString(),
               "unexpected end of buffer (incomplete FileInfo record) at position 0");
  EXPECT_TRUE(ReadReply(find, findReply(Bytes(), 1), sErr));
  EXPECT_TRUE(find.m_payload.m_entries.empty());

  // QUERY_FS_INFORMATION: sizes, an impossible unit, and the byte count.
  auto fsReply = [](uint64_t nTotal, uint64_t nFree, uint32_t nSectors, uint32_t nBytes,
                    int nByteCountDelta) {
    Bytes body(23 + 1 + 24, 0);
    body[0] = 10;
    Le16(body, 13, 24);
    Le16(body, 15, 56);
    Le16(body, 21, static_cast<uint16_t>(1 + 24 + nByteCountDelta));
    Le64(body, 24, nTotal);
    Le64(body, 32, nFree);
    Le32(body, 40, nSectors);
    Le32(body, 44, nBytes);
    return Reply(0x32, 0, body);
  };
  const struct {
    uint64_t nTotal, nFree;
    uint32_t nSectors, nBytes;
    int nDelta;
    bool bOk;
    int nKind;
  } fs[] = {
      {1000, 250, 8, 512, 0, true, 0},     {1000, 250, 0, 512, 0, false, 9},
      {1ull << 60, 1, 1, 16, 0, false, 9}, {1ull << 59, 1, 1, 16, 0, true, 0},
      {1000, 250, 8, 512, 1, false, 6},
  };
  for (const auto& c : fs) {
    TavCIFSMessage<TavCIFSTrans2Response, SMB_COM_TRANSACTION2> t2;
    t2.m_payload.m_nSubcommand = 3;
    t2.m_payload.m_nLevelOfInterest = 259;
    Bytes b = fsReply(c.nTotal, c.nFree, c.nSectors, c.nBytes, c.nDelta);
    unsigned long n = 0;
    TavTermErr err;
    EXPECT_EQ(t2.Read(b.data(), static_cast<unsigned long>(b.size()), n, err, sErr), c.bOk)
        << c.nTotal << " " << c.nSectors << " " << c.nDelta;
    if (c.bOk && c.nTotal == 1000) {
      EXPECT_EQ(t2.m_payload.m_nFirstSize, 4096000u);
      EXPECT_EQ(t2.m_payload.m_nSecondSize, 1024000u);
    }
    if (!c.bOk) {
      EXPECT_EQ(static_cast<int>(err.m_eErr), c.nKind) << sErr.GetRawString();
    }
  }

  // NT_TRANSACT notifications: three entries; a bad offset in the middle
  // keeps the first.
  auto entry = [](const std::string& sName, uint32_t nNext) {
    Bytes e(12 + 2 * sName.size(), 0);
    Le32(e, 0, nNext);
    Le32(e, 4, 1);
    Le32(e, 8, static_cast<uint32_t>(2 * sName.size()));
    for (size_t i = 0; i < sName.size(); ++i) e[12 + 2 * i] = static_cast<unsigned char>(sName[i]);
    return e;
  };
  auto notifyReply = [](const Bytes& params, uint32_t nTotalParams) {
    Bytes body(39, 0);
    body[0] = 18;
    Le32(body, 4, nTotalParams);
    Le32(body, 12, static_cast<uint32_t>(params.size()));
    Le16(body, 37, static_cast<uint16_t>(params.size() + 1));
    body.push_back(0);  // pad
    body.insert(body.end(), params.begin(), params.end());
    return Reply(0xA0, 0, body);
  };
  Bytes params;
  for (const Bytes& e : {entry("abcdef", 24), entry("ghijklmn", 32), entry("op", 0)}) {
    Bytes x = e;
    size_t nNext = x[0];
    if (nNext) x.resize(nNext, 0);
    params.insert(params.end(), x.begin(), x.end());
  }
  TavSmbNotifyList list;
  TavCIFSMessage<TavCIFSNtTransResponse, SMB_COM_NT_TRANSACT> nt;
  nt.m_payload.m_pList = &list;
  ASSERT_TRUE(ReadReply(nt, notifyReply(params, static_cast<uint32_t>(params.size())), sErr))
      << sErr.GetRawString();
  ASSERT_EQ(list.GetCount(), 3u);
  EXPECT_STREQ(list.GetTail().m_sFileName.GetRawString(), "op");
  list.RemoveAll();
  Bytes badParams = params;
  Le32(badParams, 24, 30);
  EXPECT_FALSE(
      ReadReply(nt, notifyReply(badParams, static_cast<uint32_t>(badParams.size())), sErr));
  EXPECT_STREQ(sErr.GetRawString(),
               "CIFS CHANGE_NOTIFY response: bad NextEntryOffset (30 is not multiple of 4)");
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_FALSE(ReadReply(nt, notifyReply(params, 200), sErr));
  EXPECT_NE(strstr(sErr.GetRawString(), "bad Total Parameter Count"), nullptr);
}
