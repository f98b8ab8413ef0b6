// qz-inet-file-sys-token.cpp: the OAuth2 access token refresh of the HTTP
// file systems (qz-inet-file-sys.h).
//
// One refresh at a time in the process: a refresh token is used once by
// some providers, so two file systems of one account must not both send it.
#include <mutex>

#include "backends/http/qz-inet-file-sys.h"
#include "filesys/qz-account-manager.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/crypto/tav-digest.h"
#include "portable/services/tav-oauth.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

std::mutex g_tokenLock;  // "QzInetFileSys::GetNewAccessToken"

// Tokens go into the log only as MD5 hashes, enough to see whether a refresh changed them; the
// user id and the scope are written in clear.
void LogTokens(const char* pszWhen, const QzConnectInfo& conn) {
  g_lf.WriteDateLogFmtA(
      "GetNewAccessTokenCommon: %s: key=%s hash(sRefreshToken)=%s hash(AccessToken)=%s scope=%s\n",
      pszWhen, conn.m_sUserIdA.GetRawString(),
      QzMd5HashAsHexStr(conn.m_sRefreshTokenA).GetRawString(),
      QzMd5HashAsHexStr(conn.m_sAccessTokenA).GetRawString(), conn.m_sApiScopeA.GetRawString());
}

}  // namespace

bool QzInetFileSys::GetNewAccessTokenCommon(TavTermErr& err, CStr& sErr) {
  if (!g_pGetAccountManager) {
    TAV_SOFTASSERT(false);
    err = TavTErr_Failure;
    sErr = "NULL GetAccountManager";
    return false;
  }
  IAccountManager* pManager = g_pGetAccountManager();
  // The lock is held to the end, through the network exchange and the saving of the account. It is
  // not recursive, so neither the account manager nor a callback may come back into this method on
  // the same thread.
  std::lock_guard<std::mutex> lock(g_tokenLock);
  QzConnectInfo& conn = m_Coords.conn;
  // Copied before LoadIfChanged, which may replace the tokens in m_Coords. If two file systems
  // hold T1 and the first one refreshes to T2, the second waits at the lock, loads T2, sees that
  // it differs from its T1 and returns without using the refresh token.
  const CStr sBefore = conn.m_sAccessTokenA;
  if (!pManager->LoadIfChanged(m_Coords, err, sErr)) {
    sErr = "QzInetFileSys::GetNewAccessToken: " + sErr;
    return false;
  }
  if (!conn.m_sAccessTokenA.IsEmpty() && conn.m_sAccessTokenA != sBefore) {
    if (m_pCallbacks)
      m_pCallbacks->cbLog(static_cast<eLogLevel>(2),
                          "Account Manager supplied new AccessToken, so use it", nullptr);
    return true;
  }
  if (m_pCallbacks)
    m_pCallbacks->cbLog(static_cast<eLogLevel>(2), "Getting new AccessToken from RefreshToken",
                        nullptr);
  TavHttpConnectoid target;
  CStr sClientId, sClientSecret, sRedirectUri, sPrefix;
  if (!GetOAuth2Params(conn, target, sClientId, sClientSecret, sRedirectUri, sPrefix, err, sErr))
    return false;
  // The provider gets the token without the prefix. With a prefix "p:", a stored "p:abc" is sent
  // as "abc", and the prefix is put back before storing. A token made of the prefix alone counts
  // as lost.
  CStr sRefresh = conn.m_sRefreshTokenA;
  bool bPrefixed = false;
  if (!sPrefix.IsEmpty() && sRefresh.GetLength() >= sPrefix.GetLength() &&
      sRefresh.Left(sPrefix.GetLength()) == sPrefix) {
    sRefresh = sRefresh.Mid(sPrefix.GetLength());
    bPrefixed = true;
  }
  if (sRefresh.IsEmpty()) {
    err = static_cast<TavErrType>(3);
    sErr = "Tokens have been lost, re-Browse with new OAuth";
    return false;
  }
  LogTokens("BEFORE", conn);
  CStr sExpires, sScope;
  bool bRejected = false;
  if (!TavOAuth2TokenSwap(target, sClientId, sClientSecret, sRedirectUri, CStr(), sRefresh,
                          conn.m_sAccessTokenA, sExpires, sScope, bRejected, m_pCallbacks, err,
                          sErr)) {
    // Only an outright rejection turns into the error that asks for a new sign-in; other failures
    // keep the code set by the exchange.
    if (bRejected) {
      err = static_cast<TavErrType>(3);
      sErr = "Saved Tokens rejected, re-Browse with new OAuth: " + sErr;
    }
    return false;
  }
  // An empty scope in the answer leaves the known one in place.
  if (!sScope.IsEmpty()) conn.m_sApiScopeA = sScope;
  conn.m_sRefreshTokenA = bPrefixed ? sPrefix + sRefresh : sRefresh;
  LogTokens("AFTER", conn);
  // A connection with this comment keeps its new tokens in memory only; the account manager is
  // neither updated nor asked to save.
  if (conn.m_sCommentA == "CompleteAllWaySyncConnection") return true;
  if (!pManager->UpdateAccount(m_Coords.sAcctKeyA, conn, err, sErr)) {
    sErr = "QzInetFileSys::GetNewAccessToken: cannot update Account: " + sErr;
    return false;
  }
  if (!pManager->SaveAndSyncInWorker("QzInetFileSys::GetNewAccessToken", err, sErr)) {
    sErr = "QzInetFileSys::GetNewAccessToken: cannot save Accounts: " + sErr;
    return false;
  }
  return true;
}
