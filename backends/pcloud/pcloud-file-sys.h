// pcloud-file-sys.h: `pCloudFileSys`, the file system of a pCloud online
// storage account ("pcloud://<domain>/path"), over the provider's HTTP
// JSON API.
//
// Every API call goes through `MakeRequestJson`, which reads the reply as
// one of the records of pcloud-records.h. The access token travels in the
// "Authorization: Bearer" header, never in the request target, so that it
// does not reach server logs, proxies or our own log lines. Expired tokens
// (results 2000 and 2095) are cleared from the connection, so that the next
// request asks for a new sign-in; results 3000 to 4999 (rate limits) are
// tried again; network failures of plain requests are waited out with the
// back-off.
//
// Sign-in (`GetCredentialsFromUser`): the browser consent of
// backends/http/qz-oauth2-consent.h on the loopback callback, with a
// random "state" and a PKCE pair (S256): the consent URL carries the
// challenge, the code exchange its verifier, so a code caught on the way
// is worth nothing without this process.
//
// Two ways of working: with the account's cache store (pcloud-cache.h;
// lookups need no request once the store follows the change feed, and
// local changes are marked until the feed confirms them), or, with the
// connection's quick-browse flag, without a cache, asking the API for
// every lookup and polling after each change.
//
//   pCloudFileSys fs;
//   coords.conn.m_sUrlA = "pcloud://pcloud.com";
//   if (!fs.GetCredentialsFromUser(coords.conn, 0, pCallbacks, err, sErr)) ...
//   if (!fs.ConnectFS(coords, pCallbacks, err, sErr)) ...
//   fs.ListDir("/Docs", false, entries, err, sErr);
//
// Thread-safety: one thread uses an object at a time; the cache stores are
// shared under their process-wide lock.
#pragma once

#include <cstdint>

#include "backends/http/qz-inet-file-sys.h"
#include "backends/pcloud/pcloud-cache.h"
#include "backends/pcloud/pcloud-records.h"

// Where the provider is: settings of the process (tests point them at a
// stand-in). The API host is `<region prefix>.<domain>`.
struct pCloudSettings {
  TAV::CStringT<char> m_sDomain = "pcloud.com";
  TAV::CStringT<char> m_sAuthorizeUrl = "https://my.pcloud.com/oauth2/authorize";
  TAV::CStringT<char> m_sUsPrefix = "api";   // the default region, "US"
  TAV::CStringT<char> m_sEuPrefix = "eapi";  // the European one, "EU" (location id "2")
  TAV::CStringT<char> m_sClientId;
  TAV::CStringT<char> m_sClientSecret;
  int m_nCallbackPort = 12335;         // the loopback port of the consent's redirect
  int m_nPort = 443;                   // of the API and download hosts (always TLS)
  TAV::CStringT<char> m_sConnectAddr;  // when set, every host is reached at this address
};
// The settings in use (the client id and secret of the build).
pCloudSettings& pCloudGetSettings();

// "https://" + prefix + "." + domain (with ":port" when not 443).
TAV::CStringT<char> GetServerURI(const TAV::CStringT<char>& sRegionPrefix);

class pCloudFileSys : public QzInetFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  // Request flags of `MakeRequestJson`.
  static constexpr int kReqAux = 1;       // the auxiliary (download) connection
  static constexpr int kReqRecvOnly = 2;  // the request was sent before
  static constexpr int kReqNoJson = 4;    // no JSON reply to read yet

  pCloudFileSys();
  ~pCloudFileSys() override;

  // Stops monitoring (not from the constructor), then the base's reset.
  void InitFS(bool bFromConstructor) override;
  QzFileSys* Clone() override;
  bool GetBool(eFsProps nProp) override;
  CStr GetStr(eFsProps nProp) override;
  int GetInt(eFsProps nProp) override;

  // The browser sign-in: consent with state and PKCE, the code exchange,
  // the account's e-mail as user id, the token stored in the connection.
  bool GetCredentialsFromUser(QzConnectInfo& conn, long nReason, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, CStr& sErr) override;
  // The authorization endpoint with client id, "response_type=code", the
  // redirect URI and the challenge of a fresh PKCE pair (S256), whose
  // verifier the next `CompleteOAuth2Flow` of this object sends.
  bool GetOAuth2ConsentUrl(QzConnectInfo& conn, CStr& sUrl, TavTermErr& err, CStr& sErr) override;
  // "code" and "locationid" into tokens and the account's identity.
  bool CompleteOAuth2Flow(QzOAuth2Params& params, QzConnectInfo& conn, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, CStr& sErr) override;
  bool GetOAuth2Params(QzConnectInfo& conn, TavHttpConnectoid& target, CStr& sClientId,
                       CStr& sClientSecret, CStr& sRedirectUri, CStr& sPrefix, TavTermErr& err,
                       CStr& sErr) override;
  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  // Nothing: a blocked request ends through the callbacks or the network.
  void ForceStop(const CStr& sReason) override;

  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;

  bool StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;
  bool IsMonitoring() override;

  // The token of the connection (`m_sRefreshTokenA`, else
  // `m_sAccessTokenA`). Without one: kind 3 "Bearer token no longer valid,
  // re-Browse for new interactive authentication", or kind 6 for an
  // account that only has a password.
  bool GetAccessToken(bool& bHasPassword, CStr& sToken, TavTermErr& err, CStr& sErr);
  // The auxiliary connection to a download host, reused for 39 seconds.
  bool ConnectAux(const CStr& sHost, TavTermErr& err, CStr& sErr);
  // One API call (see the file comment); `txn` holds verb and target.
  template <class T>
  bool MakeRequestJson(int nFlags, TavHttpTxn& txn, T& reply, TavTermErr& err, CStr& sErr);

  // Cache synchronisation (pcloud-sync.cpp).
  bool UpdateCache(pCloudCacheStore& store, TavTermErr& err, CStr& sErr);
  bool UpdateCache(TavTermErr& err, CStr& sErr);
  bool PullDiffAndMerge(pCloudCacheStore& store, bool& bMore, TavTermErr& err, CStr& sErr);
  bool UpdateCacheAndGetItem(const CStr& sServerPath, pCloudItem& item, TavTermErr& err,
                             CStr& sErr);
  bool UpdateCacheIfItemChanged(const CStr& sServerPath, bool bCheckChildren, pCloudItem& item,
                                TavTermErr& err, CStr& sErr);
  bool MarkItemCommon(const pCloudItem& item, uint32_t nExpectedTag, bool bChanged, TavTermErr& err,
                      CStr& sErr);
  bool MarkItemAsMoved(const pCloudItem& src, const pCloudItem& dst, uint32_t nExpectedTag,
                       TavTermErr& err, CStr& sErr);
  bool DeleteCacheItem(const pCloudItem& item, TavTermErr& err, CStr& sErr);

  // Cache-less helpers (pcloud-ops.cpp).
  bool ListItemsCommon(const CStr& sQuery, TAV::CTavList<pCloudItem>& items, TavTermErr& err,
                       CStr& sErr);
  bool GetItem(const CStr& sServerPath, pCloudItem& item, TavTermErr& err, CStr& sErr);
  bool WaitObject(uint32_t nExpected, const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool IsCacheLess() const { return m_Coords.conn.m_nonper.m_bQuickBrowse; }

  CStr m_sAccountID;           // the connection's user id; the cache store's key
  CStr m_sUploadBoundaryA;     // of an empty-file upload in progress
  TavHttpConnection m_aux;     // the download connection
  int64_t m_tAuxLastUse = 0;   // Unix seconds
  QzExpBackoff m_waitBackoff;  // paces the waits for server-side changes
  int64_t m_nMonitorID = -1;
  bool m_bBroken = false;  // a service stayed unreachable past its wait limit
  CStr m_sPkceVerifier;    // of the sign-in under way; a secret

 private:
  bool RequestCore(int nFlags, TavHttpTxn& txn, bool& bSent, TavTermErr& err, CStr& sErr);
};
