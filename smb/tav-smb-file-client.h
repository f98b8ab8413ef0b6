// tav-smb-file-client.h: `TavSmbFileClient`, the one object through which
// the SMB share file system talks to one SMB server. It owns a connection
// proxy, the dialect file service chosen after each connect, the connected
// share, one folder listing, the DFS referral it follows and a back-off.
// Operations that name a file by share and path run through `DoOperation`,
// which reconnects after network failures, waits with back-off, follows
// one level of DFS referral and retries; operations on an open handle go
// straight to the file service.
//
//   TavSmbFileClient client;
//   client.SetUserID("alice"); client.SetPassword(pw); client.SetServerPort(445);
//   client.ConnectSmbInitial("nas", pCallbacks, err, sErr);
//   TavSmbFileClientOperation op;
//   op.m_nType = TavSmbOp_Open; op.m_sShare = "data"; op.m_sPath = "dir/a.txt"; ...
//   bool bLost = false;
//   client.DoOperation(op, bLost, err, sErr);     // op.m_handle is open
//   client.ReadFile(op.m_handle, 0, buf, n, nRead, err, sErr);
//   client.Close(op.m_handle, err, sErr);
//
// Thread-safety: none; one thread uses a client. A second thread uses a
// clone (`CloneConnect`), which shares the TCP connection.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "portable/http/tav-http-backoff.h"
#include "smb/tav-smb2-fileservice.h"

enum EnTavSmbFileClientOp : uint32_t {
  TavSmbOp_ListShares = 0,
  TavSmbOp_ListDirFirst = 1,
  TavSmbOp_GetDiskSpace = 2,
  TavSmbOp_Open = 3,
  TavSmbOp_GetInfo = 4,
  TavSmbOp_DeleteFile = 5,
  TavSmbOp_DeleteFolder = 6,
  TavSmbOp_MoveFile = 7,
  TavSmbOp_MoveFolder = 8,
  TavSmbOp_SetAttributes = 9,
  TavSmbOp_GetReparsePoint = 10,
  TavSmbOp_CreateReparsePoint = 11,
  TavSmbOp_RemoveReparsePoint = 12,
  TavSmbOp_GetTargetInfo = 13,
  TavSmbOp_ReadSecurityDescriptor = 14,
  TavSmbOp_WriteSecurityDescriptor = 15,
};

class TavSmbFileClientOperation {
 public:
  TavSmbFileClientOperation() {
    ClearIn();
    ClearOut();
  }
  void ClearIn();
  void ClearOut();
  TAV::CStringT<char> StrA() const;

  // In.
  uint32_t m_nType;
  TAV::CStringT<char> m_sShare;
  TAV::CStringT<char> m_sPath;
  TAV::CStringT<char> m_sDestPath;
  uint32_t m_nDesiredAccess, m_nShareAccess, m_nDisposition, m_nAttributesIn, m_nOptions;
  uint32_t m_nTransferSize;
  bool m_bSetCreation;
  _FILETIME m_tCreation;
  bool m_bSetModification;
  _FILETIME m_tModification;
  bool m_bSetAttributes;
  uint32_t m_nAttributes;
  std::vector<unsigned char> m_sdIn;
  bool m_bSetOwner, m_bSetDacl;
  // Out.
  TAV::CStringT<char> m_sPageToken;
  std::unique_ptr<std::vector<CFileInfo>> m_pFiles;
  std::vector<unsigned char> m_sdOut;
  TavSmbFileDescriptor m_handle;
  uint64_t m_nFreeBytes, m_nTotalBytes;
};

class TavSmbFileClient {
 public:
  TavSmbFileClient() = default;
  TavSmbFileClient(const TavSmbFileClient&) = delete;
  TavSmbFileClient& operator=(const TavSmbFileClient&) = delete;

  void SetAuthType(EnTavSmbAuthType e) { m_proxy.m_nAuthType = e; }
  void SetUserID(const TAV::CStringT<char>& s) { m_proxy.m_sUserName = s; }
  void SetPassword(const TAV::CStringT<char>& s) { m_proxy.m_sPassword = s; }
  void SetServerPort(uint16_t n) { m_proxy.m_nPort = n; }
  void SetSocketTimeout(int nSeconds) { m_proxy.SetTimeout(nSeconds); }
  // The per-server setting that allows NTLMv1 after a refused NTLMv2 logon.
  void SetAllowNtlmV1(bool b) { m_proxy.m_bAllowNtlmV1 = b; }
  void SetCallbacks(ICopyCallbacks* p) {
    m_pCallbacks = p;
    m_proxy.SetCallbacks(p);
  }
  uint32_t GetMaxTransferUnit() const { return m_proxy.GetMaxTransferUnit(); }
  uint32_t GetConveyorDepth() const { return static_cast<uint32_t>(m_proxy.GetConveyorDepth()); }
  TAV::CStringT<char> GetServerInfo() const { return m_proxy.GetServerInfo(); }
  TavSmbConnectionProxy& Proxy() { return m_proxy; }

  bool ConnectSmbInitial(const TAV::CStringT<char>& sServer, ICopyCallbacks* pCallbacks,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CloneConnect(TavSmbFileClient& other, ICopyCallbacks* pCallbacks, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  void Disconnect();
  bool CheckConnectTree(const TAV::CStringT<char>& sShare, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

  bool DoOperation(TavSmbFileClientOperation& op, bool& bConnectionLost, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

  bool ListDirNext(const TAV::CStringT<char>& sShare, const TAV::CStringT<char>& sFolder,
                   const TAV::CStringT<char>& sToken, TAV::CStringT<char>& sNextToken,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  void ListDirGet(size_t nCount, std::vector<CFileInfo>& out);

  bool GetInfo(const TavSmbFileDescriptor& fd, CFileInfo& fi, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  bool Close(const TavSmbFileDescriptor& fd, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SetFileLength(const TavSmbFileDescriptor& fd, uint64_t nLength, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool SendChangeNotify(const TavSmbFileDescriptor& fd, uint32_t nFilter, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool ReceiveChangeNotify(int nTimeoutMs, TavSmbNotifyList& list, bool& bTimedOut,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
  bool KeepAlive(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadFileSend(const TavSmbFileDescriptor& fd, uint64_t nOffset, uint32_t nSize,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadFileReceive(uint32_t nSize, unsigned char* pBuf, uint32_t& nRead, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  bool ReadFile(const TavSmbFileDescriptor& fd, uint64_t nOffset, unsigned char* pBuf,
                uint32_t nSize, uint32_t& nRead, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WriteFileSend(const TavSmbFileDescriptor& fd, uint64_t nOffset, const unsigned char* pBuf,
                     uint32_t nSize, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WriteFileReceive(uint32_t& nWritten, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WriteFile(const TavSmbFileDescriptor& fd, const unsigned char* pBuf, uint32_t nSize,
                 uint64_t nOffset, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Rewrites the operation's share and paths through the referral; sets
  // `bDrop` when the operation lies outside it.
  static bool DFSPathRewrite(const TavSmbDFSReferral& ref, TavSmbFileClientOperation& op,
                             bool& bDrop, TAV::CStringT<char>& sErr);

  // The overall limit of one `DoOperation`'s waits, in seconds.
  int32_t m_nOperationRetryLimit = 10;

 private:
  bool CheckBackend(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckTree(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckAll(TavTermErr& err, TAV::CStringT<char>& sErr);
  void AttachService();
  void DropListDirState(bool bSkipClose);
  bool ListShares(uint32_t nTreeId, std::unique_ptr<std::vector<CFileInfo>>& pFiles,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RunOperation(TavSmbFileClientOperation& op, const TAV::CStringT<char>& sKeptShare,
                    const TAV::CStringT<char>& sKeptPath, bool& bDfsRedirect, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

  std::unique_ptr<ITavSmbFileService> m_pService;
  ICopyCallbacks* m_pCallbacks = nullptr;
  TAV::CStringT<char> m_sShare;
  uint32_t m_nTreeId = 0;
  std::deque<TavSmbDFSReferral> m_referrals;
  TAV::CStringT<char> m_sListFolder;
  TAV::CStringT<char> m_sListShare;
  TAV::CStringT<char> m_sListToken;
  TavSmbFileDescriptor m_listHandle;
  std::deque<CFileInfo> m_listBuffer;
  TavSmbConnectionProxy m_proxy;
  QzExpBackoff m_backoff;
};
