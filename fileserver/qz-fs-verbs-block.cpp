// qz-fs-verbs-block.cpp: the block transfer verbs ("DownloadFileBlock",
// "UploadFileBlock-CompareCRC", "UploadFileBlock-SendBlocks"), whole-file
// checksums ("GetFileCheckSum") and the copy inside one file system
// ("CopyFileFs"). Blocks are compared by their MD5 digests; descriptor 0 is
// the old file, descriptor 1 the new destination of an upload. No block is
// larger than `kQzFsMaxReadLength` (uploads: 32768), and the data of one
// "DownloadFileBlock" reply stays within `kQzFsMaxRequestBody`.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr uint32_t kMaxUploadBlock = 32768;

struct BlockLine {
  char chPrefix = 0;
  unsigned long long nOffset = 0;
  unsigned int nLength = 0;
  char szDigest[65] = {};
};

// The next line of `sBody` from `iPos` (up to its LF); false without LF.
bool NextLine(const CStr& sBody, int& iPos, CStr& sLine) {
  const int iLf = sBody.Find('\n', iPos);
  if (iLf < 0) return false;
  sLine = sBody.Mid(iPos, iLf - iPos);
  iPos = iLf + 1;
  return true;
}

bool Stopped(QzFsVerbCall& call) {
  if (call.pCallbacks == nullptr || !call.pCallbacks->cbShouldStop(call.err, call.sErr))
    return false;
  QzFsReplyErr(call, 500);
  return true;
}

// Answers one block line of "DownloadFileBlock" into the reply body; false
// when the reply has been set to a failure.
bool AnswerBlock(QzFsVerbCall& call, const BlockLine& b, std::vector<uint8_t>& buf,
                 uint64_t& nDataSent) {
  if (b.nLength > kQzFsMaxReadLength) {
    QzFsReplyFail(call, 500, TavTErr_Closing, "bad buffer length");
    return false;
  }
  CStr& sOut = call.txn.m_sSendBodyStrA;
  buf.resize(b.nLength);
  uint32_t nRead = 0;
  if (!call.FS()->ReadBufPosn(0, b.nOffset, buf.data(), b.nLength, nRead, call.err, call.sErr)) {
    QzFsReplyErr(call, 500);
    return false;
  }
  if (nRead > b.nLength) nRead = b.nLength;
  if (nRead == 0) {
    sOut.AppendFormat("!%llX 0 00\n", b.nOffset);
    return true;
  }
  const CStr sMd5 = QzMd5HashAsHexStr2(buf.data(), nRead);
  const bool bSame = nRead == b.nLength && sMd5 == b.szDigest;
  if (!bSame && nDataSent + nRead > static_cast<uint64_t>(kQzFsMaxRequestBody)) {
    QzFsReplyFail(call, 500, TavTErr_Closing,
                  "DownloadFileBlock: too much data for one reply, ask for fewer blocks");
    return false;
  }
  sOut.AppendFormat(bSame ? "=%llX %X %s\n" : "!%llX %X %s\n", b.nOffset, nRead,
                    sMd5.GetRawString());
  if (!bSame) {
    sOut.Append(reinterpret_cast<const char*>(buf.data()), static_cast<int>(nRead));
    nDataSent += nRead;
  }
  return true;
}

bool VerbDownloadFileBlock(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  const CStr& sBody = call.txn.m_sRecvBodyStrA;
  int iPos = 0, nBlocks = 0;
  uint64_t nDataSent = 0;
  CStr sLine;
  std::vector<uint8_t> buf;
  for (;;) {
    if (Stopped(call)) return true;
    if (!NextLine(sBody, iPos, sLine)) break;
    BlockLine b;
    if (sscanf(sLine, "%llX %X %64s", &b.nOffset, &b.nLength, b.szDigest) < 3)
      return QzFsReplyFail(call, 500, TavTErr_Closing, "bad checksum line");
    if (!AnswerBlock(call, b, buf, nDataSent)) return true;
    nBlocks++;
  }
  QzFsLog(call, "DownloadFileBlock: nBlock=" + TavInt64ToStringA(nBlocks));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbCompareCrc(QzFsVerbCall& call) {
  if (!QzFsWriteCheck(call, call.sPath)) return true;
  const CStr& sBody = call.txn.m_sRecvBodyStrA;
  CStr& sOut = call.txn.m_sSendBodyStrA;
  int iPos = 0, nBlocks = 0;
  CStr sLine;
  while (NextLine(sBody, iPos, sLine)) {
    BlockLine b;
    if (sscanf(sLine, "%llX %X %64s", &b.nOffset, &b.nLength, b.szDigest) < 3)
      return QzFsReplyFail(call, 500, TavTErr_Closing, "bad checksum line");
    if (b.nLength > kMaxUploadBlock)
      return QzFsReplyFail(call, 500, TavTErr_Closing, "bad buffer length");
    if (!call.FS()->SetFilePosn(0, b.nOffset, call.err, call.sErr)) return QzFsReplyErr(call, 500);
    CStr sMd5;
    uint32_t nRead = 0;
    if (!call.FS()->ReadBufCrc(0, sMd5, b.nLength, nRead, call.err, call.sErr))
      return QzFsReplyErr(call, 500);
    const bool bSame = nRead == b.nLength && sMd5 == b.szDigest;
    sOut.AppendFormat(bSame ? "=%llX %X %s\n" : "!%llX %X %s\n", b.nOffset, b.nLength, b.szDigest);
    nBlocks++;
    if (Stopped(call)) return true;
  }
  QzFsLog(call, "UploadFileBlock-CompareCRC: nChunks=" + TavInt64ToStringA(nBlocks));
  return QzFsReplyOk(call, 200, "SendingCrc");
}

// One "=" block of an upload that is not in place: copied from the old
// file to the new one.
bool CopyKeptBlock(QzFsVerbCall& call, const BlockLine& b, std::vector<uint8_t>& buf) {
  buf.resize(b.nLength);
  uint32_t nRead = 0;
  if (!call.FS()->ReadBufPosn(0, b.nOffset, buf.data(), b.nLength, nRead, call.err, call.sErr))
    return QzFsReplyErr(call, 500), false;
  if (nRead == 0) {
    QzFsReplyFail(call, 500, TavTErr_Closing, "cannot read block from old destination file");
    return false;
  }
  if (!call.FS()->WriteBufPosn(1, b.nOffset, buf.data(), nRead, call.err, call.sErr))
    return QzFsReplyErr(call, 500), false;
  return true;
}

// Carries out one prefixed block line of "UploadFileBlock-SendBlocks"
// whose data (for "!") starts at `iPos`; false when the reply has been set
// to a failure.
bool ApplyBlock(QzFsVerbCall& call, const BlockLine& b, bool bInPlace, int& iPos,
                std::vector<uint8_t>& buf) {
  const CStr& sBody = call.txn.m_sRecvBodyStrA;
  if (b.chPrefix == '=') return bInPlace || CopyKeptBlock(call, b, buf);
  if (b.chPrefix != '!') {
    QzFsReplyFail(call, 500, TavTErr_Closing, "bad format of returned chunk prefix");
    return false;
  }
  if (sBody.GetLength() - iPos < static_cast<int>(b.nLength)) {
    QzFsReplyFail(call, 500, TavTErr_Closing, "BlockFileUploadSendBlocks: block data ends early");
    return false;
  }
  const auto* pData = reinterpret_cast<const uint8_t*>(sBody.GetRawString()) + iPos;
  if (!call.FS()->WriteBufPosn(bInPlace ? 0 : 1, b.nOffset, pData, b.nLength, call.err,
                               call.sErr)) {
    QzFsReplyErr(call, 500);
    return false;
  }
  iPos += static_cast<int>(b.nLength);
  return true;
}

bool VerbSendBlocks(QzFsVerbCall& call) {
  if (!QzFsWriteCheck(call, CStr())) return true;
  const CStr sSame = call.txn.GetInHeader("same-old-new");
  if (!sSame.IsEmpty() && sSame != "0" && sSame != "1")
    return QzFsReplyFail(call, 400, TavTErr_Closing, "bad same-old-new");
  const CStr& sBody = call.txn.m_sRecvBodyStrA;
  int iPos = 0, nBlocks = 0;
  CStr sLine;
  std::vector<uint8_t> buf;
  for (;;) {
    if (Stopped(call)) return true;
    if (!NextLine(sBody, iPos, sLine)) {
      if (iPos >= sBody.GetLength()) break;
      return QzFsReplyFail(call, 500, TavTErr_Closing,
                           "BlockFileUploadSendBlocks: no newline in received body");
    }
    BlockLine b;
    if (sscanf(sLine, "%c%llX %X %64s", &b.chPrefix, &b.nOffset, &b.nLength, b.szDigest) < 4)
      return QzFsReplyFail(call, 500, TavTErr_Closing, "bad checksum received");
    if (b.nLength > kMaxUploadBlock)
      return QzFsReplyFail(call, 500, TavTErr_Closing, "BlockFileUploadSendBlocks: bad buflen");
    if (!ApplyBlock(call, b, sSame == "1", iPos, buf)) return true;
    nBlocks++;
  }
  QzFsLog(call, "UploadFileBlock-SendBlocks: nChunks=" + TavInt64ToStringA(nBlocks));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetFileCheckSum(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  int nType = 0;
  if (!QzFsOptInt32(call, "type", nType)) return true;
  CStr sSum;
  CFileInfo info;
  if (!call.FS()->GetFileCheckSum(call.sPath, nType, sSum, info, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  QzFsPutInfo(call, info);
  CTavHttpHeaders headers;
  headers.SetOutHeader("cksum", sSum);
  headers.SetOutHeader("read", TavInt64ToStringA(info.size));
  QzFsLog(call, "GetFileCheckSum: cksum=" + sSum);
  QzFsReplyOk(call, 200, "SendingCrc");
  call.txn.m_outHeaders = headers;
  return true;
}

bool VerbCopyFileFs(QzFsVerbCall& call) {
  if (call.sDest.IsEmpty())
    return QzFsReplyFail(call, 400, TavTErr_Closing, "no dest in CopyFileFs");
  if (!QzFsReadCheck(call, call.sPath) || !QzFsWriteCheck(call, call.sDest)) return true;
  CFileInfo info;
  if (!call.FS()->CopyFileFs(call.sPath, call.sDest, info, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  const bool bFilled =
      !info.sNameA.IsEmpty() || info.size != -1 || info.tMod_s != 0 || info.tCre_s != 0;
  if (bFilled) {
    call.txn.m_outHeaders.SetOutHeader("locked-length", TavInt64ToStringA(info.size));
    if (info.tMod_s != 0) {
      CStr s;
      s.Format("%u", info.tMod_s);
      call.txn.m_outHeaders.SetOutHeader("locked-modtime", s);
    }
  }
  QzFsLog(call, "CopyFileFs: locked-length=" + TavInt64ToStringA(info.size));
  return QzFsReplyOk(call, 200, "OK");
}

}  // namespace

const QzFsVerbEntry kQzFsBlockVerbs[] = {
    {"CopyFileFs", nullptr, &VerbCopyFileFs},
    {"DownloadFileBlock", nullptr, &VerbDownloadFileBlock},
    {"UploadFileBlock-CompareCRC", nullptr, &VerbCompareCrc},
    {"UploadFileBlock-SendBlocks", nullptr, &VerbSendBlocks},
    {"GetFileCheckSum", nullptr, &VerbGetFileCheckSum},
    {nullptr, nullptr, nullptr},
};
