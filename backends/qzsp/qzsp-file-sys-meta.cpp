// qzsp-file-sys-meta.cpp: the name verbs of the transfer-protocol file
// system that read or change an item's times, attributes, owner, access
// control, extended attributes, length, identity and checksum, and the
// server-side copies, thumbnails and snapshots.
#include "backends/qzsp/qzsp-file-sys-internal.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/files/tav-ext-attr-map.h"
#include "portable/formats/tav-url.h"

using CStr = QzspFileSys::CStr;
using qzsp::IDec;
using qzsp::IfBit;
using qzsp::ReadBodyRecords;
using qzsp::UDec;

namespace {

// "mod-time"; "cre-time" only when not 0, unsigned or signed 32-bit.
void SetTimes(TavHttpTxn& txn, uint32_t tMod, uint32_t tCre, bool bSigned) {
  txn.m_reqHeaders.SetOutHeader("mod-time",
                                bSigned ? IDec(static_cast<int32_t>(tMod)) : UDec(tMod));
  if (tCre != 0)
    txn.m_reqHeaders.SetOutHeader("cre-time",
                                  bSigned ? IDec(static_cast<int32_t>(tCre)) : UDec(tCre));
}

// The reply of the time queries: required "mod-time", optional "cre-time".
bool TakeTimes(const TavHttpTxn& txn, uint32_t& tMod, uint32_t& tCre, TavTermErr& err, CStr& sErr) {
  if (!QzParseUInt32(txn, "mod-time", true, tMod, err, sErr)) return false;
  tCre = 0;
  return QzParseUInt32(txn, "cre-time", false, tCre, err, sErr);
}

// The map's Tic form as the request body.
bool PutAttrs(TavHttpTxn& txn, const CMapCStringAtoCTavBlob& attrs, TavTermErr& err, CStr& sErr) {
  CStr sBody;
  TavStrStream stream(sBody);
  if (!stream.Open(false, err, sErr) || !attrs.PutTic(stream, err, sErr) ||
      !stream.Close(err, sErr))
    return false;
  txn.m_sSendBodyStrA = sBody;
  return true;
}

}  // namespace

// --- times and attributes ----------------------------------------------------

bool QzspFileSys::GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                                 CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFileModTime(sPath, tMod, tCre, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFileModTime", sPath, err, sErr)) return false;
  return TakeTimes(txn, tMod, tCre, err, sErr);
}

bool QzspFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                 CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileModTime(sPath, tMod, tCre, err, sErr);
  TavHttpTxn txn;
  SetTimes(txn, tMod, tCre, false);
  return FileApiTxn(txn, "SetFileModTime", sPath, err, sErr);
}

bool QzspFileSys::SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                         TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileModTimeByHandle(nHandle, tMod, tCre, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
  SetTimes(txn, tMod, tCre, false);
  return DescrTxn(nHandle, txn, "SetFileModTimeByHandle", "", err, sErr);
}

bool QzspFileSys::SetFileModTimeEx(const CStr& sPath, uint32_t tMod, uint32_t tCre, int nInfoFlags,
                                   CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->SetFileModTimeEx(sPath, tMod, tCre, nInfoFlags, info, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  SetTimes(txn, tMod, tCre, true);
  if (!FileApiTxn(txn, "SetFileModTimeEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "SetFileModTimeEx body: ", err, sErr);
}

bool QzspFileSys::SetFileModTimeByHandleEx(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                           int nInfoFlags, CFileInfo& info, TavTermErr& err,
                                           CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->SetFileModTimeByHandleEx(nHandle, tMod, tCre, nInfoFlags, info, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  SetTimes(txn, tMod, tCre, true);
  if (!DescrTxn(nHandle, txn, "SetFileModTimeByHandleEx", "", err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "SetFileModTimeByHandleEx body: ", err, sErr);
}

bool QzspFileSys::GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre,
                                   TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFolderModTime(sPath, tMod, tCre, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFolderModTime", sPath, err, sErr)) return false;
  return TakeTimes(txn, tMod, tCre, err, sErr);
}

bool QzspFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                   CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFolderModTime(sPath, tMod, tCre, err, sErr);
  TavHttpTxn txn;
  SetTimes(txn, tMod, tCre, true);
  return FileApiTxn(txn, "SetFolderModTime", sPath, err, sErr);
}

bool QzspFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetAttributes(sPath, dwAttrs, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("attributes", UDec(dwAttrs));
  return FileApiTxn(txn, "SetAttributes", sPath, err, sErr);
}

// --- owners and access control -----------------------------------------------

bool QzspFileSys::GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFileOwnerACL(sPath, sOwnerAcl, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFileOwnerACL", sPath, err, sErr)) return false;
  sOwnerAcl = txn.m_sRecvBodyStrA;
  return true;
}

bool QzspFileSys::SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                                  CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileOwnerACL(sPath, sOwnerAcl, err, sErr);
  TavHttpTxn txn;
  txn.m_sSendBodyStrA = sOwnerAcl;
  return FileApiTxn(txn, "SetFileOwnerACL", sPath, err, sErr);
}

bool QzspFileSys::GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFileOwner(sPath, sOwner, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFileOwner", sPath, err, sErr)) return false;
  sOwner = txn.GetRecvHeader("owner");
  return true;
}

bool QzspFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileOwner(sPath, sOwner, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("owner", sOwner);
  return FileApiTxn(txn, "SetFileOwner", sPath, err, sErr);
}

bool QzspFileSys::SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                                       CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileOwnerByHandle(nHandle, sOwner, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
  txn.m_reqHeaders.SetOutHeader("owner", sOwner);
  return DescrTxn(nHandle, txn, "SetFileOwnerByHandle", "", err, sErr);
}

bool QzspFileSys::SetFileOwnerIfYouCan(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileOwnerIfYouCan(sPath, err, sErr);
  err = TavTErr_Failure;
  sErr = "QzspFileSys::SetFileOwnerIfYouCan not implemented";
  return false;
}

bool QzspFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFileACL(sPath, sAcl, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFileACL", sPath, err, sErr)) return false;
  sAcl = txn.m_sRecvBodyStrA;
  return true;
}

bool QzspFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileACL(sPath, sAcl, err, sErr);
  TavHttpTxn txn;
  txn.m_sSendBodyStrA = sAcl;
  return FileApiTxn(txn, "SetFileACL", sPath, err, sErr);
}

// --- extended attributes -----------------------------------------------------

bool QzspFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetExtendedAttrs(sPath, attrs, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetExtendedAttrs", sPath, err, sErr)) return false;
  TavStrStream stream(txn.m_sRecvBodyStrA);
  if (!stream.Open(true, err, sErr)) return false;
  if (!attrs.GetTic(stream, err, sErr)) {
    sErr = "GetInfo body: " + sErr;
    return false;
  }
  return true;
}

bool QzspFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetExtendedAttrs(sPath, attrs, err, sErr);
  TavHttpTxn txn;
  if (!PutAttrs(txn, attrs, err, sErr)) return false;
  return FileApiTxn(txn, "SetExtendedAttrs", sPath, err, sErr);
}

bool QzspFileSys::SetExtendedAttrsEx(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                     int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetExtendedAttrsEx(sPath, attrs, nInfoFlags, info, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  if (!PutAttrs(txn, attrs, err, sErr)) return false;
  if (!FileApiTxn(txn, "SetExtendedAttrsEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "SetExtendedAttrsEx body: ", err, sErr);
}

// --- length, identity, checksum ----------------------------------------------

bool QzspFileSys::SetFileLengthByName(const CStr& sPath, const uint64_t& nLength,
                                      const uint32_t& nOptions, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileLengthByName(sPath, nLength, nOptions, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("length", IDec(static_cast<int64_t>(nLength)));
  txn.m_reqHeaders.SetOutHeader("sfln-options", IDec(static_cast<int32_t>(nOptions)));
  return FileApiTxn(txn, "SetFileLengthByName", sPath, err, sErr);
}

bool QzspFileSys::SetFileLengthByNameEx(const CStr& sPath, const uint64_t& nLength,
                                        const uint32_t& nOptions, int nInfoFlags, CFileInfo& info,
                                        TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->SetFileLengthByNameEx(sPath, nLength, nOptions, nInfoFlags, info, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("length", IDec(static_cast<int64_t>(nLength)));
  txn.m_reqHeaders.SetOutHeader("sfln-options", IDec(static_cast<int32_t>(nOptions)));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  if (!FileApiTxn(txn, "SetFileLengthByNameEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "SetFileLengthByNameEx body: ", err, sErr);
}

bool QzspFileSys::GetFileIdentifier(const CStr& sPath, uint64_t& nId, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFileIdentifier(sPath, nId, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFileIdentifier", sPath, err, sErr)) return false;
  return qzsp::ReplyUInt64(txn, "file-id", nId, err, sErr);
}

bool QzspFileSys::GetFileCheckSum(const CStr& sPath, int nKind, CStr& sCheckSum, CFileInfo& info,
                                  TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetFileCheckSum(sPath, nKind, sCheckSum, info, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("type", IDec(nKind));
  if (!FileApiTxn(txn, "GetFileCheckSum", sPath, err, sErr)) return false;
  sCheckSum = txn.GetRecvHeader("cksum");
  if (sCheckSum.IsEmpty()) {
    sErr = "no cksum header";
    return false;
  }
  if (txn.m_sRecvBodyStrA.IsEmpty()) return qzsp::ReplyInt64(txn, "read", info.size, err, sErr);
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {&info}, "GetFileCheckSum body: ", err, sErr);
}

// --- server-side copies, thumbnails, snapshots -------------------------------

bool QzspFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                             CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->CopyFileFs(sFrom, sTo, info, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dest", QzEscapeUrlPC(sTo));
  if (!FileApiTxn(txn, "CopyFileFs", sFrom, err, sErr)) return false;
  if (!txn.GetRecvHeader("locked-length").IsEmpty() &&
      !qzsp::ReplyInt64(txn, "locked-length", info.size, err, sErr))
    return false;
  if (!txn.GetRecvHeader("locked-modtime").IsEmpty() &&
      !QzParseUInt32(txn, "locked-modtime", true, info.tMod_s, err, sErr))
    return false;
  return true;
}

bool QzspFileSys::DownloadThumb(const CStr& sPath, CStr& sThumb, uint32_t& nWantWidth,
                                uint32_t& nWantHeight, uint32_t& nWidth, uint32_t& nHeight,
                                TavTermErr& err, CStr& sErr) {
  nWidth = nHeight = 0;
  sThumb.Empty();
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("image-width", IDec(static_cast<int32_t>(nWantWidth)));
  txn.m_reqHeaders.SetOutHeader("image-height", IDec(static_cast<int32_t>(nWantHeight)));
  if (!FileApiTxn(txn, "DownloadThumb", sPath, err, sErr)) return false;
  if (!QzParseUInt32(txn, "image-width", false, nWidth, err, sErr) ||
      !QzParseUInt32(txn, "image-height", false, nHeight, err, sErr))
    return false;
  sThumb = txn.m_sRecvBodyStrA;
  return true;
}

bool QzspFileSys::GetShadowCopy(const CStr& sPath, CStr& sCopyPath, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetShadowCopy(sPath, sCopyPath, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetShadowCopy", sPath, err, sErr)) return false;
  sCopyPath = txn.GetRecvHeader("snapshot-path");
  if (sCopyPath.IsEmpty()) {
    sErr = "GetShadowCopy: snapshot-path not returned";
    return false;
  }
  return true;
}

bool QzspFileSys::GetVolumeSnapshot(const CStr& sVolume, CStr& sSnapshot, TavTermErr& err,
                                    CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetVolumeSnapshot(sVolume, sSnapshot, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("volume", sVolume);
  if (!FileApiTxn(txn, "GetVolumeSnapshot", "", err, sErr)) return false;
  sSnapshot = txn.GetRecvHeader("shadow-path");
  if (sSnapshot.IsEmpty()) {
    sErr = "GetVolumeSnapshot: shadow-path not returned";
    return false;
  }
  return true;
}
