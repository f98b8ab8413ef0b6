// qz-server-users.cpp: the server users of the store: the "AccountList"
// form of users.tix, lookups and changes under the store's lock, the
// questions the server asks about its users, and the local server account.
#include <unistd.h>

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-tix.h"
#include "portable/mail/tav-email-addr.h"

using CStr = TAV::CStringT<char>;

// ---------------------------------------------------------------------------
// The user list's Tix form

bool QzServAccountListGetTix(TavStream& s, QzServAccountMap& users, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "AccountList", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</AccountList>") return true;
    if (sKey != "nAccounts") {
      if (!GetTixSkip(s, sKey.GetRawString(), err, sErr)) return false;
      continue;
    }
    int32_t nCount = 0;
    if (!GetTixInt32No(s, nCount, err, sErr)) return false;
    for (int32_t i = 0; i < nCount; ++i) {
      QzServAccount a;
      if (!a.GetTix(s, err, sErr)) {
        g_lf.WriteDateLogFmtA("QzServAccountList::GetTix: account.GetTix: %s\n",
                              sErr.GetRawString());
        sErr.AppendFormat(" (account %d of %d)", i + 1, nCount);
        return false;
      }
      users.SetAt(a.UserID, a);
    }
  }
}

bool QzServAccountListPutTix(TavStream& s, QzServAccountMap& users, bool bPerComputer,
                             bool bWriteAll, int nLevel, TavTermErr& err, CStr& sErr) {
  if (!s.PutStr("<AccountList>\n", err, sErr) ||
      !PutTixInt32No(s, "nAccounts", nLevel, static_cast<int32_t>(users.GetCount()), err, sErr)) {
    return false;
  }
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    QzServAccount& a = users.GetNext(pos)->m_value;
    if (!a.PutTix(s, bPerComputer, bWriteAll, nLevel, err, sErr)) return false;
  }
  return s.PutStr("</AccountList>\n", err, sErr);
}

bool QzServerSettingsAndUsers::PutTix(TavStream& s, bool bPerComputer, bool bWriteAll, int nLevel,
                                      TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::PutTix");
  return s.PutStr("<ServerSettingsAndUsers>\n", err, sErr) &&
         TavStreamWriteByte(s, ' ', 2 * nLevel, err, sErr) && s.PutStr("Settings = ", err, sErr) &&
         Settings.PutTix(s, bWriteAll, nLevel + 1, err, sErr) &&
         TavStreamWriteByte(s, ' ', 2 * nLevel, err, sErr) && s.PutStr("Users = ", err, sErr) &&
         QzServAccountListPutTix(s, m_users, bPerComputer, bWriteAll, nLevel + 1, err, sErr) &&
         s.PutStr("</ServerSettingsAndUsers>\n", err, sErr);
}

bool QzServerSettingsAndUsers::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetTix");
  if (!GetTixObjPrefix(s, "ServerSettingsAndUsers", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</ServerSettingsAndUsers>") return true;
    bool bOk = true;
    if (sKey == "Settings") {
      bOk = Settings.GetTix(s, err, sErr);
    } else if (sKey == "Users") {
      m_users.RemoveAll();
      bOk = QzServAccountListGetTix(s, m_users, err, sErr);
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

// ---------------------------------------------------------------------------
// Lookups and changes

bool QzServerSettingsAndUsers::GetUser(const CStr& sUserId, QzServAccount& acct, CStr& sErr) {
  QzCritSecLock lock(m_cs, "GetUser");
  if (m_users.Lookup(sUserId, acct)) return true;
  sErr.Format("User not found: %s", sUserId.GetRawString());
  return false;
}

bool QzServerSettingsAndUsers::FindUser(const CStr& sName, QzServAccount& acct, CStr& sErr) {
  QzCritSecLock lock(m_cs, "FindUser");
  int nPos = -1;
  TavTermErr errAddr;
  CStr sAddrErr;
  if (!TavIsGoodEmailAddr(sName, false, nPos, errAddr, sAddrErr)) return GetUser(sName, acct, sErr);
  for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = m_users.GetNext(pos)->m_value;
    if (a.EMail.GetLength() == sName.GetLength() && a.EMail.CompareNoCase(sName) == 0) {
      acct = a;
      return true;
    }
  }
  sErr.Format("User not found for '%s'", sName.GetRawString());
  return false;
}

bool QzServerSettingsAndUsers::AddUser(QzServAccount& acct, CStr& sErr) {
  QzCritSecLock lock(m_cs, "AddUser");
  QzServAccount stored;
  if (m_users.Lookup(acct.UserID, stored)) {
    acct = stored;
    sErr.Format("User exists already: %s", acct.UserID.GetRawString());
    return false;
  }
  m_users.SetAt(acct.UserID, acct);
  return true;
}

bool QzServerSettingsAndUsers::SetUser(const CStr& sUserId, const QzServAccount& acct, CStr& sErr) {
  QzCritSecLock lock(m_cs, "SetUser");
  QzServAccount stored;
  if (!m_users.Lookup(sUserId, stored)) {
    sErr.Format("Cannot set User %s that is not found", sUserId.GetRawString());
    return false;
  }
  m_users.SetAt(sUserId, acct);
  return true;
}

bool QzServerSettingsAndUsers::DeleteUser(const CStr& sUserId, CStr& sErr) {
  QzCritSecLock lock(m_cs, "DeleteUser");
  if (m_users.RemoveKey(sUserId)) return true;
  sErr.Format("User not found: %s", sUserId.GetRawString());
  return false;
}

void QzServerSettingsAndUsers::GetUserListCopy(QzServAccountMap& users) {
  QzCritSecLock lock(m_cs, "GetUserListCopy");
  users.Copy(m_users);
}

bool QzServerSettingsAndUsers::GetUserStatus(const CStr& sUserId, TavErrType& eErr, CStr& sText,
                                             QzConnectStage& eStage) {
  QzCritSecLock lock(m_cs, "GetUserStatus");
  QzServAccount a;
  if (!m_users.Lookup(sUserId, a)) return false;
  eErr = a.RegStatusErr;
  sText = a.RegStatusText;
  eStage = a.RegStage;
  return true;
}

bool QzServerSettingsAndUsers::GetUserStatus(const CStr& sUserId, bool& bNeedsOtp, CStr& sText,
                                             QzConnectStage& eStage) {
  bNeedsOtp = false;
  TavErrType eErr = TavTErr_None;
  if (!GetUserStatus(sUserId, eErr, sText, eStage)) return false;
  bNeedsOtp = eErr == static_cast<TavErrType>(3);
  return true;
}

void QzServerSettingsAndUsers::SetUserStatus(const CStr& sUserId, TavErrType eErr,
                                             const CStr& sText, QzConnectStage eStage) {
  QzCritSecLock lock(m_cs, "SetUserStatus");
  auto* pPair = m_users.Lookup(sUserId);
  if (pPair == nullptr) return;
  QzServAccount& a = pPair->m_value;
  a.RegStatusErr = eErr;
  a.RegStatusText = sText;
  a.RegStage = eStage;
}
