// qz-fs-verbs-rw.cpp: the read and write verbs of open files: "ReadBufPosn",
// "ReadBuf", "ReadBufCrc", "ReadBufCrcPosn", "WriteBuf" and
// "WriteBufPosn"/"WriteBufPosnEx". Reads go straight into the reply body
// (sized to "length", cut to the count read); writes hand the request body
// to the file system as it is. "length" is refused above
// `kQzFsMaxReadLength` before anything is allocated.
#include "fileserver/qz-fs-verbs-internal.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr UNum(uint32_t n) {
  CStr s;
  s.Format("%u", n);
  return s;
}

CStr SNum(uint32_t n) {
  CStr s;
  s.Format("%d", static_cast<int>(n));
  return s;
}

// "length", required and at most `kQzFsMaxReadLength`.
bool ReadLength(QzFsVerbCall& call, uint32_t& nLength) {
  if (!QzFsReqUInt32(call, "length", nLength)) return false;
  if (nLength <= kQzFsMaxReadLength) return true;
  CStr sText;
  sText.Format("bad length: %u is more than the largest read of %u bytes", nLength,
               kQzFsMaxReadLength);
  QzFsReplyFail(call, 400, TavTErr_Closing, sText);
  return false;
}

bool VerbReadBuf(QzFsVerbCall& call) {
  const bool bPosn = call.sVerb == "ReadBufPosn";
  uint64_t nDix = 0, nPosn = 0;
  uint32_t nLength = 0, nRead = 0;
  if (!QzFsReadCheck(call, call.sPath) || !QzFsDix(call, nDix) ||
      (bPosn && !QzFsReqUInt64(call, "position", nPosn)) || !ReadLength(call, nLength))
    return true;
  CStr& sBody = call.txn.m_sSendBodyStrA;
  sBody.Empty();
  uint8_t* pBuf = reinterpret_cast<uint8_t*>(sBody.GetBuffer(static_cast<int>(nLength)));
  const bool bOk =
      bPosn ? call.FS()->ReadBufPosn(nDix, nPosn, pBuf, nLength, nRead, call.err, call.sErr)
            : call.FS()->ReadBuf(nDix, pBuf, nLength, nRead, call.err, call.sErr);
  if (!bOk || nRead > nLength) nRead = 0;
  sBody.ReleaseBuffer(static_cast<int>(nRead));
  if (!bOk) return QzFsReplyErr(call, 500);
  call.txn.m_outHeaders.SetOutHeader("read", UNum(nRead));
  QzFsLog(call, call.sVerb + ": dwRead=" + SNum(nRead));
  return QzFsReplyOk(call, 200, "SendingBuf");
}

bool VerbReadBufCrc(QzFsVerbCall& call) {
  const bool bPosn = call.sVerb == "ReadBufCrcPosn";
  uint64_t nDix = 0, nPosn = 0;
  uint32_t nLength = 0, nRead = 0;
  if (!QzFsReadCheck(call, call.sPath) || !QzFsDix(call, nDix) ||
      (bPosn && !QzFsReqUInt64(call, "position", nPosn)) || !ReadLength(call, nLength))
    return true;
  CStr sCrc;
  const bool bOk =
      bPosn ? call.FS()->ReadBufCrcPosn(nDix, nPosn, sCrc, nLength, nRead, call.err, call.sErr)
            : call.FS()->ReadBufCrc(nDix, sCrc, nLength, nRead, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  call.txn.m_outHeaders.SetOutHeader("crc", sCrc);
  call.txn.m_outHeaders.SetOutHeader("read", UNum(nRead));
  QzFsLog(call, call.sVerb + ": dwRead=" + SNum(nRead));
  return QzFsReplyOk(call, 200, "SendingCrc");
}

bool VerbWriteBuf(QzFsVerbCall& call) {
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix) || !QzFsHandleWriteCheck(call, nDix)) return true;
  const CStr& sBody = call.txn.m_sRecvBodyStrA;
  const uint32_t nCount = static_cast<uint32_t>(sBody.GetLength());
  const auto* pData = reinterpret_cast<const uint8_t*>(sBody.GetRawString());
  if (!call.FS()->WriteBuf(nDix, pData, nCount, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  QzFsLog(call, "WriteBuf: length=" + SNum(nCount));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbWriteBufPosn(QzFsVerbCall& call) {
  uint64_t nDix = 0, nPosn = 0;
  uint32_t nInfoMode = 0;
  if (!QzFsDix(call, nDix) || !QzFsHandleWriteCheck(call, nDix) ||
      !QzFsReqUInt64(call, "position", nPosn))
    return true;
  const bool bEx = call.sVerb == "WriteBufPosnEx";
  if (bEx && !QzFsInfoMode(call, nInfoMode)) return true;
  const CStr& sBody = call.txn.m_sRecvBodyStrA;
  const uint32_t nCount = static_cast<uint32_t>(sBody.GetLength());
  const auto* pData = reinterpret_cast<const uint8_t*>(sBody.GetRawString());
  CFileInfo info;
  const bool bOk =
      bEx ? call.FS()->WriteBufPosnEx(nDix, nPosn, pData, nCount, static_cast<int>(nInfoMode), info,
                                      call.err, call.sErr)
          : call.FS()->WriteBufPosn(nDix, nPosn, pData, nCount, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if (bEx && (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  QzFsLog(call, call.sVerb + ": length=" + SNum(nCount));
  return QzFsReplyOk(call, 200, "OK");
}

}  // namespace

const QzFsVerbEntry kQzFsReadWriteVerbs[] = {
    {"ReadBufPosn", nullptr, &VerbReadBuf},
    {"ReadBuf", nullptr, &VerbReadBuf},
    {"ReadBufCrc", nullptr, &VerbReadBufCrc},
    {"ReadBufCrcPosn", nullptr, &VerbReadBufCrc},
    {"WriteBuf", nullptr, &VerbWriteBuf},
    {"WriteBufPosn", "WriteBufPosnEx", &VerbWriteBufPosn},
    {nullptr, nullptr, nullptr},
};
