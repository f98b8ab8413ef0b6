// tav-socket-tunnel-info.cpp: tunnel descriptions, their texts and Tic records.
#include "portable/net/tav-socket-tunnel-info.h"

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

bool PutTagStr(TavStream& stream, char chTag, const CStr& s, TavTermErr& err, CStr& sErr) {
  return stream.PutChar(static_cast<unsigned char>(chTag), err, sErr) &&
         PutTicCStringA(stream, s, err, sErr);
}

// The tunnel list of a group, after its 't'.
bool GetTunnelList(TavSocketClientTunnelInfoSet::CTunnelMap& map, TavStream& stream,
                   TavTermErr& err, CStr& sErr) {
  map.RemoveAll();
  if (!GetTicObjPrefix(stream, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.Peek(ch, err, sErr)) return false;
    if (ch == ')') return stream.GetChar(ch, err, sErr);
    if (ch == '\n') {
      if (!stream.GetChar(ch, err, sErr)) return false;
      continue;
    }
    TavSocketClientTunnelInfo tunnel;
    if (!tunnel.GetTic(stream, err, sErr)) return false;
    if (map.Lookup(tunnel.m_sName) != nullptr) {
      sErr = "TIC_GET_OBJ_KEY_MAP: key already in map: TavSocketClientTunnelInfo: " +
             GfPrintableA(tunnel.m_sName);
      g_lf.WriteLogA((sErr + "\n").GetRawString());
    }
    map.SetAt(tunnel.m_sName, tunnel);
  }
}

}  // namespace

bool TavSocketClientTunnelInfo::operator==(const TavSocketClientTunnelInfo& o) const {
  return m_bEnabled == o.m_bEnabled && m_bSocks == o.m_bSocks && m_sInterface == o.m_sInterface &&
         m_nLocalPort == o.m_nLocalPort && m_sRemoteHost == o.m_sRemoteHost &&
         m_nRemotePort == o.m_nRemotePort && m_sComment == o.m_sComment;
}

bool TavSocketClientTunnelInfo::IsEmpty() const {
  return m_nLocalPort == 0 || m_nRemotePort == 0 || m_sRemoteHost.IsEmpty();
}

CStr TavSocketClientTunnelInfo::StrA() const {
  CStr s;
  if (!m_bEnabled) return s;
  if (!m_sComment.IsEmpty()) s = m_sComment + ": ";
  if (m_bSocks)
    s.AppendFormat("%d -> *", m_nLocalPort);
  else
    s.AppendFormat("%d -> %s:%d", m_nLocalPort, m_sRemoteHost.GetRawString(), m_nRemotePort);
  return s;
}

bool TavSocketClientTunnelInfo::CheckOptions(TavTermErr& err, CStr& sErr) const {
  if (m_nLocalPort == 0) return Fail(err, sErr, "Empty Local Port");
  if (m_bSocks) return true;
  if (m_sRemoteHost.IsEmpty()) return Fail(err, sErr, "Empty Remote host");
  if (m_nRemotePort == 0) return Fail(err, sErr, "Empty Remote port");
  return true;
}

bool TavSocketClientTunnelInfo::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  return stream.PutChar('[', err, sErr) && PutTicBool(stream, 'a', m_bEnabled, err, sErr) &&
         PutTagStr(stream, 'b', m_sName, err, sErr) &&
         PutTagStr(stream, 'c', m_sComment, err, sErr) &&
         PutTicBool(stream, 'd', m_bSocks, err, sErr) &&
         PutTagStr(stream, 'i', m_sInterface, err, sErr) &&
         PutTicUInt16No(stream, 'l', m_nLocalPort, err, sErr) &&
         PutTagStr(stream, 'h', m_sRemoteHost, err, sErr) &&
         PutTicUInt16No(stream, 'p', m_nRemotePort, err, sErr) && stream.PutChar(']', err, sErr);
}

bool TavSocketClientTunnelInfo::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    const char chTag = static_cast<char>(ch);
    bool bOk = true;
    switch (ch) {
      case ']': return true;
      case 'a': bOk = GetTicBool(stream, chTag, m_bEnabled, err, sErr); break;
      case 'b': bOk = GetTicCStringA(stream, chTag, m_sName, err, sErr); break;
      case 'c': bOk = GetTicCStringA(stream, chTag, m_sComment, err, sErr); break;
      case 'd': bOk = GetTicBool(stream, chTag, m_bSocks, err, sErr); break;
      case 'i': bOk = GetTicCStringA(stream, chTag, m_sInterface, err, sErr); break;
      case 'l': bOk = GetTicUInt16No(stream, chTag, m_nLocalPort, err, sErr); break;
      case 'h': bOk = GetTicCStringA(stream, chTag, m_sRemoteHost, err, sErr); break;
      case 'p': bOk = GetTicUInt16No(stream, chTag, m_nRemotePort, err, sErr); break;
      default: bOk = GetTicSkip(stream, chTag, 0, err, sErr); break;
    }
    if (!bOk) return false;
  }
}

void TavSocketClientTunnelInfoSet::Copy(const TavSocketClientTunnelInfoSet& other) {
  m_sName = other.m_sName;
  m_sDescription = other.m_sDescription;
  m_tunnels.Copy(other.m_tunnels);
}

void TavSocketClientTunnelInfoSet::AddNewTunnel(TavSocketClientTunnelInfo& tunnel) {
  tunnel.m_sName.Empty();
  tunnel.m_sName.AppendFormat("p%d", tunnel.m_nLocalPort);
  m_tunnels.SetAt(tunnel.m_sName, tunnel);
}

void TavSocketClientTunnelInfoSet::Empty() {
  m_sName.Empty();
  m_sDescription.Empty();
  m_tunnels.RemoveAll();
}

bool TavSocketClientTunnelInfoSet::operator==(const TavSocketClientTunnelInfoSet& o) const {
  return m_sName == o.m_sName && m_sDescription == o.m_sDescription &&
         TavEqualMaps(m_tunnels, o.m_tunnels);
}

CStr TavSocketClientTunnelInfoSet::StrA(bool bDescription) const {
  CStr s;
  if (bDescription) s = m_sDescription + ": ";
  bool bFirst = true;
  for (__POSITION* pos = m_tunnels.GetStartPosition(); pos != nullptr;) {
    const CStr sTunnel = m_tunnels.GetNextValue(pos).StrA();
    if (sTunnel.IsEmpty()) continue;
    if (!bFirst) s += "\n";
    s += sTunnel;
    bFirst = false;
  }
  return s;
}

bool TavSocketClientTunnelInfoSet::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  if (!stream.PutChar('[', err, sErr) || !PutTagStr(stream, 'a', m_sName, err, sErr) ||
      !PutTagStr(stream, 'c', m_sDescription, err, sErr) || !PutTicStr(stream, "t(", err, sErr))
    return false;
  for (__POSITION* pos = m_tunnels.GetStartPosition(); pos != nullptr;) {
    if (!stream.PutChar('\n', err, sErr) || !m_tunnels.GetNextValue(pos).PutTic(stream, err, sErr))
      return false;
  }
  return PutTicStr(stream, ")]", err, sErr);
}

bool TavSocketClientTunnelInfoSet::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    const char chTag = static_cast<char>(ch);
    bool bOk = true;
    switch (ch) {
      case ']': return true;
      case 'a': bOk = GetTicCStringA(stream, chTag, m_sName, err, sErr); break;
      case 'c': bOk = GetTicCStringA(stream, chTag, m_sDescription, err, sErr); break;
      case 't': bOk = GetTunnelList(m_tunnels, stream, err, sErr); break;
      default: bOk = GetTicSkip(stream, chTag, 0, err, sErr); break;
    }
    if (!bOk) return false;
  }
}
