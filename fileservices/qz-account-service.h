// qz-account-service.h: the accounts of an account manager as JSON-RPC
// methods, and their records.
//
// Methods: ListAccounts (pages of accounts with two hints each: the
// connection is a server list, the account is of a read-only kind),
// AddNewAccount, UpdateAccount, RenameAccount, DeleteAccount,
// SetUnnamedBookmark, DeleteUnnamedBookmark. The service is read-only
// after construction: the writing methods check their parameters and
// then answer -32603 "Server Accounts are not writeable (read-only)"
// until the creator clears `m_bReadOnly`. Secrets leave only
// master-encrypted (qz-fs-limiter.h).
//
// Thread-safety: no state of its own after set-up; the account manager
// keeps its data consistent.
#pragma once

#include <map>
#include <string>

#include "fileservices/qz-fs-limiter.h"
#include "filesys/qz-account-manager.h"
#include "filesys/qz-server-account.h"
#include "portable/formats/tav-json-record.h"
#include "portable/http/tav-json-rpc.h"

#define ZEMO_ACCT_RECORD                                                                         \
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr) \
      override;                                                                                  \
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,   \
               TAV::CStringT<char>& sErr) const override

// {"list_servers", "read_only"}.
class AccountHintProperties {
 public:
  void Init() { m_bListServers = m_bReadOnly = false; }
  void FillFromConnectoid(const QzConnectInfo& conn);
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool m_bListServers = false, m_bReadOnly = false;
};

// {"start_from", "fs_url", "max_items" (20)}.
class ListAccountsParams : public IJsonSerializable {
 public:
  ZEMO_ACCT_RECORD;
  TAV::CStringT<char> m_sStartFrom, m_sFsUrl;
  int32_t m_nMaxItems = 20;
};

// {"accounts", "hints": [{"AccountKey", "hint_properties"}], "next_account_key"}.
class ListAccountsResult : public IJsonSerializable {
 public:
  ZEMO_ACCT_RECORD;
  TAV::CTavList<QzServerAccount> m_accounts{10};
  std::map<std::string, std::pair<TAV::CStringT<char>, AccountHintProperties>>
      m_hints;  // lower-case key
  TAV::CStringT<char> m_sNextKey;
};

// {"account_data": {"Key", "AcctConn", "HomePath", "DisplayName", "hint"}}.
class AccountStubData : public IJsonSerializable {
 public:
  ZEMO_ACCT_RECORD;
  void Fill(const TAV::CStringT<char>& sKey, const QzServerAccount& acct);
  TAV::CStringT<char> m_sKey;
  QzConnectInfo m_conn;
  TAV::CStringT<char> m_sHomePath, m_sDisplayName;
  AccountHintProperties m_hint;
};

// {"Key", "DisplayName"}.
class RenameAccountParamsOrResult : public IJsonSerializable {
 public:
  ZEMO_ACCT_RECORD;
  TAV::CStringT<char> m_sKey, m_sDisplayName;
};

// {"Key"}.
class DeleteAccountParams : public IJsonSerializable {
 public:
  ZEMO_ACCT_RECORD;
  TAV::CStringT<char> m_sKey;
};

// {"bookmark_data": {"sAcctKeyA", "sServerDirA", "Opts"}}.
class UnnamedBookmarkStubData : public IJsonSerializable {
 public:
  ZEMO_ACCT_RECORD;
  TAV::CStringT<char> m_sAcctKey, m_sServerDir;
  QzFolderOptionsFS m_opts;
};

#undef ZEMO_ACCT_RECORD

class AccountManagerService : public TavJsonRpcService {
 public:
  using CStr = TAV::CStringT<char>;
  AccountManagerService(IAccountManager& am, const CStr& sMasterPassword)
      : m_am(am), m_enc(sMasterPassword) {}

  bool CallMethod(const CStr& sMethod, const CStr& sRequest,
                  TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode, TavTermErr& err,
                  CStr& sErr) override;

  virtual bool ListAccounts(ListAccountsParams& p, ListAccountsResult& r, int32_t& nCode,
                            TavTermErr& err, CStr& sErr);
  virtual bool AddNewAccount(AccountStubData& p, AccountStubData& r, int32_t& nCode,
                             TavTermErr& err, CStr& sErr);
  virtual bool UpdateAccount(AccountStubData& p, AccountStubData& r, int32_t& nCode,
                             TavTermErr& err, CStr& sErr);
  virtual bool RenameAccount(RenameAccountParamsOrResult& p, RenameAccountParamsOrResult& r,
                             int32_t& nCode, TavTermErr& err, CStr& sErr);
  virtual bool DeleteAccount(DeleteAccountParams& p, int32_t& nCode, TavTermErr& err, CStr& sErr);
  virtual bool SetUnnamedBookmark(UnnamedBookmarkStubData& p, UnnamedBookmarkStubData& r,
                                  int32_t& nCode, TavTermErr& err, CStr& sErr);
  virtual bool DeleteUnnamedBookmark(UnnamedBookmarkStubData& p, int32_t& nCode, TavTermErr& err,
                                     CStr& sErr);
  // Hooks: no jobs, nothing to save, no synchronisation here.
  virtual void GetJobsLinkedToAccount(const CStr&, TAV::CTavList<CStr>& jobs) { jobs.RemoveAll(); }
  virtual void GetJobsLinkedToUnnamedBookmark(const CStr&, const CStr&, TAV::CTavList<CStr>& jobs) {
    jobs.RemoveAll();
  }
  virtual bool SaveAccounts(const CStr&, TavTermErr&, CStr&) { return true; }
  virtual void RequestAccountSync() {}

  bool PostProcessAccountList(ListAccountsResult& r, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool CheckWriteOp(int32_t& nCode, TavTermErr& err, CStr& sErr) const;
  FileSystemLimiter& Limiter() { return m_limiter; }

  bool m_bReadOnly = true;

 private:
  IAccountManager& m_am;
  QzMasterEncryptionHandler m_enc;
  FileSystemLimiter m_limiter;
};
