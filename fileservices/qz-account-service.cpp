// qz-account-service.cpp: the account manager service and its records.
#include "fileservices/qz-account-service.h"

#include <set>

#include "fileservices/qz-fs-record-util.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-url.h"

using namespace zemo::fileservices;

namespace {

// A value of another type is no error: the function returns true with bRead still false, which
// tells the member reader that the value has not been consumed, and the field keeps its default.
// False means that parsing a string failed.
bool ReadStr(TavStream& s, unsigned char ch, bool& bRead, CStr& v, TavTermErr& err, CStr& sErr) {
  if (!TavJsonStartsString(ch)) return true;
  bRead = true;
  return GetJsonQuotedStringValue(s, false, v, err, sErr);
}
// Works as ReadStr does, so a number or a string given for a flag leaves the flag as it was.
bool ReadBool(TavStream& s, unsigned char ch, bool& bRead, bool& v, TavTermErr& err, CStr& sErr) {
  if (!TavJsonStartsBool(ch)) return true;
  bRead = true;
  return GetJsonBoolValue(s, false, v, err, sErr);
}
// Sets the code, the error kind and the text together and always returns false, so that a caller
// can report and leave in one statement.
bool Fail(int32_t& nCode, int32_t nNewCode, TavTermErr& err, TavErrType eKind, CStr& sErr,
          const CStr& sText) {
  nCode = nNewCode;
  err = eKind;
  sErr = sText;
  return false;
}
// Makes the map key under which account keys are compared, so that "Work" and "work" count as one
// account. The original spelling has to be stored beside it.
std::string Lower(const CStr& s) {
  CStr t(s);
  t.MakeLower();
  return std::string(t.GetRawString(), t.GetLength());
}
// GetNext returns the current name and moves pos on. The separator is added only once s has text,
// so "a" and "b" give "a, b" with nothing at the ends.
CStr Joined(const TAV::CTavList<CStr>& names) {
  CStr s;
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    if (!s.IsEmpty()) s += ", ";
    s += names.GetNext(pos);
  }
  return s;
}

}  // namespace

// Expects s, nLevel, bSkip, err and sErr under these names in the calling method. A return inside
// body leaves only the lambda, not the method, and a member that no test matches falls through to
// "return true" with bRead unset. The body is a single macro argument, so a comma in it must stand
// inside parentheses; braces do not protect it.
#define READ_MEMBERS(body)                                \
  TavJsonReadObjectMembers(                               \
      s, nLevel, bSkip,                                   \
      [&](const CStr& n, unsigned char ch, bool& bRead) { \
        body;                                             \
        return true;                                      \
      },                                                  \
      err, sErr)

// --- Records ---------------------------------------------------------------------

void AccountHintProperties::FillFromConnectoid(const QzConnectInfo& conn) {
  // Resetting first means that a URL without a known file system leaves the initial hints and not
  // those of an earlier account.
  Init();
  QzFileSys* p = FileSysLib::GetFsInfoByUrl(conn.m_sUrlA);
  if (p == nullptr) return;
  const bool bList = QzIsUrlForListServers(conn.m_sUrlA);
  // Needs three things at once: property 100 set, property 135 not set, and a URL that is one for
  // listing servers.
  m_bListServers =
      !p->GetBool(QzFileSys::eFsProps(135)) && p->GetBool(QzFileSys::eFsProps(100)) && bList;
  m_bReadOnly = p->GetBool(QzFileSys::eFsProps(20)) || p->GetPrefix() == "mtp://" ||
                (p->GetBool(QzFileSys::eFsProps(21)) && bList);
}

bool AccountHintProperties::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  Init();
  return READ_MEMBERS(
      if (n == "list_servers") return ReadBool(s, ch, bRead, m_bListServers, err, sErr);
      if (n == "read_only") return ReadBool(s, ch, bRead, m_bReadOnly, err, sErr));
}

bool AccountHintProperties::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                    TavTermErr& err, CStr& sErr) const {
  // A flag that is false is left out unless bAll asks for all members.
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Bool("list_servers", m_bListServers, bAll || m_bListServers)
      .Bool("read_only", m_bReadOnly, bAll || m_bReadOnly)
      .End();
}

bool ListAccountsParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  // Defaults are set before reading because a missing member does not touch its field. A request
  // without max_items therefore asks for 20 accounts.
  m_sStartFrom.Empty();
  m_sFsUrl.Empty();
  m_nMaxItems = 20;
  return READ_MEMBERS(if (n == "start_from") return ReadStr(s, ch, bRead, m_sStartFrom, err, sErr);
                      if (n == "fs_url") return ReadStr(s, ch, bRead, m_sFsUrl, err, sErr);
                      if (n == "max_items" && TavJsonStartsNumber(ch)) {
                        bRead = true;
                        return GetJsonInt32Value(s, false, m_nMaxItems, err, sErr);
                      });
}

bool ListAccountsParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  // The value 20 is left out because GetJson sets the same default. The two places must change
  // together, or a written record would read back with another limit.
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("start_from", m_sStartFrom, bAll || !m_sStartFrom.IsEmpty())
      .Str("fs_url", m_sFsUrl, bAll || !m_sFsUrl.IsEmpty())
      .Int32("max_items", m_nMaxItems, bAll || m_nMaxItems != 20)
      .End();
}

bool ListAccountsResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  // All three parts are cleared, since reading appends to the list and the map and would otherwise
  // mix two pages.
  m_accounts.RemoveAll();
  m_hints.clear();
  m_sNextKey.Empty();
  return READ_MEMBERS(
      if (n == "next_account_key") return ReadStr(s, ch, bRead, m_sNextKey, err, sErr);
      if (n == "accounts" && ch == '[') {
        bRead = true;
        return TavJsonReadObjectList(
            s, nLevel,
            [&] {
              // The element is added first and then filled in place. If its parsing fails, a
              // partly filled account stays in the list, so the list is to be used only after a
              // true result.
              m_accounts.AddTail(QzServerAccount());
              return m_accounts.GetTail().GetJson(s, nLevel + 2, false, err, sErr);
            },
            err, sErr);
      } if (n == "hints" && ch == '[') {
        bRead = true;
        return TavJsonReadObjectList(
            s, nLevel,
            [&] {
              // The key and the hints are collected in locals because the members of a JSON object
              // can come in any order. The entry is stored only when the whole object has been
              // read.
              CStr sKey;
              AccountHintProperties h;
              if (!TavJsonReadObjectMembers(
                      s, nLevel + 2, false,
                      [&](const CStr& n2, unsigned char ch2, bool& bRead2) {
                        if (n2 == "AccountKey") return ReadStr(s, ch2, bRead2, sKey, err, sErr);
                        if (n2 == "hint_properties" && ch2 == '{') {
                          bRead2 = true;
                          return h.GetJson(s, nLevel + 4, false, err, sErr);
                        }
                        return true;
                      },
                      err, sErr))
                return false;
              // Indexed by the lower-case key with the original spelling kept in the value. If two
              // elements have keys that differ only in case, the later one replaces the earlier.
              m_hints[Lower(sKey)] = {sKey, h};
              return true;
            },
            err, sErr);
      });
}

bool ListAccountsResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .List("accounts", m_accounts,
            [&](const QzServerAccount& a) {
              return a.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr);
            })
      .Nested(
          "hints", true,
          [&] {
            // The map is written as an array of objects, each with its AccountKey, which is the
            // form GetJson reads back. The level offsets, 2 for an element and 4 for its
            // hint_properties, are the same in both directions.
            CTavJsonObjectWriter lw(s, nLevel, nFlags, err, sErr);
            if (!lw.BeginList()) return false;
            bool bFirst = true;
            for (const auto& entry : m_hints) {
              // A plain reference: clang 14 lets no lambda capture a structured binding.
              const auto& v = entry.second;
              if (!lw.ListElement(bFirst)) return false;
              // ListElement and EndList are both told whether an element has been written yet, so
              // bFirst may change only after ListElement has used it.
              bFirst = false;
              if (!CRecWriter(s, nLevel + 2, nFlags, err, sErr)
                       .Str("AccountKey", v.first, bAll || !v.first.IsEmpty())
                       .Nested(
                           "hint_properties", true,
                           [&] { return v.second.PutJson(s, nLevel + 4, bAll, nFlags, err, sErr); })
                       .End())
                return false;
            }
            return lw.EndList(bFirst);
          })
      .Str("next_account_key", m_sNextKey, bAll || !m_sNextKey.IsEmpty())
      .End();
}

void AccountStubData::Fill(const CStr& sKey, const QzServerAccount& acct) {
  // The hints are worked out from the account as passed in, before the calling method encrypts
  // m_conn for the reply. The service calls Fill first and EncryptOutConn second.
  m_sKey = sKey;
  m_conn = acct.m_Conn;
  m_sHomePath = acct.m_sHomePath;
  m_sDisplayName = acct.m_sName;
  m_hint.FillFromConnectoid(acct.m_Conn);
}

// The "hint" member that PutJson writes is not read here: hints are derived from the URL by the
// service, so a client cannot set them.
bool AccountStubData::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sKey.Empty();
  m_sHomePath.Empty();
  m_sDisplayName.Empty();
  // The connection is replaced by a fresh one so that a request without AcctConn does not keep the
  // URL of an earlier read.
  m_conn = QzConnectInfo();
  return READ_MEMBERS(if (n == "account_data" && ch == '{') {
    bRead = true;
    return TavJsonReadObjectMembers(
        s, nLevel + 1, false,
        [&](const CStr& n2, unsigned char ch2, bool& bRead2) {
          if (n2 == "Key") return ReadStr(s, ch2, bRead2, m_sKey, err, sErr);
          if (n2 == "HomePath") return ReadStr(s, ch2, bRead2, m_sHomePath, err, sErr);
          if (n2 == "DisplayName") return ReadStr(s, ch2, bRead2, m_sDisplayName, err, sErr);
          if (n2 == "AcctConn" && ch2 == '{') {
            bRead2 = true;
            return m_conn.GetJson(s, nLevel + 3, false, err, sErr);
          }
          return true;
        },
        err, sErr);
  });
}

bool AccountStubData::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                              TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("account_data", true,
              [&] {
                // Each Nested step runs its lambda to write the inner object and takes its result,
                // so a failure deep inside is passed up through End to the caller.
                return CRecWriter(s, nLevel + 1, nFlags, err, sErr)
                    .Str("Key", m_sKey, bAll || !m_sKey.IsEmpty())
                    .Nested("AcctConn", true,
                            [&] { return m_conn.PutJson(s, nLevel + 3, bAll, nFlags, err, sErr); })
                    .Str("HomePath", m_sHomePath, bAll || !m_sHomePath.IsEmpty())
                    .Str("DisplayName", m_sDisplayName, bAll || !m_sDisplayName.IsEmpty())
                    .Nested("hint", true,
                            [&] { return m_hint.PutJson(s, nLevel + 3, bAll, nFlags, err, sErr); })
                    .End();
              })
      .End();
}

bool RenameAccountParamsOrResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                          CStr& sErr) {
  // A missing DisplayName and an empty one look the same after reading. RenameAccount checks only
  // the key and passes the empty name on to the account manager.
  m_sKey.Empty();
  m_sDisplayName.Empty();
  return READ_MEMBERS(
      if (n == "Key") return ReadStr(s, ch, bRead, m_sKey, err, sErr);
      if (n == "DisplayName") return ReadStr(s, ch, bRead, m_sDisplayName, err, sErr));
}

bool RenameAccountParamsOrResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                          TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("Key", m_sKey, bAll || !m_sKey.IsEmpty())
      .Str("DisplayName", m_sDisplayName, bAll || !m_sDisplayName.IsEmpty())
      .End();
}

bool DeleteAccountParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                  CStr& sErr) {
  m_sKey.Empty();
  // A missing Key, or one that is not a string, ends as an empty key, which DeleteAccount refuses
  // before it looks at any account.
  return READ_MEMBERS(if (n == "Key") return ReadStr(s, ch, bRead, m_sKey, err, sErr));
}

bool DeleteAccountParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                  TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("Key", m_sKey, bAll || !m_sKey.IsEmpty())
      .End();
}

bool UnnamedBookmarkStubData::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                      CStr& sErr) {
  // An empty directory is allowed by the service methods, while an empty account key is refused by
  // them.
  m_sAcctKey.Empty();
  m_sServerDir.Empty();
  return READ_MEMBERS(if (n == "bookmark_data" && ch == '{') {
    bRead = true;
    return TavJsonReadObjectMembers(
        s, nLevel + 1, false,
        [&](const CStr& n2, unsigned char ch2, bool& bRead2) {
          if (n2 == "sAcctKeyA") return ReadStr(s, ch2, bRead2, m_sAcctKey, err, sErr);
          if (n2 == "sServerDirA") return ReadStr(s, ch2, bRead2, m_sServerDir, err, sErr);
          // Only an object is accepted for Opts; any other value stays unread and the options are
          // not changed by it.
          if (n2 == "Opts" && ch2 == '{') {
            bRead2 = true;
            return m_opts.GetJson(s, nLevel + 3, false, err, sErr);
          }
          return true;
        },
        err, sErr);
  });
}

bool UnnamedBookmarkStubData::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                      TavTermErr& err, CStr& sErr) const {
  // Uses the member names and level offsets of GetJson, so a reply has the same form as a request
  // and can be sent back as one.
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("bookmark_data", true,
              [&] {
                return CRecWriter(s, nLevel + 1, nFlags, err, sErr)
                    .Str("sAcctKeyA", m_sAcctKey, bAll || !m_sAcctKey.IsEmpty())
                    .Str("sServerDirA", m_sServerDir, bAll || !m_sServerDir.IsEmpty())
                    .Nested("Opts", true,
                            [&] { return m_opts.PutJson(s, nLevel + 3, bAll, nFlags, err, sErr); })
                    .End();
              })
      .End();
}

// --- Service -------------------------------------------------------------------------

bool AccountManagerService::CallMethod(const CStr& sMethod, const CStr& sRequest,
                                       TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode,
                                       TavTermErr& err, CStr& sErr) {
  nCode = 0;
  // Drops the result of an earlier call first, so that a method without a result, or a failure,
  // cannot leave an old one with the caller.
  pResult.Free();
  // Common path of all methods: parse the request into params, hand over the result object, then
  // call the method. Until the hand-over pRes is a bare pointer owned by this lambda, which is why
  // the parse failure must delete it.
  auto run = [&](auto params, auto* pRes, auto method) {
    if (!ParseMethodParams(sRequest, params, nCode, err, sErr)) {
      delete pRes;
      return false;
    }
    nCode = 0;
    // From here pResult owns the object. It is attached before the method runs, so a failing
    // method leaks nothing, but a partly filled result can then remain in pResult. The return
    // value decides whether it may be used.
    if (pRes != nullptr) pResult.Attach(pRes);
    return method(params, pRes);
  };
  if (sMethod == "ListAccounts")
    return run(ListAccountsParams(), new ListAccountsResult,
               [&](ListAccountsParams& p, ListAccountsResult* r) {
                 return ListAccounts(p, *r, nCode, err, sErr);
               });
  if (sMethod == "AddNewAccount")
    return run(AccountStubData(), new AccountStubData, [&](AccountStubData& p, AccountStubData* r) {
      return AddNewAccount(p, *r, nCode, err, sErr);
    });
  if (sMethod == "UpdateAccount")
    return run(AccountStubData(), new AccountStubData, [&](AccountStubData& p, AccountStubData* r) {
      return UpdateAccount(p, *r, nCode, err, sErr);
    });
  if (sMethod == "RenameAccount")
    return run(RenameAccountParamsOrResult(), new RenameAccountParamsOrResult,
               [&](RenameAccountParamsOrResult& p, RenameAccountParamsOrResult* r) {
                 return RenameAccount(p, *r, nCode, err, sErr);
               });
  // Deletions have no result. The cast gives the null pointer a type, because "auto*" cannot be
  // deduced from a plain nullptr, and pResult stays empty.
  if (sMethod == "DeleteAccount")
    return run(DeleteAccountParams(), static_cast<IJsonSerializable*>(nullptr),
               [&](DeleteAccountParams& p, IJsonSerializable*) {
                 return DeleteAccount(p, nCode, err, sErr);
               });
  if (sMethod == "SetUnnamedBookmark")
    return run(UnnamedBookmarkStubData(), new UnnamedBookmarkStubData,
               [&](UnnamedBookmarkStubData& p, UnnamedBookmarkStubData* r) {
                 return SetUnnamedBookmark(p, *r, nCode, err, sErr);
               });
  if (sMethod == "DeleteUnnamedBookmark")
    return run(UnnamedBookmarkStubData(), static_cast<IJsonSerializable*>(nullptr),
               [&](UnnamedBookmarkStubData& p, IJsonSerializable*) {
                 return DeleteUnnamedBookmark(p, nCode, err, sErr);
               });
  // The error text is just the name of the method that was asked for.
  return Fail(nCode, kJsonRpcMethodNotFound, err, TavTErr_Failure, sErr, sMethod);
}

// Each method that changes accounts calls this before its first change to the account manager;
// ListAccounts does not need it.
bool AccountManagerService::CheckWriteOp(int32_t& nCode, TavTermErr& err, CStr& sErr) const {
  if (!m_bReadOnly) return true;
  return Fail(nCode, -32603, err, TavTErr_Failure, sErr,
              "Server Accounts are not writeable (read-only)");
}

// Returns one page of accounts in the order of their lower-case keys. First the keys of all
// allowed file systems are gathered, then the page is cut from them, and finally the accounts are
// prepared for sending.
bool AccountManagerService::ListAccounts(ListAccountsParams& p, ListAccountsResult& r,
                                         int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_nMaxItems < 1)
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "invalid max_items");
  // A large limit is lowered without an error, so a request for 500 gets at most 100 accounts and
  // a next key. Limits below 1 are refused above.
  if (p.m_nMaxItems > 100) p.m_nMaxItems = 100;
  std::vector<QzFileSys*> fss;
  if (!p.m_sFsUrl.IsEmpty()) {
    // An fs_url that belongs to no known file system leaves fss empty. The reply is then an empty
    // list, or the unknown-key error if start_from was given too.
    if (QzFileSys* f = FileSysLib::GetFsInfoByUrl(p.m_sFsUrl)) fss.push_back(f);
  } else {
    for (int i = 0; i < FileSysLib::GetCount(); i++)
      if (QzFileSys* f = FileSysLib::GetFsInfoByIdx(static_cast<unsigned int>(i))) fss.push_back(f);
  }
  // The sorted map gives the same order in each call, which paging needs because a page is
  // described only by the key it starts with.
  std::map<std::string, CStr> keys;  // lower case -> first key met
  for (QzFileSys* f : fss) {
    TavTermErr e2;
    CStr s2;
    // A file system the limiter refuses is skipped. Its reason goes into locals, so the call
    // itself does not end with an error because of it.
    if (!m_limiter.IsAllowed(f->GetPrefix(), e2, s2)) continue;
    TAV::CTavList<CStr> list;
    m_am.ListAccountsForFs(f->GetStr(QzFileSys::eFsProps(QzFsProp_DisplayName)), list);
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
      const CStr& k = list.GetNext(pos);
      // emplace does not replace an existing entry, so a key reported by two file systems, or in
      // two spellings, is listed once.
      keys.emplace(Lower(k), k);
    }
  }
  auto it = keys.begin();
  if (!p.m_sStartFrom.IsEmpty()) {
    // The start key must still be among the gathered keys. If that account was deleted between two
    // pages the call fails and does not go on with the next key.
    it = keys.find(Lower(p.m_sStartFrom));
    if (it == keys.end()) {
      CStr s;
      s.Format("Account with key '%s' does not exist or was filtered out",
               p.m_sStartFrom.GetRawString());
      return Fail(nCode, -32001, err, TavErrType(23), sErr, s);
    }
  }
  for (; it != keys.end(); ++it) {
    // Tested before adding, so the next key is the first one not returned. With max_items 2 and
    // keys a, b and c, the page holds a and b and the next key is c, where the following call
    // begins. With only a and b the loop ends and the next key stays empty.
    if (static_cast<int32_t>(r.m_accounts.GetCount()) >= p.m_nMaxItems) {
      r.m_sNextKey = it->second;
      break;
    }
    QzServerAccount a;
    TavTermErr e2;
    CStr s2;
    // An account that cannot be read is left out and does not count towards the limit, so the page
    // is filled up with later ones.
    if (m_am.GetServerAccountByKey(it->second, a, e2, s2)) r.m_accounts.AddTail(a);
  }
  return PostProcessAccountList(r, nCode, err, sErr);
}

bool AccountManagerService::PostProcessAccountList(ListAccountsResult& r, int32_t& nCode,
                                                   TavTermErr& err, CStr& sErr) {
  for (__POSITION* pos = r.m_accounts.GetHeadPosition(); pos != nullptr;) {
    // A reference into the result list: the encryption changes the copies made for the reply, not
    // the accounts held by the account manager.
    QzServerAccount& a = r.m_accounts.GetNext(pos);
    if (!m_enc.EncryptOutConn(a.m_Conn, nCode, err, sErr)) {
      sErr = "encrypting out connectoid: " + sErr;
      return false;
    }
    // Folder options of each bookmark are encrypted as well as the connection. One failure ends
    // the whole call, so no list goes out as a success with an entry still unprocessed.
    for (__POSITION* b = a.m_mapBookmarks.GetStartPosition(); b != nullptr;) {
      if (!m_enc.EncryptOutFolderOpts(a.m_mapBookmarks.GetNextValue(b).m_Opts, nCode, err, sErr)) {
        sErr = "encrypting out folder options: " + sErr;
        return false;
      }
    }
    // Uses the lower-case key, as GetJson does. The subscript creates the entry, so each listed
    // account gets hints even if its file system is unknown.
    auto& h = r.m_hints[Lower(a.m_sKey)];
    h.first = a.m_sKey;
    h.second.FillFromConnectoid(a.m_Conn);
  }
  return true;
}

// Checks the request, stores the account, reads it back, saves, asks for a sync and only then
// builds the reply. Only the connection and home path are taken from the request; the key and the
// display name in the reply come from the account manager.
bool AccountManagerService::AddNewAccount(AccountStubData& p, AccountStubData& r, int32_t& nCode,
                                          TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "bad AcctConn: empty new account URL");
  // Decryption works in place on the request and must come before the limiter and AddNewAccount,
  // which both use the connection after it.
  if (!m_enc.DecryptInConn(p.m_conn, nCode, err, sErr)) {
    sErr = "account_data.AcctConn: " + sErr;
    return false;
  }
  // The write check comes first, so a read-only service reports that and not a limiter refusal.
  // The limiter has no nCode argument and explains itself through err and sErr only.
  if (!CheckWriteOp(nCode, err, sErr) || !m_limiter.IsAllowed(p.m_conn.m_sUrlA, err, sErr))
    return false;
  CStr sKey;
  if (!m_am.AddNewAccount(p.m_conn, p.m_sHomePath, true, sKey, err, sErr)) return false;
  QzServerAccount a;
  // Read back by the key just assigned, so that the reply shows what was stored and not what was
  // asked for.
  if (!m_am.GetServerAccountByKey(sKey, a, err, sErr)) {
    sErr = "getting new account: " + sErr;
    return false;
  }
  if (!SaveAccounts("QzAccountManagerService-AddNewAccount", err, sErr)) return false;
  // Requested only after the save succeeded, so a failed save does not start a sync.
  RequestAccountSync();
  r.Fill(sKey, a);
  // Only the copy in the reply is encrypted. The account is already saved at this point, so an
  // error here concerns the reply alone.
  if (!m_enc.EncryptOutConn(r.m_conn, nCode, err, sErr)) {
    sErr = "encrypting out connectoid: " + sErr;
    return false;
  }
  return true;
}

// Replaces the connection and the home path of an existing account. It does not merge: a request
// without HomePath passes an empty path on to UpdateHomePath.
bool AccountManagerService::UpdateAccount(AccountStubData& p, AccountStubData& r, int32_t& nCode,
                                          TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_sKey.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty Account Key");
  if (p.m_conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "bad AcctConn: empty account URL");
  if (!m_enc.DecryptInConn(p.m_conn, nCode, err, sErr)) {
    sErr = "account_data.AcctConn: " + sErr;
    return false;
  }
  if (!CheckWriteOp(nCode, err, sErr)) return false;
  // The home path is touched only if the connection was updated. On failure err is set to the
  // general kind, while sErr keeps the text of the step that failed.
  if (!m_am.UpdateAccount(p.m_sKey, p.m_conn, err, sErr) ||
      !m_am.UpdateHomePath(p.m_sKey, p.m_sHomePath, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  // Starts from an empty account and reads the stored state, so the reply includes the display
  // name, which this method does not change.
  QzServerAccount a;
  if (!m_am.GetServerAccountByKey(p.m_sKey, a, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "getting updated account: " + sErr;
    return false;
  }
  if (!SaveAccounts("QzAccountManagerService-UpdateAccount", err, sErr)) return false;
  RequestAccountSync();
  r.Fill(p.m_sKey, a);
  if (!m_enc.EncryptOutConn(r.m_conn, nCode, err, sErr)) {
    sErr = "encrypting out connectoid: " + sErr;
    return false;
  }
  return true;
}

// The reply repeats the key and name of the request and is not read back from the account manager.
// It is filled last, after the save.
bool AccountManagerService::RenameAccount(RenameAccountParamsOrResult& p,
                                          RenameAccountParamsOrResult& r, int32_t& nCode,
                                          TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_sKey.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty Account Key");
  if (!CheckWriteOp(nCode, err, sErr)) return false;
  if (!m_am.RenameAccount(p.m_sKey, p.m_sDisplayName, err, sErr)) return false;
  if (!SaveAccounts("QzAccountManagerService-RenameAccount", err, sErr)) return false;
  RequestAccountSync();
  r.m_sKey = p.m_sKey;
  r.m_sDisplayName = p.m_sDisplayName;
  return true;
}

bool AccountManagerService::DeleteAccount(DeleteAccountParams& p, int32_t& nCode, TavTermErr& err,
                                          CStr& sErr) {
  nCode = 0;
  if (p.m_sKey.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty Account Key");
  if (!CheckWriteOp(nCode, err, sErr)) return false;
  TAV::CTavList<CStr> jobs;
  // Both checks for users of the account come before the deletion, because jobs and named
  // bookmarks refer to it by key and would be left pointing at nothing.
  GetJobsLinkedToAccount(p.m_sKey, jobs);
  if (!jobs.IsEmpty()) {
    sErr = "cannot delete account as it is used in jobs: " + Joined(jobs);
    return false;
  }
  IAccountManager::CNamedBookmarkMap named;
  m_am.GetNamedBookmarks(named);
  TAV::CTavList<CStr> users;
  // Goes through all named bookmarks and does not stop at the first match, so the message lists
  // each one that has to be changed before the account can go.
  for (__POSITION* pos = named.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = named.GetNext(pos);
    if (pPair->m_value.sAcctKeyA == p.m_sKey) users.AddTail(pPair->m_key);
  }
  if (!users.IsEmpty())
    return Fail(nCode, 0, err, TavTErr_Failure, sErr,
                "cannot delete account, as it is used in named bookmarks: " + Joined(users));
  // The deletion, the save and the sync request run in this order, and a failure in one stops
  // those after it.
  if (!m_am.DeleteAccountByKey(p.m_sKey, err, sErr)) return false;
  if (!SaveAccounts("QzAccountManagerService-SaveAccounts", err, sErr)) return false;
  RequestAccountSync();
  return true;
}

bool AccountManagerService::SetUnnamedBookmark(UnnamedBookmarkStubData& p,
                                               UnnamedBookmarkStubData& r, int32_t& nCode,
                                               TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_sAcctKey.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty sAccountKeyA");
  if (!CheckWriteOp(nCode, err, sErr)) return false;
  QzFolderCoords fc;
  fc.sAcctKeyA = p.m_sAcctKey;
  fc.sServerDirA = p.m_sServerDir;
  // Looks up the account and directory first, so that an unknown one is refused before anything
  // changes. The text from the lookup is kept behind the prefix, as the new string is built before
  // Fail overwrites sErr.
  if (!m_am.ResolveConnAM(fc, err, sErr))
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "resolving bookmark: " + sErr);
  if (!m_enc.DecryptInFolderOpts(p.m_opts, nCode, err, sErr)) {
    sErr = "bookmark_data.Opts: " + sErr;
    return false;
  }
  // Must follow ResolveConnAM, which fills in the stored options of the folder, as the second
  // lookup below relies on. Set earlier, the options of the request could be overwritten by the
  // old ones.
  fc.opts = p.m_opts;
  if (!m_am.SetFolderOptions(fc, err, sErr)) return false;
  // A second, fresh set of coordinates makes the reply show the options as stored, not the values
  // still held in fc.
  QzFolderCoords again;
  again.sAcctKeyA = p.m_sAcctKey;
  again.sServerDirA = p.m_sServerDir;
  if (!m_am.ResolveConnAM(again, err, sErr)) {
    sErr = "getting updated bookmark: " + sErr;
    return false;
  }
  if (!SaveAccounts("QzAccountManagerService-SetUnnamedBookmark", err, sErr)) return false;
  RequestAccountSync();
  r.m_sAcctKey = again.sAcctKeyA;
  r.m_sServerDir = again.sServerDirA;
  r.m_opts = again.opts;
  // Encrypts the options in the reply only, after the save, so the stored ones are not affected.
  if (!m_enc.EncryptOutFolderOpts(r.m_opts, nCode, err, sErr)) {
    sErr = "encrypting out folder options: " + sErr;
    return false;
  }
  return true;
}

// Only the account key and the directory select the bookmark; options sent with the request are
// not used. The method has no result object, so success is told by the return value alone.
bool AccountManagerService::DeleteUnnamedBookmark(UnnamedBookmarkStubData& p, int32_t& nCode,
                                                  TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_sAcctKey.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty sAccountKeyA");
  if (!CheckWriteOp(nCode, err, sErr)) return false;
  TAV::CTavList<CStr> jobs;
  // Asks for jobs that use this account and directory together, where DeleteAccount asks for the
  // account alone. One linked job is enough to refuse, and the message names all that were found.
  GetJobsLinkedToUnnamedBookmark(p.m_sAcctKey, p.m_sServerDir, jobs);
  if (!jobs.IsEmpty()) {
    sErr = "cannot delete unnamed bookmark as it is used in jobs: " + Joined(jobs);
    return false;
  }
  QzFolderCoords fc;
  fc.sAcctKeyA = p.m_sAcctKey;
  fc.sServerDirA = p.m_sServerDir;
  if (!m_am.DeleteFolderOptions(fc, err, sErr)) return false;
  if (!SaveAccounts("QzAccountManagerService-DeleteUnnamedBookmark", err, sErr)) return false;
  RequestAccountSync();
  return true;
}
