// qz-fs-verbs-list.cpp: the listing and information verbs: "ListDir",
// "ListDirPaged", "ListDirEx", "GetInfo", "GetInfoByHandle", "GetInfoEx".
// Listings leave out the system's own entries (abilities bit 4 with
// ".zemo/" in the comment) and, for accounts that do not show them, hidden
// and system items.
//
// A recursive listing of a file system that lists one folder at a time
// (the local disk) is walked here, folder by folder, with the tree state
// of `QzRecPagedListState`: entries are named relative to the listed
// folder ("sub/b.txt"), links are listed but never descended into, and no
// tree deeper than `QzRecPagedListState::kMaxLevels` is walked. "ListDir"
// answers the whole tree in one reply, which is therefore bounded like
// every reply that carries file data: a tree whose records would exceed
// `kQzFsMaxRequestBody` bytes fails, and is to be listed with
// "ListDirPaged".
#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info-ex.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;
using CList = TAV::CTavList<CFileInfo>;

constexpr uint32_t kHiddenSystemMask = 0x60000000;
// The entries fetched per step of a tree walk, as a single folder is paged.
constexpr int kTreePageSize = 2048;

bool Listed(const QzFsVerbCall& call, const CFileInfo& info) {
  if ((info.dwAbilities & 4) != 0 && info.sComment.Find(".zemo/") >= 0) return false;
  return call.ShowHidden() || (info.dwBitAttrs & kHiddenSystemMask) == 0;
}

// Writes the entries that pass the filter; returns their number.
int PutEntries(QzFsVerbCall& call, const CList& entries, bool bStump) {
  TavStrStream stream(call.txn.m_sSendBodyStrA);
  TavTermErr e;
  CStr s;
  stream.Open(false, e, s);
  int nCount = 0;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = entries.GetNext(pos);
    if (!Listed(call, info)) continue;
    if (bStump) {
      CFileInfoExStump(info).PutTic(stream, e, s);
    } else {
      info.PutTic(stream, e, s);
    }
    nCount++;
  }
  stream.Close(e, s);
  return nCount;
}

CStr Count(int n) {
  CStr s;
  s.Format("%d", n);
  return s;
}

// The whole tree below the path into the reply body, for a file system
// that lists one folder at a time. The walk has a state of its own, so a
// recursive "ListDirPaged" in progress keeps its place. False with the
// error pair set (the body emptied) when a folder cannot be listed, the
// tree is too deep or its records would exceed `kQzFsMaxRequestBody`.
bool PutTree(QzFsVerbCall& call, int& nCount) {
  QzRecPagedListState walk;
  walk.Start(call.sPath);
  const uint32_t dwMask = call.ShowHidden() ? 0 : kHiddenSystemMask;
  nCount = 0;
  do {
    CList page;
    if (!walk.PagedRecursiveFolderListFS(call.FS(), kTreePageSize, dwMask, page, call.err,
                                         call.sErr)) {
      call.txn.m_sSendBodyStrA.Empty();
      return false;
    }
    nCount += PutEntries(call, page, false);
    if (call.txn.m_sSendBodyStrA.GetLength() > kQzFsMaxRequestBody) {
      call.txn.m_sSendBodyStrA.Empty();
      call.err = TavTErr_Failure;
      call.sErr = "ListDir: the tree below " + call.sPath +
                  " is too large for one reply, list it with ListDirPaged";
      return false;
    }
  } while (!walk.m_sPageToken.IsEmpty());
  return true;
}

bool VerbListDir(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  const bool bRecursive = call.txn.GetInHeader("recursive") == "1";
  int nCount = 0;
  if (bRecursive && !call.FS()->GetBool(static_cast<QzFsPropId>(58))) {
    if (!PutTree(call, nCount)) return QzFsReplyErr(call, 500);
  } else {
    CList entries;
    if (!call.FS()->ListDir(call.sPath, bRecursive, entries, call.err, call.sErr))
      return QzFsReplyErr(call, 500);
    nCount = PutEntries(call, entries, false);
  }
  QzFsLog(call, "ListDir: items " + Count(nCount));
  return QzFsReplyOk(call, 200, "SendingListing");
}

// The session's own recursive paging over a file system that pages only
// single folders.
bool PageTreeOwn(QzFsVerbCall& call, int nPageSize, const CStr& sToken, CList& entries) {
  QzRecPagedListState& st = call.session.m_list_state;
  if (sToken.IsEmpty() && !st.m_sPageToken.IsEmpty()) {
    QzFsLog(call, "ListDirPaged: drop non-empty m_list_state as it was abandoned");
    st.Empty();
  }
  if (sToken != st.m_sPageToken) {
    const CStr sStored = st.m_sPageToken;
    st.Empty();
    call.sErr = "Received Page token does not match stored Page " + sToken + " != " + sStored;
    QzFsReplyErr(call, 500);
    return false;
  }
  if (sToken.IsEmpty()) st.Start(call.sPath);
  const uint32_t dwMask = call.ShowHidden() ? 0 : kHiddenSystemMask;
  if (!st.PagedRecursiveFolderListFS(call.FS(), nPageSize, dwMask, entries, call.err, call.sErr)) {
    QzFsReplyErr(call, 500);
    return false;
  }
  if (!st.m_sPageToken.IsEmpty())
    call.txn.m_outHeaders.SetOutHeader("x-tav-next-page-token", QzEscapeUrlPC(st.m_sPageToken));
  return true;
}

bool VerbListDirPaged(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  const bool bRecursive = call.txn.GetInHeader("recursive") == "1";
  const CStr sSize = call.txn.GetInHeader("x-tav-page-size");
  int nPageSize = 0;
  if (sSize.IsEmpty()) return QzFsReplyFail(call, 400, TavTErr_Failure, "missing x-tav-page-size");
  if (!QzParseInt32(sSize, "x-tav-page-size", nPageSize, call.err, call.sErr)) {
    call.sErr = "bad x-tav-page-size (" + sSize + "): " + call.sErr;
    return QzFsReplyErr(call, 400);
  }
  const CStr sToken = QzUnescapeUrl8(call.txn.GetInHeader("x-tav-page-token"));
  CList entries;
  if (bRecursive && !call.FS()->GetBool(static_cast<QzFsPropId>(58))) {
    if (!PageTreeOwn(call, nPageSize, sToken, entries)) return true;
  } else {
    CStr sNext;
    if (!call.FS()->ListDirPaged(call.sPath, bRecursive, nPageSize, sToken, entries, sNext,
                                 call.err, call.sErr))
      return QzFsReplyErr(call, 500);
    if (!sNext.IsEmpty())
      call.txn.m_outHeaders.SetOutHeader("x-tav-next-page-token", QzEscapeUrlPC(sNext));
  }
  const int nCount = PutEntries(call, entries, false);
  call.txn.m_outHeaders.SetOutHeader("x-tav-list-size", Count(nCount));
  QzFsLog(call, "ListDirPaged: items " + Count(nCount));
  return QzFsReplyOk(call, 200, "SendingListingPage");
}

// The check items of "ListDirEx": "[", members, "]", where member "a" is a
// list "<" of Tic strings ">".
bool GetCheckItemFromTic(TavStream& stream, TAV::CTavList<CStr>& items, TavTermErr& err,
                         CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != 'a') {
      if (!GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr)) return false;
      continue;
    }
    if (!GetTicObjPrefix(stream, '<', err, sErr)) return false;
    for (;;) {
      if (!stream.Peek(ch, err, sErr)) return false;
      if (ch == '>') {
        stream.GetChar(ch, err, sErr);
        break;
      }
      CStr sItem;
      if (!GetTicCStringA(stream, 'a', sItem, err, sErr)) return false;
      items.AddTail(sItem);
    }
  }
}

bool VerbListDirEx(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  int nOptions = 0, nMax = 0;
  if (!QzFsOptInt32(call, "listdir-options", nOptions)) return true;
  TavTermErr e;
  CStr s;
  if (!QzParseInt32(call.txn.GetInHeader("max-items"), "max-items", nMax, e, s)) nMax = 0;
  TAV::CTavList<CStr> items;
  CStr sBody = call.txn.m_sRecvBodyStrA;
  if (!sBody.IsEmpty()) {
    TavStrStream stream(sBody);
    stream.Open(true, call.err, call.sErr);
    if (!GetCheckItemFromTic(stream, items, call.err, call.sErr)) return QzFsReplyErr(call, 400);
  }
  CList entries;
  if (!call.FS()->ListDirEx(call.sPath, nOptions, nMax, items, entries, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  QzFsLog(call, "ListDirEx: items " + Count(PutEntries(call, entries, true)));
  return QzFsReplyOk(call, 200, "SendingListing");
}

bool VerbGetInfo(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "GetInfoEx";
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CFileInfo info;
  bool bOk = bEx ? call.FS()->GetInfoEx(call.sPath, info, call.err, call.sErr)
                 : call.FS()->GetInfo(call.sPath, info, call.err, call.sErr);
  const bool bNotFound = !bOk && call.err == TavTerr_NotFound;
  if (!bOk && !bNotFound) return QzFsReplyErr(call, 500);
  if (bNotFound) info.Empty();
  if (bEx) {
    TavStrStream stream(call.txn.m_sSendBodyStrA);
    TavTermErr e;
    CStr s;
    stream.Open(false, e, s);
    CFileInfoExStump(info).PutTic(stream, e, s);
  } else {
    QzFsPutInfo(call, info);
  }
  call.txn.m_outHeaders.SetOutHeader("not-found", bNotFound ? "1" : "0");
  QzFsLog(call, call.sVerb + ": NF=" + (bNotFound ? "1" : "0") + " info=" + info.StrA());
  return QzFsReplyOk(call, 200, "SendingInfo");
}

bool VerbGetInfoByHandle(QzFsVerbCall& call) {
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix)) return true;
  CFileInfo info;
  if (!call.FS()->GetInfoByHandle(nDix, info, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  QzFsPutInfo(call, info);
  QzFsLog(call, "GetInfoByHandle: info=" + info.StrA());
  return QzFsReplyOk(call, 200, "SendingInfo");
}

}  // namespace

const QzFsVerbEntry kQzFsListVerbs[] = {
    {"ListDir", nullptr, &VerbListDir},
    {"ListDirPaged", nullptr, &VerbListDirPaged},
    {"ListDirEx", nullptr, &VerbListDirEx},
    {"GetInfo", nullptr, &VerbGetInfo},
    {"GetInfoByHandle", nullptr, &VerbGetInfoByHandle},
    {"GetInfoEx", nullptr, &VerbGetInfo},
    {nullptr, nullptr, nullptr},
};
