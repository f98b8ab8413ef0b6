// qm-comp-records.h: the records in which the mediator describes computers
// to its clients: `QmCompServerEntry` (one computer's server, as listed for
// an account) and `QmCompToTest` (a relay candidate that a registering
// server tests). Both travel as Tic records in the bodies of mediator
// replies; FORMAT.md in this folder gives their forms with examples.
//
// Reading follows the Tic record rule: the reader fills the record it is
// given without clearing it, a later duplicate tag overwrites an earlier
// one, unknown tags are skipped whole, and on a failure the members read
// so far keep their new values (a caller that wants a clean record
// constructs a new one). Errors and texts are those of the Tic primitives
// (portable/formats/tav-tic.h); the end of the stream before "]" is the
// stream's end-of-data error.
//
// Several members are carried for the mediator and given no meaning here
// (marked "carried"); they are stored, copied and written back unchanged.
//
// Thread-safety: plain values, used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

// One computer of an account as the mediator lists it. Its virtual host
// name is `m_sCompIdA` "." `m_sUserIdA` "." the product word.
class QmCompServerEntry {
 public:
  using tav_relocatable = std::true_type;  // strings and numbers only

  // '[', the tags u v n e i P q a U V f F E g G o w k D z j J K Z with their
  // values, ']'. The live flag goes out twice, as 'a' and 'k'; 'w' is the
  // low 32 bits of the last-seen time as an unsigned number.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Reads one record (see the file comment); 'a' and 'k' both set the live
  // flag, and 'w' is taken zero-extended into the time.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sUserIdA;    // 'v': the owner's user id (second host label)
  TAV::CStringT<char> m_sCompIdA;    // 'n': computer id (first host label, display name)
  TAV::CStringT<char> m_sFrUserIdA;  // 'u': user who shares the folder with the lister; empty: own
  TAV::CStringT<char> m_sFrEmailA;   // 'Z': that sharing user's e-mail
  TAV::CStringT<char> m_sStatusA;    // 'o': status text, appended to the description
  TAV::CStringT<char> m_sAddr1A;     // 'e': first address of the computer
  int32_t m_nPort1 = 0;              // 'q': port of the first address
  TAV::CStringT<char> m_sCarriedVA;  // 'V': carried
  int32_t m_nCarriedU = 0;           // 'U': carried
  TAV::CStringT<char> m_sAddr2A;     // 'i': second address (shown in brackets)
  int32_t m_nPort2 = 0;              // 'P': port of the second address
  int32_t m_nRdcPort = 0;            // 'j': remote desktop port
  int32_t m_nVncPort = 0;            // 'J': VNC port
  int32_t m_nWebPort = 0;            // 'K': web interface port
  TAV::CStringT<char> m_sAddrNoteA;  // 'f': text appended to the addresses
  TAV::CStringT<char> m_sCarriedFA;  // 'F': carried
  int32_t m_nCarriedE = 0;           // 'E': carried
  TAV::CStringT<char> m_sCarriedgA;  // 'g': carried
  int32_t m_nCarriedG = 0;           // 'G': carried
  bool m_bHasCheckedIn = false;      // 'a' and 'k': the computer is live at the mediator
  bool m_bReadOnly = false;          // 'z': the listed share is read-only
  bool m_bDirectOnlyServer = false;  // 'D': the server accepts direct connections only
  CTime m_tLastSeen;                 // 'w': last seen (seconds since 1970; 32 bits stored)
};

// A relay candidate sent by the mediator to a registering server. The test
// connects to the local pair when the public address equals the server's
// own public address, and to the public pair otherwise.
class QmCompToTest {
 public:
  using tav_relocatable = std::true_type;

  // '[', the tags u c f F g G U o with their values, ']' (the form the
  // mediator writes).
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Reads one record (see the file comment).
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sUserIdA;      // 'u': user id of the registration ("user", HTTP user)
  TAV::CStringT<char> m_sCompIdA;      // 'c': computer id ("computer" header)
  TAV::CStringT<char> m_sPublicAddrA;  // 'f': the relay's public address
  int32_t m_nPublicPort = 0;           // 'F': port on the public address
  TAV::CStringT<char> m_sLocalAddrA;   // 'g': the relay's local address
  int32_t m_nLocalPort = 0;            // 'G': port on the local address
  int32_t m_nCarriedU = 0;             // 'U': carried
  bool m_bOfficialForwarder = false;   // 'o': one of the mediator's official relays
};
