// qm-mediator-records.h: the mediator's own bookkeeping records: an
// account (`QmUserEntry`) with its computers and device groups, a device
// group (`QmDeviceGroup`) and a device (`QmDeviceEntry`), a computer's
// session (`QmCommonSessionEntry`) and the two legs of a relayed session
// (`QmForwSessionEntry`).
//
// They are the mediator's side of what it tells its clients; no program of
// this system fills them, sends them or reads them, so they have no stored
// or wire form here (the mediator's records that travel are those of
// qm-comp-records.h). What they fix is what their constructors fix: every
// string empty, every number and time 0, every flag false, the maps and
// lists empty, each record's named lock, and the ownership of what they
// point to (a group owns its devices, an account its groups, a session its
// relay legs).
//
// Thread-safety: each record carries the named lock its holder takes
// ("User" and "JGA", "Device", "Session"); the records themselves do not
// lock.
#pragma once

#include <cstdint>

#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"
#include "qztp/qm-comp-records.h"

// The two legs of a relayed session.
class QmForwSessionEntry {
 public:
  // `Init`.
  QmForwSessionEntry();
  QmForwSessionEntry(const QmForwSessionEntry&) = delete;
  QmForwSessionEntry& operator=(const QmForwSessionEntry&) = delete;

  // Aborts both legs with the reason "Init", closes the event (waiters
  // leave it) and sets the counter to 0.
  void Init();

  vSocket m_sockA;   // one leg
  vSocket m_sockB;   // the other leg
  TavEvent m_event;  // signalled when the legs pair up
  int64_t m_nCounter = 0;
};

// One session of a computer.
class QmCommonSessionEntry {
 public:
  QmCommonSessionEntry() : m_cs("Session") {}
  // Deletes the relay legs with the entry.
  ~QmCommonSessionEntry() { delete m_pForw; }
  QmCommonSessionEntry(const QmCommonSessionEntry&) = delete;
  QmCommonSessionEntry& operator=(const QmCommonSessionEntry&) = delete;

  TAV::CStringT<char> m_sSessionIdA;
  int32_t m_nKind = 0;
  TAV::CStringT<char> m_sUserIdA;
  TAV::CStringT<char> m_sCompIdA;
  int32_t m_nPort = 0;
  int64_t m_nCreated = 0;
  int64_t m_nLastUsed = 0;
  uint32_t m_nFlags = 0;
  QmForwSessionEntry* m_pForw = nullptr;  // owned; null without a relay
  QzAutoCriticalSection m_cs;
};

// One device of an account.
class QmDeviceEntry {
 public:
  QmDeviceEntry() : m_cs("Device") {}
  QmDeviceEntry(const QmDeviceEntry&) = delete;
  QmDeviceEntry& operator=(const QmDeviceEntry&) = delete;

  bool m_bDbFilled = false;  // read from the database
  bool m_bLoggedIn = false;
  bool m_bOtpAccepted = false;  // the one-time password was accepted
  uint8_t m_nCounter = 0;
  TAV::CStringT<char> m_sRowA;
  TAV::CStringT<char> m_sCompIdA;
  TAV::CStringT<char> m_sProductA;
  TAV::CStringT<char> m_sOsCompIdA;
  TAV::CStringT<char> m_sOsCompNameA;
  TAV::CStringT<char> m_sOsCompSerialA;
  TAV::CStringT<char> m_sDiskSerialA;
  TAV::CStringT<char> m_sNetAddrA;
  TAV::CStringT<char> m_sUserNameA;
  TAV::CStringT<char> m_sEmailA;
  TAV::CStringT<char> m_sPlatformA;
  TAV::CStringT<char> m_sProgramVersionA;
  TAV::CStringT<char> m_sIpAddrA;
  TAV::CStringT<char> m_sOsVersionA;
  TAV::CStringT<char> m_sNoteA;
  CTime m_tLastSeen;
  CTime m_tFirstSeen;
  int32_t m_nLogins = 0;
  TAV::CStringT<char> m_sOtpA;
  CTime m_tOtpSent;
  QzAutoCriticalSection m_cs;
};

// A group of an account's devices; owns them.
class QmDeviceGroup {
 public:
  QmDeviceGroup() : m_cs("DeviceGroup") {}
  ~QmDeviceGroup();
  QmDeviceGroup(const QmDeviceGroup&) = delete;
  QmDeviceGroup& operator=(const QmDeviceGroup&) = delete;

  TAV::CStringT<char> m_sGroupIdA;
  TAV::CStringT<char> m_sNameA;
  TAV::CStringT<char> m_sOwnerA;
  TAV::CTavList<QmDeviceEntry*> m_devices;  // owned
  QzAutoCriticalSection m_cs;
};

// One account; owns its device groups.
class QmUserEntry {
 public:
  using CCompMap = TAV::CTavMap<TAV::CStringT<char>, QmCompServerEntry,
                                TAV::CStringElementTraitsI<TAV::CStringT<char>>>;
  using CGroupMap = TAV::CTavMap<TAV::CStringT<char>, QmDeviceGroup*>;
  using CTextMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>,
                                TAV::CStringElementTraitsI<TAV::CStringT<char>>>;

  QmUserEntry() : m_cs("User"), m_csJga("JGA") {}
  ~QmUserEntry();
  QmUserEntry(const QmUserEntry&) = delete;
  QmUserEntry& operator=(const QmUserEntry&) = delete;

  TAV::CStringT<char> m_sUserIdA;
  TAV::CStringT<char> m_sEmailA;
  TAV::CStringT<char> m_sDisplayNameA;
  TAV::CStringT<char> m_sPasswordA;
  TAV::CStringT<char> m_sPublicKeyA;
  TAV::CStringT<char> m_sPrivateKeyA;
  TAV::CStringT<char> m_sMasterParamsA;
  TAV::CStringT<char> m_sPhoneA;
  TAV::CStringT<char> m_sLanguageA;
  TAV::CStringT<char> m_sProductA;
  int64_t m_nCreated = 0;
  int64_t m_nLastLogin = 0;
  int32_t m_nLogins = 0;
  uint32_t m_nFlags = 0;
  TAV::CStringT<char> m_sNoteA;
  uint16_t m_nPlan = 0;
  uint8_t m_nState = 0;
  CCompMap m_computers;  // by computer id, any case
  CGroupMap m_groups;    // owned
  CTextMap m_values;
  CTextMap m_things;
  QzAutoCriticalSection m_cs;
  QzAutoCriticalSection m_csJga;
};
