// tav-socks5.cpp: the SOCKS5 client and server exchanges (RFC 1928) and the
// username/password sub-negotiation (RFC 1929) over `vSocket`.
#include "portable/net/tav-socks5.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

using CStr = TAV::CStringT<char>;

constexpr uint8_t kSocksVersion = 5;
constexpr uint8_t kUserPassVersion = 1;

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// One byte; an ended stream fails with `pszEofText` (kind 4) when it is set.
bool ReadByte(vSocket& sock, uint8_t& nByte, const char* pszEofText, TavTermErr& err, CStr& sErr) {
  unsigned char ch = 0;
  bool bEnd = false;
  if (!sock.RecvByte(ch, bEnd, err, sErr)) return false;
  if (bEnd) return Fail(TavTErr_Network, pszEofText, err, sErr);
  nByte = ch;
  return true;
}

bool SendAll(vSocket& sock, const unsigned char* pData, uint32_t nCount, TavTermErr& err,
             CStr& sErr) {
  return sock.SendBuf(pData, nCount, err, sErr) && sock.Flush(err, sErr);
}

bool ReadVersion(vSocket& sock, TavTermErr& err, CStr& sErr) {
  uint8_t nVersion = 0;
  if (!ReadByte(sock, nVersion, "unexpected EOF after version number", err, sErr)) return false;
  if (nVersion != kSocksVersion) {
    CStr s;
    s.Format("bad SOCKS version number %d (not a SOCKS5 proxy?)", nVersion);
    return Fail(TavTErr_Network, s, err, sErr);
  }
  return true;
}

bool IsStrictIPv4(const CStr& s, unsigned char abAddr[4]) {
  return inet_pton(AF_INET, s.GetRawString(), abAddr) == 1;
}

// An IPv6 literal, brackets and a zone index allowed.
bool ParseIPv6(const CStr& sText, unsigned char abAddr[16]) {
  CStr s = sText;
  if (s.GetLength() >= 2 && s[0] == '[' && s[s.GetLength() - 1] == ']')
    s = s.Mid(1, s.GetLength() - 2);
  int iZone = s.Find('%');
  if (iZone >= 0) s = s.Left(iZone);
  return inet_pton(AF_INET6, s.GetRawString(), abAddr) == 1;
}

// One RFC 1929 text field: its length byte, then its bytes (1 to 255).
bool AppendField(TAV::CTavArray<unsigned char>& buf, const CStr& s) {
  if (s.IsEmpty() || s.GetLength() > 255) return false;
  buf.Add(static_cast<unsigned char>(s.GetLength()));
  for (int i = 0; i < s.GetLength(); i++) buf.Add(static_cast<unsigned char>(s[i]));
  return true;
}

// Reads a length byte and that many bytes into `s`.
bool ReadField(vSocket& sock, const char* pszEof, CStr& s, TavTermErr& err, CStr& sErr) {
  uint8_t nLen = 0;
  if (!ReadByte(sock, nLen, pszEof, err, sErr)) return false;
  char ach[256];
  if (nLen != 0 && !sock.RecvBuf(ach, nLen, err, sErr)) return false;
  s.SetString(ach, nLen);
  return true;
}

// Compares in time independent of where the texts differ, so a guessing
// client learns nothing from the answer's delay.
bool SecretEquals(const CStr& a, const CStr& b) {
  unsigned nDiff = a.GetLength() == b.GetLength() ? 0 : 1;
  int nLen = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
  for (int i = 0; i < nLen; i++) nDiff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return nDiff == 0;
}

// Reads the greeting's method list into `abMethods` (`nCount` entries).
bool ReadGreeting(vSocket& sock, uint8_t abMethods[256], uint8_t& nCount, TavTermErr& err,
                  CStr& sErr) {
  uint8_t nVersion = 0;
  if (!ReadByte(sock, nVersion, "Handshake: unexpected EOF", err, sErr)) return false;
  if (nVersion != kSocksVersion) {
    CStr s;
    s.Format("Handshake: unsupported SOCKS num: %d", nVersion);
    return Fail(TavTErr_Network, s, err, sErr);
  }
  if (!ReadByte(sock, nCount, "Handshake: unexpected EOF", err, sErr)) return false;
  return nCount == 0 || sock.RecvBuf(abMethods, nCount, err, sErr);
}

bool Offers(const uint8_t* pMethods, uint8_t nCount, uint8_t nMethod) {
  return std::memchr(pMethods, nMethod, nCount) != nullptr;
}

}  // namespace

void TavSocks5ErrorDecode(int nCode, CStr& sText) {
  static const char* const s_apszTexts[] = {
      "no error",
      "general SOCKS server failure",
      "connection not allowed by ruleset",
      "network unreachable",
      "host unreachable",
      "connection refused",
      "TTL expired",
      "command not supported",
      "address type not supported",
  };
  if (nCode >= 0 && nCode < static_cast<int>(sizeof(s_apszTexts) / sizeof(s_apszTexts[0])))
    sText = s_apszTexts[nCode];
  else
    sText.Format("unknown error %d", nCode);
}

void tav_poke_num_BE(uint16_t nValue, unsigned char* pBuf, int nLen) {
  if (nLen <= 0) return;
  if (nLen == 1) {
    pBuf[0] = static_cast<unsigned char>(nValue & 0xFF);
    return;
  }
  std::memset(pBuf, 0, nLen - 2);
  pBuf[nLen - 2] = static_cast<unsigned char>(nValue >> 8);
  pBuf[nLen - 1] = static_cast<unsigned char>(nValue & 0xFF);
}

bool TavSocks5PrepareRequest(uint8_t nVersion, uint8_t nCommand, const CStr& sDest, uint16_t nPort,
                             TAV::CTavArray<unsigned char>& request, TavTermErr& err, CStr& sErr) {
  request.RemoveAll();
  if (sDest.IsEmpty()) return Fail(TavTErr_Failure, "empty destination address", err, sErr);
  if (sDest.GetLength() >= 256)
    return Fail(TavTErr_Failure, "destination address too long", err, sErr);
  unsigned char abAddr[16];
  uint8_t nType = Socks5Addr_Domain;
  int nAddrLen = sDest.GetLength() + 1;
  int iColon = sDest.Find(':');
  if (IsStrictIPv4(sDest, abAddr)) {
    nType = Socks5Addr_IPv4;
    nAddrLen = 4;
  } else if (ParseIPv6(sDest, abAddr)) {
    nType = Socks5Addr_IPv6;
    nAddrLen = 16;
  } else if (iColon > 0) {
    return Fail(TavTErr_Failure, "bad IPv6 destination address: " + sDest, err, sErr);
  }
  request.SetCount(nAddrLen + 6);
  unsigned char* p = request.GetData();
  p[0] = nVersion;
  p[1] = nCommand;
  p[2] = 0;
  p[3] = nType;
  if (nType == Socks5Addr_Domain) {
    p[4] = static_cast<unsigned char>(sDest.GetLength());
    std::memcpy(p + 5, sDest.GetRawString(), sDest.GetLength());
  } else {
    std::memcpy(p + 4, abAddr, nAddrLen);
  }
  tav_poke_num_BE(nPort, p + 4 + nAddrLen, 2);
  return true;
}

bool TavSocks5ReadEndpoint(vSocket& sock, uint8_t nAddrType, CStr& sEndpoint, TavTermErr& err,
                           CStr& sErr) {
  sEndpoint.Empty();
  unsigned char abAddr[255];
  if (nAddrType == Socks5Addr_IPv4 || nAddrType == Socks5Addr_IPv6) {
    int nLen = nAddrType == Socks5Addr_IPv4 ? 4 : 16;
    if (!ReadByte(sock, abAddr[0], "unexpected EOF in BND.ADDR", err, sErr)) return false;
    for (int i = 1; i < nLen; i++)
      if (!ReadByte(sock, abAddr[i], "unexpected EOF in BND.ADDR", err, sErr)) return false;
    char achText[INET6_ADDRSTRLEN];
    inet_ntop(nLen == 4 ? AF_INET : AF_INET6, abAddr, achText, sizeof(achText));
    sEndpoint = nLen == 4 ? CStr(achText) : "[" + CStr(achText) + "]";
  } else if (nAddrType == Socks5Addr_Domain) {
    uint8_t nLen = 0;
    if (!ReadByte(sock, nLen, "unexpected EOF in BND.ADDR", err, sErr)) return false;
    for (int i = 0; i < nLen; i++)
      if (!ReadByte(sock, abAddr[i], "unexpected EOF after BND.ADDR length", err, sErr))
        return false;
    sEndpoint.SetString(reinterpret_cast<const char*>(abAddr), nLen);
  } else {
    CStr s;
    s.Format("unrecognized address type %d", nAddrType);
    return Fail(TavTErr_Failure, s, err, sErr);
  }
  uint8_t nHi = 0, nLo = 0;
  if (!ReadByte(sock, nHi, "unexpected EOF after BND.ADDR", err, sErr)) return false;
  if (!ReadByte(sock, nLo, "unexpected EOF in BND.PORT", err, sErr)) return false;
  sEndpoint.AppendFormat(":%d", (nHi << 8) | nLo);
  return true;
}

bool TavSocks5UserPassAuth(vSocket& sock, const CStr& sUser, const CStr& sPassword, TavTermErr& err,
                           CStr& sErr) {
  if (sUser.IsEmpty())
    return Fail(kTavSocks5ErrAuth, "proxy requires a username and password", err, sErr);
  TAV::CTavArray<unsigned char> msg;
  msg.Add(kUserPassVersion);
  if (!AppendField(msg, sUser) || !AppendField(msg, sPassword))
    return Fail(TavTErr_Failure, "proxy username or password too long", err, sErr);
  bool bSent = SendAll(sock, msg.GetData(), static_cast<uint32_t>(msg.GetCount()), err, sErr);
  // The message held the password: leave no copy in freed memory.
  std::memset(msg.GetData(), 0, msg.GetCount());
  if (!bSent) return false;
  uint8_t nVersion = 0, nStatus = 0;
  if (!ReadByte(sock, nVersion, "unexpected EOF in authentication reply", err, sErr) ||
      !ReadByte(sock, nStatus, "unexpected EOF in authentication reply", err, sErr))
    return false;
  if (nStatus != 0) {
    sock.DisconnectSilent();
    return Fail(kTavSocks5ErrAuth, "proxy refused the username or password", err, sErr);
  }
  return true;
}

bool TavSocks5Hello(vSocket& sock, const TAV::CTavArray<unsigned char>& methods, uint8_t& nChosen,
                    TavTermErr& err, CStr& sErr, const CStr& sUser, const CStr& sPassword) {
  uint8_t nCount = static_cast<uint8_t>(methods.GetCount());
  if (!sock.SendByte(kSocksVersion, err, sErr) || !sock.SendByte(nCount, err, sErr) ||
      !SendAll(sock, methods.GetData(), nCount, err, sErr))
    return false;
  if (!ReadVersion(sock, err, sErr)) return false;
  uint8_t nMethod = 0;
  if (!ReadByte(sock, nMethod, "unexpected EOF after method", err, sErr)) return false;
  if (nMethod == Socks5Auth_NoAcceptable)
    return Fail(kTavSocks5ErrAuth, "unsupported authentication method", err, sErr);
  if (!Offers(methods.GetData(), nCount, nMethod)) {
    CStr s;
    s.Format("proxy server returns bad authentication method %d", nMethod);
    return Fail(kTavSocks5ErrAuth, s, err, sErr);
  }
  nChosen = nMethod;
  if (nMethod == Socks5Auth_UserPass)
    return TavSocks5UserPassAuth(sock, sUser, sPassword, err, sErr);
  if (nMethod != Socks5Auth_None)
    return Fail(kTavSocks5ErrAuth, "GSS-API authentication is not supported", err, sErr);
  return true;
}

bool TavSocks5Connect(vSocket& sock, const CStr& sHost, uint32_t nPort, TavTermErr& err,
                      CStr& sErr) {
  TAV::CTavArray<unsigned char> request;
  if (!TavSocks5PrepareRequest(kSocksVersion, Socks5Cmd_Connect, sHost,
                               static_cast<uint16_t>(nPort), request, err, sErr))
    return false;
  if (!SendAll(sock, request.GetData(), static_cast<uint32_t>(request.GetCount()), err, sErr))
    return false;
  if (!ReadVersion(sock, err, sErr)) return false;
  uint8_t nCode = 0, nReserved = 0, nType = 0;
  if (!ReadByte(sock, nCode, "unexpected EOF after version number", err, sErr)) return false;
  if (nCode != 0) {
    CStr s;
    TavSocks5ErrorDecode(nCode, s);
    sock.DisconnectSilent();
    return Fail(TavTErr_Network, s, err, sErr);
  }
  if (!ReadByte(sock, nReserved, "unexpected EOF after RSV", err, sErr)) return false;
  if (!ReadByte(sock, nType, "unexpected EOF after RSV", err, sErr)) return false;
  CStr sBound;
  return TavSocks5ReadEndpoint(sock, nType, sBound, err, sErr);
}

bool TavServerSocks5Hello(vSocket& sock, TavTermErr& err, CStr& sErr) {
  uint8_t abMethods[256];
  uint8_t nCount = 0;
  if (!ReadGreeting(sock, abMethods, nCount, err, sErr)) return false;
  if (nCount != 0 && !Offers(abMethods, nCount, Socks5Auth_None))
    return Fail(TavTErr_Network, "Handshake: SSH_SOCKS5_NOAUTH not found", err, sErr);
  const unsigned char abReply[2] = {kSocksVersion, Socks5Auth_None};
  return SendAll(sock, abReply, 2, err, sErr);
}

bool TavServerSocks5HelloAuth(vSocket& sock, const CStr& sUser, const CStr& sPassword,
                              TavTermErr& err, CStr& sErr) {
  uint8_t abMethods[256];
  uint8_t nCount = 0;
  if (!ReadGreeting(sock, abMethods, nCount, err, sErr)) return false;
  bool bOffered = Offers(abMethods, nCount, Socks5Auth_UserPass);
  const unsigned char abChoice[2] = {kSocksVersion,
                                     bOffered ? Socks5Auth_UserPass : Socks5Auth_NoAcceptable};
  if (!SendAll(sock, abChoice, 2, err, sErr)) return false;
  if (!bOffered)
    return Fail(TavTErr_Network, "Handshake: username/password method not offered", err, sErr);
  uint8_t nVersion = 0;
  if (!ReadByte(sock, nVersion, "Auth: unexpected EOF", err, sErr)) return false;
  if (nVersion != kUserPassVersion) {
    CStr s;
    s.Format("Auth: unsupported version: %d", nVersion);
    return Fail(TavTErr_Network, s, err, sErr);
  }
  CStr sGotUser, sGotPassword;
  if (!ReadField(sock, "Auth: unexpected EOF", sGotUser, err, sErr) ||
      !ReadField(sock, "Auth: unexpected EOF", sGotPassword, err, sErr))
    return false;
  bool bMatch = SecretEquals(sGotUser, sUser) & SecretEquals(sGotPassword, sPassword);
  const unsigned char abStatus[2] = {kUserPassVersion, static_cast<unsigned char>(bMatch ? 0 : 1)};
  if (!SendAll(sock, abStatus, 2, err, sErr)) return false;
  if (!bMatch) return Fail(TavTErr_Refused, "Auth: bad username or password", err, sErr);
  return true;
}

bool TavServerSocks5Connect(vSocket& sock, CStr& sHost, uint32_t& nPort, TavTermErr& err,
                            CStr& sErr) {
  uint8_t abHead[4];
  if (!ReadByte(sock, abHead[0], "Connect: unexpected EOF", err, sErr)) return false;
  CStr s;
  if (abHead[0] != kSocksVersion)
    return Fail(TavTErr_Network, s.Format("Connect: unsupported SOCKS num: %d", abHead[0]), err,
                sErr);
  for (int i = 1; i < 4; i++)
    if (!ReadByte(sock, abHead[i], "Connect: unexpected EOF", err, sErr)) return false;
  if (abHead[1] != Socks5Cmd_Connect)
    return Fail(TavTErr_Network, s.Format("Connect: wrong command: %d", abHead[1]), err, sErr);
  // The reply echoes the request: header, address in the request's form,
  // port; 4 + 1 + 255 + 2 bytes at most.
  unsigned char abReply[262] = {kSocksVersion, 0, 0, abHead[3]};
  int nAddr = 0;
  char achText[INET6_ADDRSTRLEN] = "";
  if (abHead[3] == Socks5Addr_IPv4 || abHead[3] == Socks5Addr_IPv6) {
    nAddr = abHead[3] == Socks5Addr_IPv4 ? 4 : 16;
    if (!sock.RecvBuf(abReply + 4, nAddr, err, sErr)) return false;
    inet_ntop(nAddr == 4 ? AF_INET : AF_INET6, abReply + 4, achText, sizeof(achText));
    sHost = achText;
  } else if (abHead[3] == Socks5Addr_Domain) {
    if (!ReadByte(sock, abReply[4], "Connect: unexpected EOF", err, sErr)) return false;
    nAddr = 1 + abReply[4];
    if (abReply[4] != 0 && !sock.RecvBuf(abReply + 5, abReply[4], err, sErr)) return false;
    const char* pName = reinterpret_cast<const char*>(abReply + 5);
    sHost.SetString(pName, static_cast<int>(strnlen(pName, abReply[4])));
  } else {
    return Fail(TavTErr_Network, s.Format("Connect: unsupported address type: %d", abHead[3]), err,
                sErr);
  }
  if (!sock.RecvBuf(abReply + 4 + nAddr, 2, err, sErr)) return false;
  nPort = (abReply[4 + nAddr] << 8) | abReply[5 + nAddr];
  return SendAll(sock, abReply, 6 + nAddr, err, sErr);
}
