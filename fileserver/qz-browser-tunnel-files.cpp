// qz-browser-tunnel-files.cpp: the "files" verb of the browser tunnel: the
// session's grants, file system and identity on its first file request,
// then the folder page, the download or the thumbnail refusal.
//
// Lock order: the user record's lock (grant lookup only), the grant
// record's lock (fetch and target build, mediator call included), then the
// session's lock until the reply is sent; never two at once.
#include <ctime>

#include "backends/local/home-file-sys.h"
#include "fileserver/qz-browser-tunnel-internal.h"
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-folder-grants.h"
#include "fileserver/qz-home-fs-server.h"
#include "fileserver/qz-impersonate.h"
#include "fileserver/qz-public-links.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-async-task.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-protect.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-msort.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/files/tav-path.h"
#include "portable/http/tav-http-helpers.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

// Compared with whole minutes, rounded down: grants fetched 299 seconds ago count as 4 and are
// reused, at 300 seconds they count as 5 and are fetched again.
constexpr int64_t kGrantsMinutes = 5;

// sPath is sList put through GfUrlUnEscape8. The links of the folder page are built from sList,
// while listing, opening and the read check take sPath, so the two must not be swapped.
struct FilesQuery {
  CStr sTicketKey, sSid, sPrefix, sList, sPath, sThumb;
};

// A field missing from the query stays empty, and the later steps give that a meaning: no ticket
// key refuses the request, no dir is the top folder without a way up, no thumb is a plain
// download.
FilesQuery ReadQuery(QzWebUiRequest& r) {
  TavFormDataMap form;
  TavTermErr e;
  CStr s;
  ParseFormData(r.txn.m_sQueryA, form, e, s);
  FilesQuery q;
  form.Lookup("tkey", q.sTicketKey);
  form.Lookup("sid", q.sSid);
  form.Lookup("prefix", q.sPrefix);
  form.Lookup("dir", q.sList);
  form.Lookup("thumb", q.sThumb);
  q.sPath = GfUrlUnEscape8(q.sList);
  return q;
}

// Step 3: the grants of the ticket, fetched when five minutes old. False
// with `r.err` and `r.sErr` set. REQUIRES: `rec.Lock` held.
bool FreshGrants(QzWebUiRequest& r, QmServerFolderGrants& rec, const CStr& sTicketKey) {
  const int64_t tNow = static_cast<int64_t>(time(nullptr));
  // The cast turns a negative age into a huge number. The test below therefore asks first for a
  // record never filled (time 0) and for a time in the future, as after the clock was set back;
  // both lead to a fetch.
  const uint64_t nMinutes = static_cast<uint64_t>(tNow - rec.GrantsTime) / 60;
  if (rec.GrantsTime == 0 || rec.GrantsTime > tNow || nMinutes >= kGrantsMinutes) {
    CStr sLog;
    sLog.Format("WebUI New/Update Folder Grants at: %s nSinceGrantsMin=%llu",
                sTicketKey.GetRawString(), static_cast<unsigned long long>(nMinutes));
    r.Log(2, sLog);
    // Stamped before the call and whatever its outcome, so a failure is kept as long as a success:
    // until the five minutes are over, requests with this ticket get the stored error and the
    // mediator is not asked again.
    rec.GrantsTime = tNow;
    CStr sSecret, sTicketIp;
    rec.GrantsValid = QzGetServerSharedFolder(r.acct, r.sVirtCompId, r.sFrUserId, sTicketKey,
                                              sSecret, sTicketIp, rec.Grants, r.pProgress, r.err,
                                              r.sErr);
    CStr sText;
    if (rec.GrantsValid) {
      rec.TicketKey = sTicketKey;
      // New grants make the old target list stale; clearing the flag has PrepareHome build the
      // targets anew.
      rec.HomeStuffed = false;
      // The address that came with the ticket must equal the client's exactly. If it differs, the
      // fetched grants are marked invalid again and the refusal is stored like a failed fetch.
      if (sTicketIp == r.sClientIp) return true;
      rec.GrantsValid = false;
      rec.GrantsErrKind = TavTErr_Failure;
      sText = "Client IP addr changed " + sTicketIp + " -> " + r.sClientIp;
    } else {
      sText = "QzGetServerSharedFolder: " + r.sErr;
      rec.GrantsErrKind = r.err;
    }
    rec.GrantsErrText = sText;
    r.err = rec.GrantsErrKind;
    r.sErr = sText;
    return false;
  }
  // Reached only while the last answer is recent: either the grants still hold, or the stored
  // error is given once more.
  if (rec.GrantsValid) return true;
  r.err = rec.GrantsErrKind;
  r.sErr = rec.GrantsErrText;
  return false;
}

// What EnsureFs needs from the grant record, copied out under that record's lock, so that the file
// system can be built later under the session's lock without touching the record.
struct HomeView {
  bool bServerTop = false, bDirect = false;
  QzHomeConnTargets targets;
};

// Steps 2 to 5. False with the reply sent (`bResult`).
bool PrepareHome(QzWebUiRequest& r, const FilesQuery& q, HomeView& view, bool& bResult) {
  // The registry takes the user record's lock for the lookup.
  QmServerFolderGrants* pRec = &QzFindOrCreateFolderGrants(*r.spUser, q.sTicketKey);
  // Held until return, so of several requests arriving with the same ticket one fetches and builds
  // while the others wait and then find the result ready.
  QzCritSecLock hold(pRec->Lock, "QzStartBrowserSessionOnFirstTxn-GrantFill");
  if (!FreshGrants(r, *pRec, q.sTicketKey)) {
    bResult = r.HtmlError(r.sErr);
    return false;
  }
  if (!pRec->HomeStuffed) {
    pRec->HomeStuffed = true;
    if (!g_server.OfficialComputed.load()) g_server.ComputeOfficial();
    bool bBrowserSetup;
    {
      // The inner block lets the settings lock go as soon as the flag is copied, so it is not held
      // during the home build below.
      QzCritSecLock hs(g_server.Lock(), "QzStartBrowserSessionOnFirstTxn-Settings");
      bBrowserSetup = g_server.Settings.m_bBrowserSetupDone;
    }
    if (!QzStuffHomeFsForServerTop(r.acct, g_server.OfficialStorage.load(), bBrowserSetup, pRec,
                                   r.pProgress, r.err, r.sErr)) {
      bResult = r.HtmlError("Cannot Stuff Home FS for Server Top Listing: " + r.sErr);
      return false;
    }
  }
  view.bServerTop = q.sTicketKey.IsEmpty() || pRec->ServerTopMode;
  view.bDirect = pRec->DirectTranslation;
  view.targets.Copy(pRec->Targets);
  return true;
}

// Step 9: the session's file system, made and connected once.
bool EnsureFs(QzWebUiRequest& r, QzFileServerSession& fsess, const HomeView& view, bool& bResult) {
  // A session keeps the file system it got first; the view is used only when there is none yet.
  if (fsess.m_pFS != nullptr) return true;
  r.Log(2, CStr("Allocating FS: m_bServerTopMode=") + (view.bServerTop ? "1" : "0"));
  bool bTavSmb;
  {
    QzCritSecLock hs(g_server.Lock(), "QzStartBrowserSessionOnFirstTxn-Settings");
    bTavSmb = g_server.Settings.m_bTavSmb_Server;
  }
  QzFileSys* pMade = FileSysLib::CreateByUrl(view.bServerTop ? "home://" : "qhome://");
  // The cast yields null both when nothing was created and when the object is of another type. The
  // delete covers both, since deleting null does nothing. Until m_pFS is set further down, this
  // function owns the object.
  HomeFileSys* pHome = pMade != nullptr ? dynamic_cast<HomeFileSys*>(pMade) : nullptr;
  if (pHome == nullptr) {
    delete pMade;
    bResult = r.Fail(TavTErr_Failure, "Cannot allocate Home FS at qhome://");
    return false;
  }
  pHome->ServerTopMode = view.bServerTop ? 1 : 0;
  pHome->DirectTranslation = view.bDirect ? 1 : 0;
  pHome->Targets.RemoveAll();
  for (size_t i = 0; i < view.targets.GetCount(); i++) pHome->AddTarget(view.targets[i]);
  pHome->SmbScheme = bTavSmb ? "smbd://" : "smb://";
  pHome->SetSystemUserId(r.acct.SysUserID);
  fsess.m_pFS = pHome;
  fsess.m_coords = QzFolderCoords();
  if (!fsess.m_pFS->ConnectFS(fsess.m_coords, r.pProgress, r.err, r.sErr)) {
    bResult = r.HtmlError(r.sErr);
    return false;
  }
  return true;
}

CStr E(const CStr& s) { return TavHtmlEscapeA(s); }
// The browser undoes the HTML escaping first and the percent-encoding after it, so they are
// applied in the reverse order here. Without the encoding, an ampersand in a file name would begin
// a new query parameter.
CStr Q(const CStr& s) { return TavHtmlEscapeA(GfStandardUrlEncodeA(s)); }

int CompareEntries(const void* a, const void* b, void*) {
  return CListDirTask::_CompareFileInfo(*static_cast<const CFileInfo*>(a),
                                        *static_cast<const CFileInfo*>(b));
}

// The folder page. Every text is escaped for HTML and its single-quoted
// attributes, every query value percent-encoded first.
bool ListFolder(QzWebUiRequest& r, QzFileSys& fs, const FilesQuery& q) {
  TAV::CTavList<CFileInfo> list;
  if (!fs.ListDir(q.sPath, false, list, r.err, r.sErr)) {
    r.sErr = "Listing Folder: " + q.sPath;
    return r.HtmlError(r.sErr);
  }
  TAV::CTavArray<CFileInfo> entries;
  // ListDir fills a linked list; the sort and the two indexed passes below need an array.
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) entries.Add(list.GetNext(pos));
  TavMergeSortArray(entries, &CompareEntries, nullptr);
  QztpProduct product;
  QzSetupDefaultProduct(product);
  // The prefix is needed in two forms: sP begins the link itself and is only HTML-escaped, sPQ is
  // the same text as a query value, handed on so that the next page can build its links too.
  const CStr sP = E(q.sPrefix), sU = Q(r.sVirtUserId), sC = Q(r.sVirtCompShown);
  const CStr sS = Q(q.sSid), sPQ = Q(q.sPrefix);
  CStr sPage = "<h1>" + E(q.sPath) + "</h1>\n<table border=0>\n";
  CStr sRow;
  if (!q.sList.IsEmpty()) {
    // The temporary strings made by Q and E in the argument lists live until the whole Format call
    // ends, so their raw pointers stay valid for it.
    sRow.Format("<tr>\n<td><img src='%s' width=\"50\"></td>"
                "<td><a href='%s?userid=%s&amp;compid=%s&amp;dir=%s&amp;prefix=%s&amp;sid=%s'>"
                "(GO UP)</a></td><td></td></tr>\n",
                "/img/file_icon_goup.svg", sP.GetRawString(), sU.GetRawString(),
                sC.GetRawString(), Q(QzGetFolderPathOfIntFilePathA(q.sList)).GetRawString(),
                sPQ.GetRawString(), sS.GetRawString());
    sPage += sRow;
  }
  if (entries.IsEmpty())
    sPage += "<tr>\n<td></td><td>(No Files or Folders here)</a></td><td></td></tr>\n";
  for (size_t i = 0; i < entries.GetCount(); i++) {
    const CFileInfo& f = entries[i];
    // This pass takes what is a folder and not a file; the second takes the exact rest. So each
    // entry is shown once, folders first, and one of unknown type lands among the files, marked
    // with question marks.
    if (!f.IsFolderOrLinkToAny() || f.IsFileOrLinkToFile()) continue;
    const CStr sLabel = E(f.sNameA) + (f.IsLink() ? " -&gt;" : "");
    sRow.Format("<tr>\n<td><img src='%s' width=\"50\"></td>"
                "<td><a href='%s?userid=%s&amp;compid=%s&amp;dir=%s&amp;prefix=%s&amp;sid=%s'>"
                "%s</a></td>\n<td></td></tr>\n",
                "/img/file_icon_folder.svg", sP.GetRawString(), sU.GetRawString(),
                sC.GetRawString(), Q(q.sList + "/" + f.sNameA).GetRawString(),
                sPQ.GetRawString(), sS.GetRawString(), sLabel.GetRawString());
    sPage += sRow;
  }
  for (size_t i = 0; i < entries.GetCount(); i++) {
    const CFileInfo& f = entries[i];
    const bool bFile = f.IsFileOrLinkToFile();
    if (!bFile && f.IsFolderOrLinkToAny()) continue;
    // Stays empty for files below 1024 bytes: 1023 shows no size, 1024 is the first to be
    // formatted.
    CStr sSize;
    if (f.IsLink())
      sSize = " ->";
    else if (f.size >= 1024)
      sSize = Count64ToStringKMG10A(f.size);
    sRow.Format("<tr>\n%s<td><a href='https://%s/web-ui/user-%s/comp-%s/files?dir=%s&amp;dld=1"
                "&amp;sid=%s&amp;prefix=%s'>%s</a></td><td>%s</td></tr>\n",
                bFile ? "<td></td>" : "<td> ?? </td>", E(product.m_sMediatorHostA).GetRawString(),
                sU.GetRawString(), sC.GetRawString(),
                Q(q.sList + "/" + f.sNameA).GetRawString(), sS.GetRawString(),
                sPQ.GetRawString(), E(f.sNameA).GetRawString(), E(sSize).GetRawString());
    sPage += sRow;
  }
  sPage += "</table>\n";
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", "text/html; charset=utf-8");
  // Forbids scripts outright and allows only images from the page's own origin, a second barrier
  // should a file name ever get past the escaping.
  headers.SetOutHeader("Content-Security-Policy", "default-src 'none'; img-src 'self'");
  return r.txn.SendRespHeaderBody(200, "OK", headers, sPage, r.sock, r.err, r.sErr);
}

bool SendFile(QzWebUiRequest& r, QzFileSys& fs, const FilesQuery& q) {
  r.Log(2, "  Return FILE at " + q.sList);
  CFileInfo info;
  CTavFileBufIO reader;
  // Nothing has been sent yet at this point, so a failed open can still be answered with an error
  // page.
  if (!QzOpenForBufReadFS(&fs, q.sPath, info, reader, r.err, r.sErr)) {
    r.Log(2, "  FILE OPEN error: " + r.sErr);
    return r.HtmlError("Opening File: " + r.sErr);
  }
  r.Log(2, "  Opened File Info: " + info.StrA());
  bool bHeadSent = false;
  bool bReadFailed = false;
  // The two flags tell the failures apart: bReadFailed means the file and not the connection was
  // at fault, bHeadSent that the reply has begun and no error page can follow.
  const bool bSent = QzSendAttachmentChunks(r.txn, r.sock, fs, q.sPath, reader, bHeadSent,
                                            bReadFailed, r.err, r.sErr);
  // Separate error variables, so that closing the download does not overwrite the send error in
  // r.err and r.sErr, which is reported below.
  TavTermErr e;
  CStr s;
  fs.CloseDownload(bSent, e, s);
  if (bSent) return true;
  if (bReadFailed) {
    r.Log(2, "  FILE READ error: " + r.sErr);
    r.sErr = "Reading File: " + q.sPath;
    if (!bHeadSent) return r.HtmlError(r.sErr);
  }
  // A reply already begun cannot be mended: only a cut tells the browser.
  r.sock.DisconnectOnly(true);
  r.sock.Init();
  return false;
}

// Each path ends in an error page: status 500 when the path is refused or resolves to nothing, 400
// when it passes both checks.
bool ServeThumb(QzWebUiRequest& r, QzFileSys& fs, const FilesQuery& q) {
  TavTermErr e;
  CStr sWhy;
  if (!DoesNotDamageSystem(q.sList, true, &fs, e, sWhy)) return r.HtmlError(sWhy, 500);
  if (fs.GetResolvedUrl(q.sList).IsEmpty()) return r.HtmlError("empty local path", 500);
  return r.HtmlError("thumbnail generation not supported", 400);
}

// What the path is, the read check, then the page or the file.
bool ServePath(QzWebUiRequest& r, QzFileServerSession& fsess, const FilesQuery& q) {
  QzFileSys& fs = *fsess.m_pFS;
  CFileInfo info;
  if (!fs.GetInfo(q.sPath, info, r.err, r.sErr)) return r.HtmlError(r.sErr);
  // Runs at most twice. A link of undetermined type has its info replaced by its target's on pass
  // 0; pass 1 must then find a file or folder or it ends with the error page, so a chain of links
  // cannot loop.
  for (int nPass = 0;; nPass++) {
    if (info.IsFileOrLinkToFile() || info.IsFolderOrLinkToFolder()) break;
    if (nPass > 0 || !info.IsLink()) {
      r.sErr = "File type not determined for " + q.sList;
      return r.HtmlError(r.sErr);
    }
    CStr sTarget;
    bool bDrill = false;
    if (!fs.GetLinkInfo(q.sPath, sTarget, bDrill, r.err, r.sErr)) {
      r.sErr = "Cannot GetLinkInfo: " + r.sErr;
      return false;
    }
    CFileInfo target;
    // A failure here is only logged; the next pass judges whatever the target info holds.
    if (!fs.GetLinkTargetInfo(q.sPath, target, r.err, r.sErr)) {
      r.sErr = "Cannot GetLinkTargetInfo: " + r.sErr;
      r.Log(2, r.sErr);
    }
    r.Log(2, CStr(target.IsFolderOrLinkToFolder() ? "Folder Link: Drilled Down: "
                                                   : "File Link: Drilled Down: ") +
                 q.sPath + " -> " + sTarget);
    info = target;
  }
  // The read check takes no account argument, so the pointer is set before it. It points into the
  // same session object and cannot outlive what it refers to.
  fsess.m_pAccount = &fsess.m_account;
  if (!fsess.ServCheckReadOper(q.sPath, r.err, r.sErr)) {
    r.sErr = "File operation: " + r.sErr;
    return r.HtmlError(r.sErr);
  }
  // The type found on disk decides between download and page, not a query parameter.
  if (info.IsFileOrLinkToFile()) {
    if (q.sThumb.IsEmpty()) return SendFile(r, fs, q);
    return ServeThumb(r, fs, q);
  }
  fsess.m_pAccount = nullptr;
  return ListFolder(r, fs, q);
}

}  // namespace

bool QzWebUiFiles(QzWebUiRequest& r) {
  const FilesQuery q = ReadQuery(r);
  if (q.sTicketKey.IsEmpty()) return r.Fail(TavTErr_Failure, "Empty TicketKey");
  HomeView view;
  bool bResult = false;
  // Done before the session's lock is taken, so a slow mediator call does not hold up the session.
  // When a helper returns false, bResult carries the outcome of the reply it has already sent.
  if (!PrepareHome(r, q, view, bResult)) return bResult;
  QmDirectOrReceiverSession& sess = *r.spSession;
  // Held to the end of the function, so requests of one session are served one after another, a
  // long download included.
  QzCritSecLock hold(sess.SessionLock, "QzStartBrowserSessionOnFirstTxn-CreateFS");
  sess.IsBrowserSession = true;
  sess.LastActivity = static_cast<int64_t>(time(nullptr));
  QzFileServerSession* pFsess = sess.FileSession();
  if (pFsess == nullptr) return r.Fail(TavTErr_Failure, "Session has no file session");
  // This function raises and lowers the count under the session's lock, which is held here, so a
  // nonzero value comes from work running outside it. The file system is not shared with that
  // work.
  if (pFsess->m_nWorking.load() != 0) {
    r.sErr.Format("Another thread is in Session %s already, report to support",
                  sess.SessionId.GetRawString());
    r.Log(1, r.sErr);
    return r.HtmlError(r.sErr);
  }
  // Copied anew for each request and before the switch of identity, which reads this copy.
  pFsess->m_account = r.acct;
  // The files are the server user's: with no way to act as its system
  // account nothing is served (never with the daemon's own rights).
  QzThreadImpersonationScope impersonation;
  if (!FsImpersonateThread(pFsess->m_account, r.pProgress, r.err, r.sErr)) {
    r.Log(2, "Impersonation: " + r.sErr);
    return r.HtmlError("Impersonation: " + r.sErr);
  }
  // Comes after the switch, so that connecting the file system already runs as the server user's
  // system account.
  if (!EnsureFs(r, *pFsess, view, bResult)) return bResult;
  // Raised only once no early return is left, so each increase is matched by the decrease after
  // ServePath.
  pFsess->m_nWorking.fetch_add(1);
  const bool bDone = ServePath(r, *pFsess, q);
  pFsess->m_nWorking.fetch_sub(1);
  return bDone;
}
