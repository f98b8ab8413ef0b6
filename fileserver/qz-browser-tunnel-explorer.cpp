// qz-browser-tunnel-explorer.cpp: the in-browser explorer's pages, scripts,
// style sheets and images, read as they lie in the resource folder
// "web-res", the file systems' icons in its "svg" folder, and the redirect
// to its start page.
//
// Only a tail path of plain components reaches the disk: no "..", no
// component beginning with ".", none of "~%$?*\", and only text, images,
// scripts and JSON are sent.
#include <algorithm>
#include <string>

#include "fileserver/qz-browser-tunnel-internal.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/http/tav-http-helpers.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr uint32_t kPiece = 32768;

bool BadResourcePath(const CStr& sPath) {
  if (sPath.Find("..") >= 0 || sPath.Find("/.") >= 0) return true;
  for (const char c : {'~', '%', '$', '?', '*', '\\'})
    if (sPath.Find(c) >= 0) return true;
  const int nSlash = sPath.ReverseFind('/');
  return sPath.Mid(nSlash + 1).Left(1) == ".";
}

bool AllowedType(const CStr& sMime) {
  return StrLeftEqNoCase(sMime, "text/") || StrLeftEqNoCase(sMime, "image/") ||
         sMime.CompareNoCase("application/x-javascript") == 0 ||
         sMime.CompareNoCase("application/json") == 0;
}

// A file of the resource folder's "web-res" (`pszSub` below it) sent as
// it lies there.
bool SendResource(QzWebUiRequest& r, const char* pszSub, const CStr& sRel);

}  // namespace

bool QzWebUiExplorerResource(QzWebUiRequest& r) {
  const CStr& sTail = r.sTailUri;
  if (sTail.Left(5) == "/fop/")
    return r.StatusError(403, "Log file operation service not provided");
  const CStr sRel = GfPrintableA(sTail);
  if (sRel.IsEmpty()) {
    CTavHttpHeaders h;
    h.SetOutHeader("Location", "explorer/static/WebQZExplorer.html");
    return r.txn.SendRespHeader(303, "See Other", h, r.sock, r.err, r.sErr);
  }
  return SendResource(r, "", sRel);
}

bool QzWebUiIcon(QzWebUiRequest& r) {
  const CStr sRel = GfPrintableA(r.sTailUri);
  if (sRel.IsEmpty() || sRel == "/") return r.StatusError(404, "Not Found");
  return SendResource(r, "/svg", sRel);
}

namespace {

bool SendResource(QzWebUiRequest& r, const char* pszSub, const CStr& sRel) {
  if (BadResourcePath(sRel)) return r.StatusError(400, "Bad Request");
  CStr sPath = g_server.ResourcesFolder;
  // A program that names no resource folder has no explorer files (never
  // a "/web-res" at the top of the disk).
  if (sPath.IsEmpty()) return r.StatusError(404, "Not Found");
  if (sPath.Right(1) != "/") sPath += "/";
  sPath += "web-res";
  sPath += pszSub;
  if (sRel.Left(1) != "/") sPath += "/";
  sPath += sRel;
  if (TavIsFolder(sPath)) return r.StatusError(403, "Forbidden (Directory)");
  CStr sMime, sWhy;
  TavConvertExtensionToMimeType(sPath, sMime, sWhy);
  if (!AllowedType(sMime)) return r.StatusError(403, "Forbidden (MIME-type)");
  CTavHandle h;
  TavTermErr e = TavTErr_None;
  if (!QzOpenLocalFileForRead(sPath, h, e, sWhy)) {
    if (e == TavTerr_NotFound) return r.StatusError(404, "Not Found");
    return r.StatusError(500, sWhy);
  }
  int64_t nSize = 0;
  if (!QzGetFileSizeByHandle(h, nSize, e, sWhy)) return r.StatusError(500, sWhy);
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", sMime);
  headers.SetOutHeader("X-Content-Type-Options", "nosniff");
  r.txn.SetRespHeader(200, "OK", headers);
  r.txn.m_eSendBodyMode = TavBody_CallSeq;
  r.txn.m_nSendContentLength = nSize;
  if (!r.txn.SendStoredResponse(r.sock, r.err, r.sErr)) return false;
  std::string buf(kPiece, '\0');
  for (int64_t nSent = 0; nSent < nSize;) {
    uint32_t nRead = 0;
    const uint32_t nWant = static_cast<uint32_t>(std::min<int64_t>(kPiece, nSize - nSent));
    if (!QzReadLocalFile(h, buf.data(), nWant, nRead, r.err, r.sErr) || nRead == 0) {
      // The file shrank or cannot be read: the promised length cannot be
      // kept, so the connection ends with the reply unfinished.
      if (nRead == 0 && r.sErr.IsEmpty()) r.sErr = "resource shortened while sending: " + sRel;
      r.txn.m_bCloseAfterResponse = true;
      r.sock.DisconnectOnly(true);
      return false;
    }
    if (!r.txn.SendBodyStrByStr(buf.data(), nRead, r.sock, r.err, r.sErr)) return false;
    nSent += nRead;
  }
  return r.txn.SendBodyClose(r.sock, r.err, r.sErr);
}

}  // namespace
