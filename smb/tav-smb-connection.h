// tav-smb-connection.h: the shared SMB connection (one TCP connection and
// one SMB session per server and credentials), its transport of logical
// connections, and the proxies with their process-wide registry.
//
// Every user holds a `TavSmbConnectionProxy`; proxies with the same server,
// port, user, password and authentication type share one
// `TavSmbSharedConnection`. Each proxy owns a logical connection: its own
// send queue and its own responses, handed back in the order its requests
// were sent. A send worker takes requests from all queues in turn, gives
// them message ids and credits, signs or encrypts them; a receive worker
// reads every message, decrypts it and files it under its logical
// connection.
//
//   TavSmbConnectionProxy proxy;
//   proxy.m_nPort = 445; proxy.m_sUserName = "DOMAIN\\user"; proxy.m_sPassword = pw;
//   proxy.SetTimeout(20);
//   if (!proxy.Connect("server", pCallbacks, err, sErr)) ...
//   TavSmb2Message<TavSmb2EchoRequest, SMB2_ECHO> req;
//   TavSmb2Message<TavSmb2EchoResponse, SMB2_ECHO> resp;
//   proxy.SendReceive(&req, &resp, err, sErr);
//
// Thread-safety: a proxy is used by one thread at a time; any number of
// proxies on any threads may share a connection. The connection's main
// lock and send lock are never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-ntlm.h"
#include "smb/tav-smb-auth.h"
#include "smb/tav-smb-common.h"
#include "smb/tav-smb1-message.h"
#include "smb/tav-smb2-message.h"
#include "smb/tav-smb2-negotiate.h"
#include "smb/tav-smb3-crypto.h"

class ICopyCallbacks;

enum EnTavSmbAuthType : uint32_t { TavSmbAuth_NTLM = 0, TavSmbAuth_Kerberos = 1 };
enum EnTavSmbReconnectReason : int32_t {
  TavSmbReconnect_None = 0,
  TavSmbReconnect_NTLMv1 = 1,
};

inline constexpr TavErrType kTavErrServerBusy = static_cast<TavErrType>(12);

// One serialised message with its transport header; a received one holds a
// spare byte after the message and its NT status.
struct TavSmbMessageBuffer {
  uint32_t m_nStatus = 0;
  std::vector<unsigned char> m_bytes;
};
using TavSmbMessageBufferPtr = std::unique_ptr<TavSmbMessageBuffer>;

// An automatic-reset event.
class TavSmbEvent {
 public:
  void Set();
  // True when signalled within `nMs`, false on the time-out.
  bool Wait(int nMs);

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_bSet = false;
};

struct TavSmbLogicalConnection {
  std::atomic<int32_t> m_nBusy{0};
  std::deque<TavSmbMessageBufferPtr> m_sendQueue;
  uint64_t m_nQueuedBytes = 0;
  // Message id -> response; null while the response is awaited.
  std::map<uint64_t, TavSmbMessageBufferPtr> m_responses;
  uint64_t m_nHeldBytes = 0;
  TavSmbEvent m_recvEvent;
  // Set when the transport ended while a request of this connection was
  // outstanding: its answers will never come, so its owner must connect
  // again (a later transport knows nothing of its handles).
  std::atomic<bool> m_bLost{false};
};
using TavSmbLogicalConnectionPtr = std::shared_ptr<TavSmbLogicalConnection>;

// A scoped try-lock on a logical connection's busy counter.
class CLogicalConnectionBusy {
 public:
  CLogicalConnectionBusy() = default;
  ~CLogicalConnectionBusy() { Unlock(); }
  bool Lock(std::atomic<int32_t>& nCounter);
  void Unlock();
  void Detach() { m_pCounter = nullptr; }

 private:
  std::atomic<int32_t>* m_pCounter = nullptr;
};

// The send and receive time-out of a server connection's socket, in seconds
// (20 by default); tests shorten it.
void TavSmbSetSocketTimeout(int nSeconds);
int TavSmbSocketTimeout();

class TavSmbSharedConnection {
 public:
  TavSmbSharedConnection();
  ~TavSmbSharedConnection();
  TavSmbSharedConnection(const TavSmbSharedConnection&) = delete;
  TavSmbSharedConnection& operator=(const TavSmbSharedConnection&) = delete;

  // Registers a logical connection (its id in `nLogicalId` at once) and,
  // unless the session is up, connects, negotiates and sets up the session.
  bool Connect(int nTimeoutMs, ICopyCallbacks* pCallbacks, uint32_t& nLogicalId,
               EnTavSmbReconnectReason& eReason, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Learns the server name, type and dialect of `sAddress` (on m_nPort):
  // negotiates and runs an anonymous NTLM session setup on a connection of
  // its own, then tears it down. True with the name the server supplied
  // in its challenge (its NetBIOS computer name).
  bool ServerNameProbe(const TAV::CStringT<char>& sAddress, int nTimeoutMs,
                       ICopyCallbacks* pCallbacks, TAV::CStringT<char>& sName,
                       EnTavSmbServerType& eType, TAV::CStringT<char>& sDescription,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
  // Ends one logical connection.
  void Disconnect(uint32_t nLogicalId);
  // Tears the whole connection down and resets the session state.
  void _Disconnect();

  bool SendRequest(uint32_t nLogicalId, TavSmbProtocolUnit* pRequest, int nTimeoutMs,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReceiveResponse(uint32_t nLogicalId, int nTimeoutMs, bool bKeepInterim,
                       TavSmbProtocolUnit* pResponse, ICopyCallbacks* pCallbacks, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  bool SendReceive(uint32_t nLogicalId, int nTimeoutMs, TavSmbProtocolUnit* pRequest,
                   TavSmbProtocolUnit* pResponse, ICopyCallbacks* pCallbacks, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
  bool ReceiveBuffer(uint32_t nLogicalId, int nTimeoutMs, bool bConnecting,
                     TavSmbMessageBufferPtr& pBuffer, ICopyCallbacks* pCallbacks, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool Drain(uint32_t nLogicalId, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Waits until every request queued on the logical connection has been
  // put on the socket (not answered); false after `nTimeoutMs`, or when
  // the connection is gone.
  bool WaitSent(uint32_t nLogicalId, int nTimeoutMs, TavTermErr& err, TAV::CStringT<char>& sErr);

  bool StartEncryption(const TAV::CStringT<char>& sReason, ICopyCallbacks* pCallbacks,
                       TAV::CStringT<char>& sErr);

  bool IsConnected();
  void SetDisconnected();
  bool IsConnectedWithTree(uint32_t nTreeId);
  bool IsSMB1();
  TAV::CStringT<char> GetServerInfo();
  const TAV::CStringT<char>& GetNBServerName() const { return m_sNBServerName; }
  const TAV::CStringT<char>& GetServerSuppliedServerName() const {
    return m_sServerSuppliedServerName;
  }
  uint32_t GetMaxTransferUnit() const { return m_nMaxTransferUnit; }
  EnTavSmbServerType GetServerType() const { return m_eServerType; }
  uint64_t GetSessionID() const { return m_nSessionId; }
  int32_t GetDialect() const { return m_nDialect; }
  int32_t GetSignAlgorithm() const { return m_nSignAlgorithm; }
  bool IsEncryptionActive() const { return m_bEncryptionActive.load(); }
  int32_t GetCipher() const { return m_nCipher; }

  // The negotiation, session setup and crypto steps (public for the tests
  // that drive them over the wire).
  bool NegotiateAny(uint32_t nLogicalId, int nTimeoutMs, bool& bSMB1, ICopyCallbacks* pCallbacks,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
  bool NegotiateSMB23(uint32_t nLogicalId, const std::vector<int32_t>& dialects, int nTimeoutMs,
                      ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CompleteNegotiationSMB23(std::vector<unsigned char>& bytes,
                                const std::vector<int32_t>& dialects,
                                const TavSmb3ContextList& sent, bool& bFullNeeded,
                                ICopyCallbacks* pCallbacks, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
  bool ComputeEncryptionSupport(const TavSmb3ContextList& sent,
                                const TavSmb23NegotiateResponse& resp, ICopyCallbacks* pCallbacks,
                                TAV::CStringT<char>& sErr);
  bool SetupSessionSMB23(uint32_t nLogicalId, int nTimeoutMs, ICopyCallbacks* pCallbacks,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SetupSessionSMB23_Step(uint32_t nLogicalId, int nTimeoutMs, bool& bDone,
                              uint16_t& nSessionFlags, ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
  // The SMB1 road (tav-smb1-session.cpp): the NEGOTIATE reply of an SMB1
  // server and its session setup, extended security (two legs) or NTLMv1.
  bool CompleteNegotiationSMB1(std::vector<unsigned char>& bytes, size_t nDialects,
                               ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  bool SetupSessionSMB1(uint32_t nLogicalId, int nTimeoutMs, ICopyCallbacks* pCallbacks,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SetupSessionSMB1_First(uint32_t nLogicalId, int nTimeoutMs, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SetupSessionSMB1_Second(uint32_t nLogicalId, int nTimeoutMs, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SetupSessionSMB1_NTLM1(uint32_t nLogicalId, int nTimeoutMs, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
  bool InitEncryption(const TavSmbBytes& sessionKey, ICopyCallbacks* pCallbacks,
                      TAV::CStringT<char>& sErr);
  void ClearEncryptionState();
  void ClearState();
  bool EncryptMessageSMB3(TavSmbMessageBufferPtr& pBuffer, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool DecryptMessageSMB3(TavSmbMessageBufferPtr& pBuffer, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  void HandleEncryptionRequest();

  // Configuration, set by the first proxy that makes the connection (the
  // proxies that join it have the same).
  TAV::CStringT<char> m_sServerName;
  uint16_t m_nPort = 445;
  uint32_t m_nAuthType = TavSmbAuth_NTLM;
  TAV::CStringT<char> m_sUserName;
  TAV::CStringT<char> m_sPassword;
  bool m_bNtlmV1Fallback = false;

 private:
  TavSmbLogicalConnectionPtr GetLockedConnection(uint32_t nLogicalId, bool& bGone,
                                                 CLogicalConnectionBusy& busy);
  void SendWorker();
  // Sends the queued requests of one logical connection from the caller's
  // thread when no one else is sending, sparing the hand-over to the send
  // worker: small ones only (64 KiB in all), so that it never waits on a
  // full socket; true when its queue went out whole (else the worker is
  // left to it).
  bool TrySendNow(uint32_t nLogicalId);
  void ReceiveWorker();
  bool DoSend(uint32_t& nCurrent, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool DoSendSingle(uint32_t nLogicalId, uint64_t& nAllowance, bool& bIdle, bool& bEmptied,
                    bool& bBlocked, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PrepareMessageSMB23(uint64_t nMessageId, uint16_t nCharge, TavSmb2Header& header,
                           TavSmbMessageBufferPtr& pBuffer, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
  bool DoReceive(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SocketSend(const unsigned char* p, size_t n, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SocketRecv(unsigned char* p, size_t n, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Waits for the first byte of the next message (see DoReceive).
  bool WaitForMessage(TavTermErr& err, TAV::CStringT<char>& sErr);
  void StopWorkers();
  // Connects the socket to the address, sets its options, the NetBIOS
  // name, starts the workers and makes the client GUID.
  bool OpenTransport(const TAV::CStringT<char>& sAddress, int nTimeoutMs,
                     ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
  void BuildAuthParams(TavSmbAuthParams& params) const;

  int m_fd = -1;
  bool m_bConnected = false;
  bool m_bSMB1 = false;
  std::atomic<int32_t> m_nConnectGate{0};
  std::atomic<bool> m_bCancel{false};
  // False once the receive worker has ended (nothing more will arrive).
  std::atomic<bool> m_bReceiving{false};
  std::thread m_sendThread;
  std::thread m_recvThread;
  // When the receive worker last refreshed the resolver's cache; the
  // caller's thread resets it when a connection is made.
  std::atomic<int64_t> m_tLastResolveRefresh{0};

  std::mutex m_mainLock;
  std::map<uint32_t, TavSmbLogicalConnectionPtr> m_logical;
  uint32_t m_nNextLogicalId = 0;
  TavSmbEvent m_sendEvent;
  std::mutex m_sendLock;
  // Held by whoever puts messages on the socket: the send worker, or a
  // caller sending its own request at once (`TrySendNow`); keeps message
  // ids, signing and the nonce in wire order.
  std::mutex m_sendPathLock;
  std::map<uint32_t, uint64_t> m_allowance;
  std::unordered_map<uint64_t, uint32_t> m_routes;
  // Message ids of `m_routes` the server has answered with STATUS_PENDING.
  std::unordered_set<uint64_t> m_promised;
  std::set<uint32_t> m_treeIds;
  uint64_t m_nNextMessageId = 0;
  int32_t m_nCredits = 1;
  int32_t m_nSerialCommand = 0;
  uint64_t m_nSerialMessageId = 0;

  TAV::CStringT<char> m_sNBServerName;
  EnTavSmbServerType m_eServerType = TavSmbServer_Unknown;
  int32_t m_nDialect = 0;
  uint32_t m_nMaxTransferUnit = 0x8000;
  TAV::CStringT<char> m_sServerSuppliedServerName;
  std::unique_ptr<ITavSmbAuthMethod> m_pAuth;
  TAV::CStringT<char> m_sChosenMech;
  TAV::CStringT<char> m_sServerInfo;
  TAV::CStringT<char> m_sSMB1Dialect;
  uint16_t m_nSMB1Uid = 0;
  uint16_t m_nSMB1MaxMpx = 1;
  uint32_t m_nSMB1MaxBuffer = 0;
  unsigned char m_smb1Challenge[8] = {};
  // Set when an SMB1 server offers no extended security (NTLMv1 only).
  bool m_bSMB1NoExtendedSecurity = false;
  TavPortGUID m_clientGuid{};
  // The session's security state below, from the session id to the
  // decryption key, is written by the caller's thread while it negotiates
  // and sets the session up, and read by the send and receive workers for
  // every message (signing, verifying, ciphers, the pre-authentication
  // hash). The workers hold this lock shared while they use it and
  // exclusively while they add to the hash; the caller's writes hold it
  // exclusively. Never held across a send or a wait.
  mutable std::shared_mutex m_keyLock;
  uint64_t m_nSessionId = 0;
  bool m_bSigningRequired = false;
  int32_t m_nSignAlgorithm = 0;
  TavSmbBytes m_signingKey;
  int32_t m_nPreauthState = 0;
  TavSmbBytes m_preauthHash;
  bool m_bEncryptionNegotiated = false;
  int32_t m_nCipher = 1;
  TavSmbBytes m_encKey;
  TavSmbBytes m_decKey;
  std::atomic<int32_t> m_nEncryptionRequests{0};
  std::atomic<bool> m_bEncryptionActive{false};
  uint64_t m_nNonceLow = 0;
  uint64_t m_nNonceHigh = 0;
};

// A user's handle on a shared connection.
class TavSmbConnectionProxy {
 public:
  TavSmbConnectionProxy() = default;
  ~TavSmbConnectionProxy() { Disconnect(); }
  TavSmbConnectionProxy(const TavSmbConnectionProxy&) = delete;
  TavSmbConnectionProxy& operator=(const TavSmbConnectionProxy&) = delete;

  bool Connect(const TAV::CStringT<char>& sServer, ICopyCallbacks* pCallbacks, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  void Disconnect();
  bool SendRequest(TavSmbProtocolUnit* pRequest, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReceiveResponse(int nTimeoutMs, bool bKeepInterim, TavSmbProtocolUnit* pResponse,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReceiveResponse(TavSmbProtocolUnit* pResponse, TavTermErr& err, TAV::CStringT<char>& sErr) {
    return ReceiveResponse(m_nTimeoutMs, false, pResponse, err, sErr);
  }
  bool SendReceive(TavSmbProtocolUnit* pRequest, TavSmbProtocolUnit* pResponse, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
  bool Drain(TavTermErr& err, TAV::CStringT<char>& sErr);
  // `TavSmbSharedConnection::WaitSent` for this proxy's logical connection.
  bool WaitSent(int nTimeoutMs, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool StartEncryption(const TAV::CStringT<char>& sReason, TAV::CStringT<char>& sErr);
  // The probe of `TavSmbSharedConnection::ServerNameProbe` on a temporary
  // connection to port 445 with the proxy's time-out.
  bool ServerNameProbe(const TAV::CStringT<char>& sAddress, ICopyCallbacks* pCallbacks,
                       TAV::CStringT<char>& sName, EnTavSmbServerType& eType,
                       TAV::CStringT<char>& sDescription, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  void SetTimeout(int nSeconds) { m_nTimeoutMs = nSeconds * 1000; }
  void SetCallbacks(ICopyCallbacks* p) { m_pCallbacks = p; }
  uint32_t GetMaxTransferUnit() const;
  int GetConveyorDepth() const { return m_pShared ? 32 : 0; }
  TAV::CStringT<char> GetServerInfo() const;
  TAV::CStringT<char> GetNBServerName() const;
  TAV::CStringT<char> GetServerSuppliedServerName() const;
  bool IsSMB1() const;
  bool IsConnectedWithTree(uint32_t nTreeId) const;
  const TAV::CStringT<char>& GetServerName() const { return m_sServerName; }
  EnTavSmbReconnectReason GetReconnectReason() const { return m_eReconnectReason; }
  TavSmbSharedConnection* GetSharedConnection() const { return m_pShared; }
  // The registry key of server, port, user, password digest and type.
  const TAV::CStringT<char>& GetRegistryKey() const { return m_sKey; }
  // After a Connect that failed with reconnect reason 1 (an SMB1 server
  // refused the NTLMv2 logon): only when this server's setting
  // `m_bAllowNtlmV1` allows NTLMv1 is the NTLMv1 fallback flag set, for
  // the next Connect, and true returned; either way the decision is
  // logged through the callbacks. Never falls back by itself.
  bool AcceptNtlmV1Fallback(ICopyCallbacks* pCallbacks);
  // The number of shared connections in the process-wide registry.
  static size_t RegistrySize();

  TavSmbSharedConnection* m_pShared = nullptr;
  TAV::CStringT<char> m_sKey;
  TAV::CStringT<char> m_sServerName;
  uint32_t m_nLogicalId = 0xFFFFFFFF;
  ICopyCallbacks* m_pCallbacks = nullptr;
  int32_t m_nTimeoutMs = 20;
  EnTavSmbReconnectReason m_eReconnectReason = TavSmbReconnect_None;
  uint16_t m_nPort = 445;
  uint32_t m_nSymlinkLimit = 10;
  uint32_t m_nAuthType = TavSmbAuth_NTLM;
  TAV::CStringT<char> m_sUserName;
  TAV::CStringT<char> m_sPassword;
  bool m_bNtlmV1Fallback = false;
  // The per-server setting that lets a refused NTLMv2 logon be retried
  // with NTLMv1 (weak: the password's hash is open to offline guessing).
  bool m_bAllowNtlmV1 = false;
};
