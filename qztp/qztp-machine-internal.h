// qztp-machine-internal.h: the pieces of one call of the send and receive
// state machine, shared by qztp-machine.cpp (entry, passes, attempts,
// connect, send, receive) and qztp-machine-route.cpp (the way to the
// computer, the HTTP target, the relay arrangement and the pipe start).
//
// One `QztpMachineCall` lives for one `QztpSendRecvMachine` call and holds
// its limits: at most 4 passes, 199 attempts per pass and 2
// re-resolutions after a refused login. Every step answers what comes
// next (`Step`).
#pragma once

#include "portable/http/tav-http-client.h"
#include "qztp/qztp-transport.h"

// The decision of the connection cache (qztp-cache.cpp): 1 direct, 0
// through the forwarder; `bStartedTest` is set when a background direct
// test was started.
int QztpCacheChooseWay(QztpTransport& t, bool& bStartedTest);
// Stamps the last-attempt time of the entry `sKey` (qztp-cache.cpp).
void QztpCacheStampAttempt(const TAV::CStringT<char>& sKey);

class QztpMachineCall {
 public:
  enum class Step { kTrue, kFalse, kNextPass, kNextAttempt, kReceive, kProceed };

  QztpMachineCall(QztpTransport& t, TavTermErr& err, TAV::CStringT<char>& sErr)
      : T(t), err(err), sErr(sErr) {}
  bool Run();

  // ---- qztp-machine.cpp ----
  bool PrepareRequest();
  Step Pass();
  Step Attempts();
  Step Connect();
  Step OnConnected();
  Step OnConnectFailed();
  Step Send();
  Step Receive();
  Step ReceiveFailed(QztpStoredTxn& req);
  Step MustRetry(const char* pszWhere);
  Step Fail();
  Step FailNoRecord() { return Step::kFalse; }
  bool StopTest();
  bool Wait(const TAV::CStringT<char>& sReason);
  QztpStoredTxn* RequestToSend();
  void Refine(QztpStoredTxn& req) { QzAddTavErrCodeReason(req.m_txn, err, sErr); }

  // ---- qztp-machine-route.cpp ----
  Step VirtualPass();
  Step Resolve();
  int ChooseWay(bool bSameNet, Step& next);
  void BuildVirtualTarget(int nWay, bool bSameNet);
  void PlainOnce();
  void RoutingHeaders(TavHttpTxn& txn);
  void ApplyTimeouts();
  void TicketCredentials();
  void LogConnected();
  Step Relay();
  Step Arrange();
  Step PipeStart();

  QztpTransport& T;
  TavTermErr& err;
  TAV::CStringT<char>& sErr;
  QztpStoredTxn* m_pCur = nullptr;  // the request the current step works on
  int m_nPasses = 0;
  int m_nAuthReResolves = 0;
  int m_t = 0;     // attempt of the current pass
  CTime m_t0;      // start of the current pass's attempts
};
