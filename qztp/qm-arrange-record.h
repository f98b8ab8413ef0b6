// qm-arrange-record.h: `QmArrangeConnectComputer`, where a computer of the
// account can be reached: the mediator's answer to "/comp-coords" (the
// computer's external and internal address, the forwarder assigned to it,
// a ticket), which the client also sends to the forwarder in
// "/arrange-connect-forw" and to the computer with "NewCloneSession".
//
// Tic form (FORMAT.md): '[', the tags u T v n N e i p P D d f F g G s t z,
// then 'a' and 'm' (always true), c l R k K o, ']'. The reader takes the
// tags in any order, skips unknown ones ('a' and 'm' among them) and keeps
// the fields that do not occur; a failure leaves what was read so far.
//
// Thread-safety: a plain value, used by one thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

class QmArrangeConnectComputer {
 public:
  QmArrangeConnectComputer() = default;
  QmArrangeConnectComputer(const QmArrangeConnectComputer&) = default;
  QmArrangeConnectComputer& operator=(const QmArrangeConnectComputer&) = default;

  // Every string empty, numbers 0, flags false.
  void Empty() { *this = QmArrangeConnectComputer(); }

  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `PutTic` into a text (empty on failure, which a string stream never has).
  TAV::CStringT<char> ToTic() const;
  // `GetTic` from a text.
  bool FromTic(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sRequesterUserIdA;  // 'v': the asking device's user
  TAV::CStringT<char> m_sUserIdA;           // 'u': owner of the computer
  TAV::CStringT<char> m_sCompIdA;           // 'n': the computer
  TAV::CStringT<char> m_sRequesterUser2A;   // 'T': the asking user again
  TAV::CStringT<char> m_sTargetCompA;       // 'N': computer id of the virtual host
  TAV::CStringT<char> m_sCarriedOA;         // 'o': carried
  TAV::CStringT<char> m_sCarriedTA;         // 't': carried
  TAV::CStringT<char> m_sTicketKeyA;        // 'k': names the ticket ("ticket-key")
  TAV::CStringT<char> m_sTicketA;           // 'K': the ticket, encrypted, Base64
  TAV::CStringT<char> m_sSessionIdA;        // 's': the session the record belongs to
  int32_t m_nAttempt = 0;                   // 'R': arrangement attempt
  TAV::CStringT<char> m_sRequesterExtIpA;   // 'l': the asking device's external address
  TAV::CStringT<char> m_sExtIpA;            // 'e': the computer's external address
  int32_t m_nExtPort = 0;                   // 'p'
  TAV::CStringT<char> m_sIntlIpA;           // 'i': the computer's address in its network
  int32_t m_nIntlPort = 0;                  // 'P'
  TAV::CStringT<char> m_sForwUserIdA;       // 'D': the forwarder's user
  TAV::CStringT<char> m_sForwCompIdA;       // 'd': the forwarder's computer
  TAV::CStringT<char> m_sForwExtIpA;        // 'f'
  int32_t m_nForwExtPort = 0;               // 'F'
  TAV::CStringT<char> m_sForwLocalIpA;      // 'g': the forwarder in its own network
  int32_t m_nForwLocalPort = 0;             // 'G'
  bool m_bDirectOnly = false;               // 'c': never through a forwarder
  bool m_bSSL = false;                      // 'z': the connection uses TLS
};
