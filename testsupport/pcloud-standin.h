// pcloud-standin.h: a stand-in for the pCloud online storage service,
// which lies outside the system: its OAuth2 authorization and token
// endpoints, the JSON API methods the pCloud file system calls, the change
// feed, and a download host, all on one loopback port (TLS and plain).
//
//   CPCloudStandin cloud;
//   ASSERT_TRUE(cloud.Start(&certs));      // certs for api./eapi./my./dl1. + domain
//   cloud.AddFile(0, "a.txt", "hello");    // a change made on the service
//
// Accounts: one, `m_sEmail`, whose items live in memory (folder and file
// ids share one counter; the root folder is id 0). Every change appends an
// event to the change feed ("/diff"): createfolder, deletefolder,
// createfile, modifyfile, deletefile, with a growing "diffid".
//
// Sign-in: GET "/oauth2/authorize" with "client_id", "response_type=code",
// "redirect_uri", "state", "code_challenge" and "code_challenge_method"
// answers 302 to the redirect URI with a fresh one-time "code", the
// "state" and "locationid" = `m_sLocationId`. POST "/oauth2_token" (form:
// "client_id", "client_secret", "code", "grant_type", "code_verifier")
// answers the access token when the code is the one issued and, when a
// challenge came with it, the verifier's S256 matches it (else result 2012
// "Invalid 'code' provided." or 2012 "Invalid 'code_verifier' provided.").
//
// API requests carry the token as "Authorization: Bearer <token>"; a
// token in the request target is refused (result 1000) and counted in
// `TokensInUrl`. An expired token (`ExpireToken`) answers 2095.
//
// Faults: `DropNext(n)` closes the connection of the next n API requests
// unanswered (the network lost); `FailNext(n, status)` answers the next n API requests with that
// HTTP status; `RateLimitNext(n)` answers them with result 4000; `Hold`
// keeps the answers of one method waiting until `Release` (a slow reply
// without a sleep: the test decides when it comes), `WaitHeld` waits until
// such a request has arrived; `FreezeFeed` makes changes the feed never
// reports.
//
// Thread-safety: the test may change the account between requests and
// while requests run (one lock guards the account).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CPCloudStandin : public CStandinServer {
 public:
  explicit CPCloudStandin(const std::string& sDomain = "pcloud.test");

  struct Item {
    bool bFolder = false;
    int64_t nId = 0;
    int64_t nParent = -1;
    std::string sName;
    std::string sContent;
    uint32_t tMod = 1700000000, tCre = 1700000000;
  };

  // Changes made on the service (each is a feed event). Return the new id.
  int64_t AddFolder(int64_t nParent, const std::string& sName);
  int64_t AddFile(int64_t nParent, const std::string& sName, const std::string& sContent);
  bool DeleteItem(int64_t nId);
  bool RenameItem(int64_t nId, int64_t nNewParent, const std::string& sName);
  // A copy of an item (false when there is none) and the id at a path.
  bool GetItem(int64_t nId, Item& item) const;
  int64_t IdOfPath(const std::string& sPath) const;

  void ExpireToken();
  // While frozen, changes are made but the feed gets no events for them.
  void FreezeFeed(bool bFrozen);
  void FailNext(int nCount, int nStatus);
  void RateLimitNext(int nCount);
  // The next n API requests get no answer: their connection is closed.
  void DropNext(int nCount);
  void Hold(const std::string& sMethod);
  void Release();
  // Blocks until a held request of the method has arrived; false after
  // `nSeconds` (a broken test, not a timing assumption).
  bool WaitHeld(int nSeconds);
  int TokensInUrl() const;
  int64_t DiffId() const;
  // The "diffid" of the last "/diff" request (-1 before any).
  int64_t LastDiffFrom() const;
  // The last "code_challenge_method" and "code_verifier" seen.
  std::string LastChallengeMethod() const;
  std::string LastVerifier() const;

  std::string m_sDomain;
  std::string m_sClientId = "pcloudclient";
  std::string m_sClientSecret = "pcloudsecret";
  std::string m_sEmail = "alice@example.org";
  std::string m_sLocationId = "1";
  int64_t m_nQuota = 10737418240;

 private:
  bool Route(CStandinRequest& r);
  bool Api(CStandinRequest& r, const std::map<std::string, std::string>& q);
  bool Authorize(CStandinRequest& r, const std::map<std::string, std::string>& q);
  bool Token(CStandinRequest& r);
  bool Json(CStandinRequest& r, const std::string& sBody);
  bool Error(CStandinRequest& r, int nResult, const std::string& sText);
  std::string Meta(const Item& item) const;
  int64_t Resolve(const std::map<std::string, std::string>& q, const char* pszId,
                  const char* pszPath) const;
  void Event(const char* pszEvent, const Item& item);
  int64_t Put(int64_t nParent, const std::string& sName, const std::string& sContent, uint32_t tMod,
              uint32_t tCre);
  int64_t IdOfPathLocked(const std::string& sPath) const;

  mutable std::mutex m_data;
  std::condition_variable m_cv;
  std::map<int64_t, Item> m_items;
  int64_t m_nNextId = 1;
  struct Ev {
    int64_t nDiff;
    std::string sJson;
  };
  std::vector<Ev> m_feed;
  int64_t m_nDiff = 0;
  int64_t m_nLastDiffFrom = -1;
  std::string m_sToken;
  int m_nTokenSerial = 0;
  bool m_bExpired = false;
  bool m_bFeedFrozen = false;
  std::map<std::string, std::string> m_codes;  // code -> challenge
  std::string m_sLastMethod, m_sLastVerifier;
  int m_nDrop = 0;
  int m_nFail = 0, m_nFailStatus = 500, m_nRateLimit = 0, m_nTokensInUrl = 0;
  std::string m_sHold;
  bool m_bHeldArrived = false;
};

}  // namespace zemo::test
