// qz-registration.h: `QzMediatorRegisterServer`, the server-tree node
// "MediatorRegister+UPNP" that keeps this computer reachable for the
// account's other devices, and the addresses it learns.
//
// Its thread runs a pass every second. A registration pass (the first,
// then every 240 s, 60 s after one that registered nobody, within a second
// of a new IPv4 address or when `g_server.RegisterNow` is set) does, in
// order:
//  1. forwarder: unless the server is direct-only or itself an official
//     forwarder or storage server, re-tests the assigned forwarder (16
//     bytes) or, after 480 minutes or a failed test, elects one from the
//     mediator's "official-forwarders" list (qz-forwarders.cpp). The test
//     tells the server its internal address and, from an official
//     forwarder, its external one;
//  2. UPnP: when the external and internal addresses differ, verifies the
//     cached mapping (qz-upnp-mapping.h) or plans a full discovery;
//  3. registration: "/disco" at the mediator for every user that
//     registers, a UDP receiver per user (qz-udp-receiver.h) and
//     "register-server" at the forwarder (qz-registration-request.cpp);
//  4. the planned UPnP discovery, after which the next pass registers
//     again with the mapped port.
// When the node stops, every registering user is reported offline: at the
// forwarder when one is assigned, and always at the mediator, so that a
// direct-only server does not stay listed. (This server has no sleep
// handling; every stop unregisters.)
//
// Shared values. The external and internal addresses are written by this
// thread and read by the UDP receivers and relay receivers: they live
// behind a lock and are read as copies (`QzGetMyIpAddrs`). The store's
// `RegisterNow` and `UpnpExtPort` are atomics.
//
// Stopping: `StopAll` aborts the node's one HTTP connection, so a request
// blocked on it ends at once; every step checks the tree's stop request.
//
// Ownership: as every started tree node, the node belongs to its thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-upnp-mapping.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/net/tav-network-listener.h"
#include "portable/net/tav-server-tree.h"
#include "qztp/qm-comp-records.h"

// The computer's external IPv4 address as a forwarder saw it, and the
// internal one (the local end of the connection to the forwarder). Copies,
// taken under the addresses' lock; any thread.
void QzGetMyIpAddrs(TAV::CStringT<char>& sExt, TAV::CStringT<char>& sInt);
TAV::CStringT<char> QzGetMyExtIpAddr();
// Replaces both; the registration thread (and tests).
void QzSetMyIpAddrs(const TAV::CStringT<char>& sExt, const TAV::CStringT<char>& sInt);
// Where this server reaches the forwarder `forw` over TCP ("register-server",
// "unregister-server", "/PickupSessions"): an official forwarder at its
// public address and port 443; one behind this server's own router (its
// public address is our external one) at its local address and port;
// any other at its public address and port. An empty record gives an
// empty host.
void QzForwarderTcpAddr(const QmCompToTest& forw, TAV::CStringT<char>& sHost, int32_t& nPort);
// The file server's internal port, set on every registration pass.
extern std::atomic<int32_t> g_nMyIntIpPort;

// The remote-access ports reported to the mediator ("x-port-rdc",
// "x-port-vnc", "x-port-web"). The available-services check installs it;
// null reports 0 for each.
using QzAvailablePortsFn = void (*)(uint32_t& nRdc, uint32_t& nVnc, uint32_t& nWeb);
extern std::atomic<QzAvailablePortsFn> g_pQzAvailableServicePorts;

// Forwarder records are equal when user, computer and official flag are
// (bytes compared); addresses and ports do not count.
bool operator==(const QmCompToTest& a, const QmCompToTest& b);

// The forwarder test body: `nBytes` bytes, byte i = 0x61 + (i mod 55).
TAV::CStringT<char> QzForwarderTestBody(int nBytes);

class QzMediatorRegisterServer : public TavServerTreeNode {
 public:
  explicit QzMediatorRegisterServer(const TAV::CStringT<char>& sName);
  ~QzMediatorRegisterServer() override;

  // The pass loop (file comment) until a stop; then the offline reports.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Logs "<name>: Stop Received: <reason>", aborts the connection and
  // stops the children. Any thread.
  void StopAll(const TAV::CStringT<char>& sReason) override;

  // Reports every registering user offline: at the forwarder `forw` when
  // it has a public address ("unregister-server" at the address and port
  // that registration uses, `QzForwarderTcpAddr`; a failure there is
  // logged and the mediator is told all the same), then at the mediator
  // ("godown"; a failure is logged and ends the walk).
  void QzGoOffline(TavHttpConnection& conn, const QmCompToTest& forw);

  // --- Forwarders (qz-forwarders.cpp) ---
  // Fetches the mediator's forwarder list and tests each (32 KiB). True
  // when the whole list was read; `elected.m_sUserIdA` is empty when none
  // passed. False on a request failure, an unreadable record or a stop.
  bool GetAndTestForwarders(const QzServAccount& acct, const TAV::CStringT<char>& sCurrentComp,
                            QmCompToTest& elected, TAV::CStringT<char>& sExtAddr,
                            TAV::CStringT<char>& sIntAddr, TavHttpConnection& conn, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  // Uploads `nBytes` test bytes to the forwarder ("/TestUploadDownload");
  // `sIntAddr` := the local address of the connection ("-unknown-" when it
  // cannot be learnt); an official forwarder's "ipaddr-ext" replaces
  // `sExtAddr`. True when the exchange succeeded.
  bool TestAssignedForwarder(const QmCompToTest& forw, int nBytes, TAV::CStringT<char>& sExtAddr,
                             TAV::CStringT<char>& sIntAddr, TavHttpConnection& conn,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

  // --- Registration (qz-registration-request.cpp) ---
  // Registers every user that registers with the mediator; `nRegistered`
  // counts those that succeeded. Each user's status goes to the store.
  void RegisterWithMediator(const TAV::CStringT<char>& sIntAddr, int32_t nExtPort,
                            const QmCompToTest& forw, const TAV::CStringT<char>& sUpnpDev,
                            const TAV::CStringT<char>& sUpnpStatus, TavHttpConnection& conn,
                            int32_t& nRegistered);
  bool RegisterOneUserWithMediator(const QzServAccount& acct, const TAV::CStringT<char>& sUpnpDev,
                                   const TAV::CStringT<char>& sUpnpStatus,
                                   const TAV::CStringT<char>& sIntAddr, int32_t nExtPort,
                                   int32_t nIntPort, const QmCompToTest& forw,
                                   TavHttpConnection& conn, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);

  // --- UPnP (qz-upnp-mapping.cpp) ---
  // Full discovery: finds the gateway of the interface of `sIntAddr`, maps
  // a port (`MapPortNewOrExisting`), asks the external address; stores the
  // entry (or the no-device marker) in the cache and saves it. A stop
  // leaves the cache untouched.
  bool UpnpDiscovery(QzUpnpCacheEntry& entry, const TAV::CStringT<char>& sIntAddr,
                     const TAV::CStringT<char>& sExtAddr, int32_t& nExtPort,
                     TAV::CStringT<char>& sDevice, TavHttpConnection& conn, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  // Reuses a mapping of `nProposedPort` that leads to this server, or
  // replaces one that is ours (our tag, or our address) or makes a new
  // one; a mapping of another device is left alone (kind 6).
  bool MapPortNewOrExisting(const TavUpnpService& service, const TAV::CStringT<char>& sIntAddr,
                            int32_t nProposedPort, TavUpnpPortMapping& mapping,
                            TavHttpConnection& conn, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The UPnP step of a pass: with `bWanted`, loads the cache and, when its
  // entry for the current addresses is fresh, verifies the cached mapping
  // at the router (`sDevice` := its device; `UpnpExtPort` := its port);
  // otherwise (or when it does not verify) sets `bPlanDiscovery` and
  // `RegisterNow`. `work` is the entry of the key, to be completed by a
  // discovery. `sMeasuredExt`/`sMeasuredInt`: what the forwarder test saw.
  void UpnpCheckStep(const TAV::CStringT<char>& sMeasuredExt,
                     const TAV::CStringT<char>& sMeasuredInt, bool bWanted, QzUpnpCacheEntry& work,
                     bool& bPlanDiscovery, TAV::CStringT<char>& sDevice);

  // State a test may look at. The election count grows with every list
  // read to the end.
  int32_t m_nElectionCount = 0;
  QzUpnpCache m_upnpCache;
  TavHttpConnection m_conn;

 private:
  struct CPassState;
  bool RunPass(CPassState& st, bool bFirst);
  bool IsRegistrationPass(CPassState& st, bool bFirst);
  bool ForwarderStep(CPassState& st);
  void Exit(CPassState& st);
  bool ShouldStop();

  TavNetworkListener m_listener;
};
