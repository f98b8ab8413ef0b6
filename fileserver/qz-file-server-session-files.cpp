// qz-file-server-session-files.cpp: the open files of a file-server
// session, charged against the user's and the server's bounds around the
// open and close verbs (rules: qz-file-server-session.h).
//
// The session's file system keeps one file per descriptor number: opening
// a number that is open already closes the file it held first. So the
// session charges one open file per descriptor number that an open verb
// opened, and gives it back when a close verb closes that number or the
// whole file system goes. The count can only be too high (a file system
// that closed a file on its own, a failed open of an open number), never
// too low: every descriptor the verbs can leave open is charged.
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-bounds.h"
#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

bool IsOpenVerb(const CStr& sVerb) {
  return sVerb == "OpenFile" || sVerb == "OpenFileEx" || sVerb == "OpenDownload" ||
         sVerb == "OpenLockedFile";
}

bool IsCloseVerb(const CStr& sVerb) { return sVerb == "CloseFile" || sVerb == "CloseFileEx"; }

// "dix" as the verbs read it: absent or empty is 0. False when malformed;
// the verb then fails on the same reading before it opens anything.
bool ReadDix(const TavHttpServerTxn& txn, uint64_t& nDix) {
  nDix = 0;
  const CStr sValue = txn.GetInHeader("dix");
  if (sValue.IsEmpty()) return true;
  unsigned long long n = 0;
  TavTermErr err;
  CStr sErr;
  if (!QzParseUInt64(sValue, "dix", n, err, sErr)) return false;
  nDix = n;
  return true;
}

}  // namespace

bool QzFileServerSession::ChargeOpenFile(TavHttpServerTxn& txn, OpenFileTicket& ticket) {
  ticket = OpenFileTicket();
  const bool bOpen = IsOpenVerb(txn.m_sVerbA);
  if ((!bOpen && !IsCloseVerb(txn.m_sVerbA)) || !ReadDix(txn, ticket.nDix)) return true;
  ticket.bOpens = bOpen;
  ticket.bCloses = !bOpen;
  if (!bOpen) return true;
  {
    std::lock_guard<std::mutex> hold(m_openLock);
    if (m_openDescrs.count(ticket.nDix) != 0) return true;  // charged already
  }
  TavTermErr err;
  CStr sErr;
  if (QzChargeOne(QzBoundKind::kOpenFiles, m_spUserUsage, err, sErr)) {
    ticket.bCharged = true;
    return true;
  }
  txn.SetRespError(kQzBoundStatus, err, sErr);
  return false;
}

bool QzFileServerSession::OpenedPath(uint64_t nDix, CStr& sPath) {
  std::lock_guard<std::mutex> hold(m_openLock);
  auto it = m_openDescrs.find(nDix);
  if (it == m_openDescrs.end()) return false;
  sPath = it->second;
  return true;
}

void QzFileServerSession::SettleOpenFile(const OpenFileTicket& ticket,
                                         const TavHttpServerTxn& txn) {
  const bool bDone = txn.m_nRespStatus >= 200 && txn.m_nRespStatus < 300;
  bool bGiveBack = false;
  {
    std::lock_guard<std::mutex> hold(m_openLock);
    if (ticket.bOpens && bDone) {
      // Opening a number that is open replaces its file; another verb of
      // the session may have opened the same number meanwhile: one charge
      // per number.
      auto [it, bNew] = m_openDescrs.emplace(ticket.nDix, txn.m_sUriA);
      if (!bNew) it->second = txn.m_sUriA;
      bGiveBack = ticket.bCharged && !bNew;
    } else if (ticket.bOpens) {
      bGiveBack = ticket.bCharged;
    } else if (ticket.bCloses && bDone) {
      bGiveBack = m_openDescrs.erase(ticket.nDix) != 0;
    }
    m_nOpenFiles.store(static_cast<int32_t>(m_openDescrs.size()), std::memory_order_release);
  }
  if (bGiveBack) QzReleaseOne(QzBoundKind::kOpenFiles, m_spUserUsage);
}

void QzFileServerSession::ReleaseAllOpenFiles() {
  size_t nOpen = 0;
  {
    std::lock_guard<std::mutex> hold(m_openLock);
    nOpen = m_openDescrs.size();
    m_openDescrs.clear();
    m_nOpenFiles.store(0, std::memory_order_release);
  }
  for (size_t i = 0; i < nOpen; i++) QzReleaseOne(QzBoundKind::kOpenFiles, m_spUserUsage);
}
