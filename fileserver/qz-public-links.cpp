// qz-public-links.cpp: one public-link request: the designator, the
// mediator's verdict, then the download or the folder listing; see
// qz-public-links.h.
#include "fileserver/qz-public-links.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fileserver/qz-impersonate.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-file-sys.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-socket.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kCheckLinkOp[] = "server-check-link";

struct Link {
  CStr sUser, sComp, sLinkId, sThumb, sInside;
};

void Log(QzServerProgress* p, const CStr& s) {
  if (p) p->cbLog(eLogLevel(2), s, nullptr);
}

bool Fail(TavTermErr& err, CStr& sErr, TavTermErr eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// Step 3 and 4: the designator and the path inside.
bool ParseLink(const CStr& sUri, Link& link, TavTermErr& err, CStr& sErr) {
  CStr sRest;
  if (!StrLeftEqNoCaseRem(sUri, "/link/", sRest)) sRest.Empty();
  QzDesignatorParams params;
  CStr sName, sAfter;
  ParseServerDesignatorUri(sRest, params, sName, sAfter);
  link.sInside = GfUrlUnEscape8(sAfter);
  if (!TavIsPathNormalized(link.sInside, '/', false)) return Fail(err, sErr, TavTErr_Failure, "Bad URI");
  params.Lookup("user", link.sUser);
  params.Lookup("comp", link.sComp);
  params.Lookup("linkid", link.sLinkId);
  params.Lookup("thumb", link.sThumb);
  if (link.sUser.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "Empty UserId");
  if (link.sComp.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "Empty CompId");
  if (link.sLinkId.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "Empty sLinkId");
  return true;
}

// Step 8: the mediator says which local item the link designates.
bool AskMediator(const QzServAccount& acct, const Link& link, CStr& sItemPath,
                 QzServerProgress* pProgress, TavTermErr& err, CStr& sErr) {
  TavHttpConnectoid target;
  QzMediatorConn(target, kCheckLinkOp, acct.UserID, acct.GetPwd(), true);
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "POST", link.sUser, link.sComp);
  txn.m_reqHeaders.SetOutHeader("linkid", link.sLinkId);
  txn.m_reqHeaders.SetOutHeader("to-user-real", link.sUser);
  txn.m_reqHeaders.SetOutHeader("to-comp-real", link.sComp);
  if (!DoTavHttpTxnAndCloseWithRetry(txn, target, 5, 3, pProgress, err, sErr)) {
    if (err == kQzErrNeedsCustomGuiAuth) err = kQzErrServer;
    QzAddTavErrCodeReason(txn, err, sErr);
    return false;
  }
  QztpProduct product;
  QzSetupDefaultProduct(product);
  if (!QzCheckMediatorTag(product, txn, sErr)) {
    err = kQzErrServer;
    return false;
  }
  sItemPath = txn.GetRecvHeader("item-real-path");
  if (sItemPath.IsEmpty()) return Fail(err, sErr, kQzErrServer, "item-real-path is empty");
  return true;
}

std::string AsciiFallback(const CStr& sName) {
  std::string out;
  for (int i = 0; i < sName.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sName[i]);
    // Quotes and backslashes would end or escape the quoted string; "%"
    // is left out because some browsers decode "%XX" there, ";" because
    // some split the header at it.
    const bool bOut = c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '%' || c == ';';
    out += bOut ? '_' : static_cast<char>(c);
  }
  return out;
}

bool Download(TavHttpServerTxn& txn, vSocket& sock, QzFileSys& fs, const CStr& sPathInt,
              const CStr& sItemUrl, TavTermErr& err, CStr& sErr) {
  CFileInfo info;
  CTavFileBufIO reader;
  if (!QzOpenForBufReadFS(&fs, sPathInt, info, reader, err, sErr)) {
    sErr = "Opening File: " + sItemUrl + ": " + sErr;
    return false;
  }
  bool bHeadSent = false;
  bool bReadFailed = false;
  TavTermErr e;
  CStr s;
  if (QzSendAttachmentChunks(txn, sock, fs, sPathInt, reader, bHeadSent, bReadFailed, err, sErr)) {
    fs.CloseDownload(true, e, s);
    return true;
  }
  if (bReadFailed) sErr = "Reading File: " + sItemUrl + ": " + sErr;
  fs.CloseDownload(false, e, s);
  // Once the head is out (or a send failed), only a cut tells the browser.
  if (bHeadSent || !bReadFailed) {
    sock.DisconnectOnly(true);
    sock.Init();
  }
  return false;
}

CStr E(const CStr& s) { return TavHtmlEscapeA(s); }

bool Listing(TavHttpServerTxn& txn, vSocket& sock, QzFileSys& fs, const CStr& sPathInt,
             const Link& link, const CStr& sItemUrl, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries;
  if (!fs.ListDir(sPathInt, false, entries, err, sErr)) {
    sErr = "Listing Folder: " + sItemUrl + ": " + sErr;
    return false;
  }
  CStr sPage = "<h1>" + E(sPathInt) + "</h1>\n<table border=0>\n";
  if (entries.IsEmpty())
    sPage += "<tr>\n<td></td><td>(No Files or Folders here)</a></td><td></td></tr>\n";
  const CStr sLinkId = GfStandardUrlEncodeA(link.sLinkId);
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& f = entries.GetNext(pos);
    if (!f.IsFolderOrLinkToAny() || f.IsFileOrLinkToFile()) continue;
    const CStr sItem = GfStandardUrlEncodeA(link.sInside + "/" + f.sNameA);
    CStr sRow;
    sRow.Format("<tr>\n<td><img src='%s' width=\"50\"></td>"
                "<td><a href='__public__folder__link__?linkid=%s&amp;path=%s'>%s</a></td>\n"
                "<td></td></tr>\n",
                "/img/file_icon_folder.svg", sLinkId.GetRawString(), sItem.GetRawString(),
                E(f.sNameA).GetRawString());
    sPage += sRow;
  }
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& f = entries.GetNext(pos);
    const bool bFile = f.IsFileOrLinkToFile();
    const bool bOther = !bFile && !f.IsFolderOrLinkToAny();
    if (!bFile && !bOther) continue;
    const CStr sItem = GfStandardUrlEncodeA(link.sInside + "/" + f.sNameA);
    CStr sSize;
    if (f.IsLink())
      sSize = " ->";
    else if (f.size >= 1024)
      sSize = Count64ToStringKMG10A(f.size);
    CStr sRow;
    sRow.Format("<tr>\n%s<td><a href='__public__file__link__?linkid=%s&amp;path=%s'>%s</a></td>"
                "<td>%s</td></tr>\n",
                bOther ? "<td> ?? </td>" : "<td></td>", sLinkId.GetRawString(),
                sItem.GetRawString(), E(f.sNameA).GetRawString(), E(sSize).GetRawString());
    sPage += sRow;
  }
  sPage += "</table>\n";
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", "text/html; charset=utf-8");
  headers.SetOutHeader("Content-Security-Policy", "default-src 'none'; img-src 'self'");
  return txn.SendRespHeaderBody(200, "OK", headers, sPage, sock, err, sErr);
}

// Steps 11 to 15, on the item's parent folder.
bool ServeItem(TavHttpServerTxn& txn, vSocket& sock, const Link& link, const CStr& sItemPath,
               QzServerProgress* pProgress, TavTermErr& err, CStr& sErr) {
  const CStr sItemUrl = "file://" + sItemPath;
  Log(pProgress, "QzProcessLinksTxn: sLocalItemUrl=" + sItemUrl);
  const CStr sParent = QzGetFolderPathOfIntFilePathA(sItemPath);
  const CStr sPathInt = "/" + QzGetFileNameOfIntFilePathA(sItemPath) + link.sInside;
  const CStr sParentUrl = "file://" + sParent;
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl(sParentUrl));
  if (!pFs) {
    return Fail(err, sErr, TavTErr_Failure, "QzProcessLinksTxn: No Local FS for " + sParentUrl);
  }
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sParentUrl;
  if (!pFs->ConnectFS(coords, pProgress, err, sErr)) return false;
  CFileInfo info;
  if (!pFs->GetInfo(sPathInt, info, err, sErr)) {
    sErr = "Path: " + sPathInt + ": " + sErr;
    return false;
  }
  Log(pProgress, "QzProcessLinksTxn: sFilePathInt=" + sPathInt + " file_info=" + info.StrA());
  if (info.IsFileOrLinkToFile()) {
    Log(pProgress, "  Return FILE at " + sItemUrl);
    if (link.sThumb.IsEmpty()) return Download(txn, sock, *pFs, sPathInt, sItemUrl, err, sErr);
    if (pFs->GetResolvedUrl(sPathInt).IsEmpty())
      return Fail(err, sErr, TavTErr_Failure, "empty local path");
    return txn.SendRespErrorWithHtmlA(400, "thumbnail generation not supported", sock, err, sErr);
  }
  if (info.IsFolderOrLinkToFolder()) {
    Log(pProgress, "  List FOLDER at " + sItemUrl);
    return Listing(txn, sock, *pFs, sPathInt, link, sItemUrl, err, sErr);
  }
  return Fail(err, sErr, TavTErr_Failure, "File type not determined for " + sItemUrl);
}

}  // namespace

CStr QzAttachmentDisposition(const CStr& sName) {
  // RFC 5987 ext-value: attr-char as it stands, every other byte as %XX.
  static const char kAttrChars[] = "!#$&+-.^_`|~";
  std::string sExt;
  for (int i = 0; i < sName.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sName[i]);
    if (isalnum(c) || (c != 0 && strchr(kAttrChars, c) != nullptr)) {
      sExt += static_cast<char>(c);
    } else {
      char sz[4];
      snprintf(sz, sizeof(sz), "%%%02X", c);
      sExt += sz;
    }
  }
  return CStr("attachment; filename=\"") + AsciiFallback(sName).c_str() +
         "\"; filename*=UTF-8''" + sExt.c_str();
}

bool QzSendAttachmentChunks(TavHttpServerTxn& txn, vSocket& sock, QzFileSys& fs,
                            const CStr& sPath, CTavFileBufIO& reader, bool& bHeadSent,
                            bool& bReadFailed, TavTermErr& err, CStr& sErr) {
  bHeadSent = false;
  bReadFailed = false;
  CStr sType;
  CStr sTypeErr;
  if (!TavConvertExtensionToMimeType(sPath, sType, sTypeErr) || sType.IsEmpty())
    sType = "application/octet-stream";
  static const int kPiece = 32768;
  std::string buf(kPiece, '\0');
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadBufFromFS(&fs, reader, reinterpret_cast<uint8_t*>(&buf[0]), kPiece, nRead, err,
                         sErr)) {
      bReadFailed = true;
      return false;
    }
    if (!bHeadSent) {
      txn.m_outHeaders.SetOutHeader("Content-Type", sType);
      txn.m_outHeaders.SetOutHeader("Content-Disposition",
                                    QzAttachmentDisposition(QzGetFileNameOfIntFilePathA(sPath)));
      txn.m_eSendBodyMode = TavBody_CallSeq;
      txn.m_nSendContentLength = -2;
      txn.SetResponseA(200, "OK");
      if (!txn.SendStoredResponse(sock, err, sErr)) return false;
      bHeadSent = true;
    }
    if (nRead == 0) return txn.SendBodyClose(sock, err, sErr);
    if (!txn.SendBodyStrByStr(buf.data(), nRead, sock, err, sErr)) return false;
  }
}

bool QzProcessLinksTxn(TavHttpServerTxn& txn, vSocket& sock, QzServerProgress* pProgress,
                       TavTermErr& err, CStr& sErr) {
  Log(pProgress, "QzProcessLinksTxn: " + txn.m_sClientIpA + " on socket m_sd=" +
                     TavUInt64ToHexA(static_cast<uint64_t>(sock.GetSocketDescriptor())));
  txn.m_bAddStatusHeaders = false;
  Link link;
  if (!ParseLink(txn.m_sUriA, link, err, sErr)) return false;
  Log(pProgress, "QzProcessLinksTxn: LinkId=" + link.sLinkId + " ToUserId=" + link.sUser +
                     " ToCompId=" + link.sComp + " PathInside=" + link.sInside +
                     " Thumb=" + link.sThumb);
  CRefCountingPtr<QmDirectOrReceiverUser> spUser = QzFindOrCreateServerUser(link.sUser, pProgress);
  QzServAccount acct;
  {
    QzCritSecLock hold(spUser->UserLock, "QzProcessLinksTxn-UserLoad");
    spUser->UserId = link.sUser;
    CStr sWhy;
    if (!g_server.GetUser(link.sUser, acct, sWhy))
      return Fail(err, sErr, TavTErr_Failure, "Cannot get user: " + link.sUser + ": " + sWhy);
  }
  CStr sItemPath;
  if (!AskMediator(acct, link, sItemPath, pProgress, err, sErr)) return false;
  // The owner's rights for the file access, and the thread's own again
  // after this request whatever happens.
  QzThreadImpersonationScope impersonation;
  if (!FsImpersonateThread(acct, pProgress, err, sErr)) return false;
  return ServeItem(txn, sock, link, sItemPath, pProgress, err, sErr);
}
