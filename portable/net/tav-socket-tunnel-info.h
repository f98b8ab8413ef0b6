// tav-socket-tunnel-info.h: the descriptions of client-side socket tunnels
// and their named groups.
//
// A client tunnel makes a service of a remote computer reachable on a
// local TCP port: a local listener carries each accepted connection to a
// remote host and port (or, in SOCKS mode, wherever the SOCKS request
// says). `TavSocketClientTunnelInfo` describes one tunnel;
// `TavSocketClientTunnelInfoSet` is a named group of them, the unit a user
// starts, stops and assigns to a server. Both are stored as Tic records in
// the client's account file (FORMAT.md beside this header shows them) and
// format themselves as one-line texts for menus and logs.
//
// Thread-safety: plain values; one thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// True when each map holds every key of the other and the values under
// each key are equal (`operator==` of the value).
template <class M>
bool TavEqualMaps(const M& a, const M& b) {
  if (a.GetCount() != b.GetCount()) return false;
  for (__POSITION* pos = a.GetStartPosition(); pos != nullptr;) {
    const auto* pA = a.GetNext(pos);
    const auto* pB = b.Lookup(pA->m_key);
    if (pB == nullptr || !(pA->m_value == pB->m_value)) return false;
  }
  return true;
}

class TavSocketClientTunnelInfo {
 public:
  // Every field but the name: the name is the tunnel's key in its group.
  bool operator==(const TavSocketClientTunnelInfo& other) const;
  // False only when both ports are not 0 and the remote host is not empty.
  bool IsEmpty() const;
  // "" for a disabled tunnel; else the comment and ": " (when there is a
  // comment), then "%d -> *" (SOCKS) or "%d -> %s:%d" with the local port,
  // the remote host and the remote port.
  TAV::CStringT<char> StrA() const;
  // The checks of the tunnel dialog (kind 6): "Empty Local Port"; for a
  // tunnel that is not SOCKS also "Empty Remote host", "Empty Remote port".
  bool CheckOptions(TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The record "[" a b c d i l h p "]" (FORMAT.md). The reader takes the
  // members in any order and skips unknown ones; an absent member leaves
  // its field as it was. A failure passes the primitive's error on, with
  // the fields read so far kept.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sName;       // key in the group: "p%d" with the local port
  TAV::CStringT<char> m_sComment;    // shown before the tunnel's text
  bool m_bEnabled = true;            // a disabled tunnel is not started
  bool m_bSocks = false;             // the local port is a SOCKS entry point
  TAV::CStringT<char> m_sInterface;  // kept with the local port; listeners use loopback
  uint16_t m_nLocalPort = 0;         // the local listener's TCP port
  TAV::CStringT<char> m_sRemoteHost;  // as the remote end sees it
  uint16_t m_nRemotePort = 0;         // the port on the remote host
};

class TavSocketClientTunnelInfoSet {
 public:
  // Tunnels by name; names compare without regard to case.
  using CTunnelMap =
      TAV::CTavMap<TAV::CStringT<char>, TavSocketClientTunnelInfo,
                   TAV::CStringElementTraitsI<TAV::CStringT<char>>>;

  TavSocketClientTunnelInfoSet() = default;
  TavSocketClientTunnelInfoSet(const TavSocketClientTunnelInfoSet& other) { Copy(other); }
  TavSocketClientTunnelInfoSet& operator=(const TavSocketClientTunnelInfoSet& other) {
    if (this != &other) Copy(other);
    return *this;
  }

  // Name, description and a copy of the other's tunnels (replacing these).
  void Copy(const TavSocketClientTunnelInfoSet& other);
  // Names `tunnel` "p%d" with its local port (the caller's object keeps the
  // name) and stores a copy under that name, replacing a tunnel of an
  // equal name (case ignored; the stored key keeps its first spelling).
  void AddNewTunnel(TavSocketClientTunnelInfo& tunnel);
  // No name, no description, no tunnels.
  void Empty();
  // Equal names and descriptions (exactly) and `TavEqualMaps` tunnels.
  bool operator==(const TavSocketClientTunnelInfoSet& other) const;
  // With `bDescription` the description and ": ", then the texts of the
  // enabled tunnels in map order, joined by "\n".
  TAV::CStringT<char> StrA(bool bDescription) const;
  // The record "[" a c t( LF tunnel ... ) "]" (FORMAT.md). Reading a
  // tunnel list empties the map first; a name already read (case ignored)
  // sets `sErr` to "TIC_GET_OBJ_KEY_MAP: key already in map:
  // TavSocketClientTunnelInfo: " + the printable name, logs it, and the
  // later record replaces the earlier (the call still succeeds). A failure
  // passes the primitive's error on; what was read stays.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sName;         // the group's name
  TAV::CStringT<char> m_sDescription;  // shown before its tunnels
  CTunnelMap m_tunnels;                // by tunnel name, case ignored
};
