// tav-http-download-blocks.cpp: HEAD for the size and the entity tag,
// then one ranged GET per block appended to the temporary file.

#include "portable/http/tav-http-download-blocks.h"

#include <algorithm>

#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-txn.h"

namespace {

using CStr = TAV::CStringT<char>;

void Log(ICopyCallbacks* pCallbacks, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(2, sText, nullptr);
}

// Without callbacks the download never stops early. On true the callback has the say over `err`
// and `sErr`, which the caller returns as they are.
bool ShouldStop(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  return pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr);
}

// The entity tag as a file-name part: quotes and a weak "W/" removed.
CStr EtagPart(const CStr& sEtag) {
  // The tag W/"abc" first loses its closing quote, then the leading W, slash and quote, leaving
  // abc.
  CStr s = sEtag;
  while (!s.IsEmpty() && s[0] == '"') s = s.Mid(1);
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '"') s = s.Left(s.GetLength() - 1);
  while (!s.IsEmpty() && (s[0] == 'W' || s[0] == '/' || s[0] == '"')) s = s.Mid(1);
  // The tag is text from the server and becomes part of a local path, so it is made a valid file
  // name first.
  TavMakeValidFileName(s, 200);
  return s;
}

// A block is taken only as a 206 of exactly the range asked for.
bool CheckBlock(const TavHttpTxn& txn, int64_t nPos, int64_t nBlock, int64_t nFileSize,
                const CStr& sRange, TavTermErr& err, CStr& sErr) {
  // For `nPos` 1000, `nBlock` 500 and a 2200-byte file the header must read "bytes
  // 1000-1499/2200". Because the total is compared too, a file whose length changed since the HEAD
  // is refused.
  CStr sWant;
  sWant.Format("bytes %lld-%lld/%lld", static_cast<long long>(nPos),
               static_cast<long long>(nPos + nBlock - 1), static_cast<long long>(nFileSize));
  if (txn.m_nStatus == 206 && txn.m_sRecvBodyStrA.GetLength() == nBlock &&
      txn.GetRecvHeader("content-range") == sWant)
    return true;
  err = static_cast<TavErrType>(9);
  sErr.Format("unexpected answer to range %s: status %d, %lld bytes", sRange.GetRawString(),
              static_cast<int>(txn.m_nStatus),
              static_cast<long long>(txn.m_sRecvBodyStrA.GetLength()));
  return false;
}

}  // namespace

// The HEAD fixes the total size and the temporary name, the temporary file's length gives the
// starting position, and the loop fetches the rest over the same connection. A failure or stop
// inside the loop leaves the blocks already written for a later call.
bool TavDownloadFileInBlocks(const CStr& sFileUrl, const CStr& sLocalFilePath, uint32_t nBlockSize,
                             TavHttpConnection& conn, int64_t& nFileSize,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sLine;
  Log(pCallbacks, sLine.Format("TavDownloadFileInBlocks: sFileUrl=%s sLocalFilePath=%s",
                               sFileUrl.GetRawString(), sLocalFilePath.GetRawString()));
  if (nBlockSize == 0) {
    // An empty range would never advance the position.
    err = TavTErr_Failure;
    sErr = "block size 0: nothing would be downloaded";
    return false;
  }
  if (ShouldStop(pCallbacks, err, sErr)) return false;
  conn.Init();
  TavHttpConnectoid target;
  target.m_sUrlA = sFileUrl;
  // One transaction serves the HEAD and all the GETs; the loop changes its method and range.
  TavHttpTxn txn;
  txn.m_sMethodA = "HEAD";
  if (!DoTavHttpNoClose(target, conn, txn, pCallbacks, err, sErr)) return false;
  if (ShouldStop(pCallbacks, err, sErr)) return false;
  nFileSize = txn.m_nRespBodyLen;
  // The size bounds the loop and is part of every expected "content-range", so the download cannot
  // go on without it.
  if (nFileSize < 0) {
    err = static_cast<TavErrType>(9);
    sErr.Format("no Content-Length in the HEAD response of %s", sFileUrl.GetRawString());
    return false;
  }
  CStr sFolder, sName, sSuffix;
  TavSplitFilePathIntoFolderNameSuffix(sLocalFilePath, sFolder, sName, sSuffix);
  // A changed tag gives a different temporary name, so bytes of an earlier content are not
  // continued with those of the new one.
  const CStr sEtag = EtagPart(txn.GetRecvHeader("etag"));
  const CStr sTemp = sFolder + "/" + sName + "-" + (sEtag.IsEmpty() ? CStr("temp") : sEtag) + "." + sSuffix;
  int64_t nLocal = 0;
  // Separate error variables keep a missing temporary file, the normal case on a first call, out
  // of the caller's error; it counts as length 0.
  TavTermErr errSize;
  CStr sSizeErr;
  if (!QzGetFileSize(sTemp, nLocal, errSize, sSizeErr)) nLocal = 0;
  // A length equal to `nFileSize` is kept: the loop then has nothing to fetch and the file is just
  // moved into place.
  if (nLocal > 0 && (sEtag.IsEmpty() || nLocal > nFileSize)) {
    // Not known to be a prefix of this file: start again.
    if (!QzDeleteFile(sTemp, err, sErr)) return false;
    nLocal = 0;
  }
  Log(pCallbacks, sLine.Format("TavDownloadFileInBlocks: sLocalFileTempPath=%s nLocalFileSize=%lld",
                               sTemp.GetRawString(), static_cast<long long>(nLocal)));
  CTavFileBufIO file;
  if (!QzOpenLocalFileForWrite(sTemp, true, 0x800001A4, file, err, sErr)) return false;
  // With blocks of 1000 and a 2200-byte file, a start at 700 asks for 700-1699 and then 1700-2199.
  for (int64_t nPos = nLocal; nPos < nFileSize;) {
    if (ShouldStop(pCallbacks, err, sErr)) return false;
    const int64_t nBlock = std::min<int64_t>(nBlockSize, nFileSize - nPos);
    CStr sRange;
    sRange.Format("bytes=%lld-%lld", static_cast<long long>(nPos),
                  static_cast<long long>(nPos + nBlock - 1));
    txn.m_reqHeaders.SetOutHeader("Range", sRange);
    txn.m_sMethodA = "GET";
    // The order matters: the answer is checked before its bytes are written, and the position
    // advances only after the flush.
    if (!TavHttpSendReceiveTxn(txn, conn, err, sErr) ||
        !CheckBlock(txn, nPos, nBlock, nFileSize, sRange, err, sErr) ||
        !QzWriteStrToLocalFile(file, txn.m_sRecvBodyStrA, err, sErr) ||
        !QzFlushLocalWriteFile(file, err, sErr))
      return false;
    nPos += nBlock;
  }
  // The file is closed before the move, and a failed close prevents the move, leaving the local
  // path as it was.
  if (!QzCloseLocalFile(file, err, sErr) || !QzMoveFile(sTemp, sLocalFilePath, err, sErr))
    return false;
  Log(pCallbacks, "TavDownloadFileInBlocks: ret OK");
  return true;
}
