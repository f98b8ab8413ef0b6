// tav-socks5.h: the SOCKS protocol version 5 (RFC 1928) over a connected
// `vSocket`: the client half that reaches a target through a proxy, and the
// server half that answers a local application's CONNECT request.
//
// Client: connect the socket to the proxy, `TavSocks5Hello` (which runs the
// username/password exchange of RFC 1929 when the proxy picks it), then
// `TavSocks5Connect`; the socket then carries the tunnelled stream.
// Server: after accepting, `TavServerSocks5Hello` (or
// `TavServerSocks5HelloAuth` to demand a username and password), then
// `TavServerSocks5Connect`, which gives the wanted host and port and sends
// the success reply before the caller opens its connection to the target.
//
// Only the CONNECT command exists. Every byte goes through the socket's
// buffered calls under the socket's own time-outs; nothing here has a
// time-out of its own. All functions return true on success, else false
// with the error kind and a text: 1 (`kTavSocks5ErrAuth`) for a failed or
// impossible authentication, 2 for credentials refused by our server, 4 for
// a peer that breaks the protocol, 6 for bad arguments; socket failures keep
// the socket's own kind and text. Passwords never appear in error texts or
// logs. The functions keep no state; the caller owns the socket and must be
// its owner thread.
#pragma once
#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"

enum EnSocks5Command : uint8_t { Socks5Cmd_Connect = 1 };

enum EnSocks5AddrType : uint8_t { Socks5Addr_IPv4 = 1, Socks5Addr_Domain = 3, Socks5Addr_IPv6 = 4 };

enum EnSocks5AuthMethod : uint8_t {
  Socks5Auth_None = 0,
  Socks5Auth_GssApi = 1,
  Socks5Auth_UserPass = 2,
  Socks5Auth_NoAcceptable = 0xFF,
};

// The error kind of a proxy authentication that is missing or refused.
inline constexpr TavErrType kTavSocks5ErrAuth = static_cast<TavErrType>(1);

// The text of a CONNECT reply code: "no error", "general SOCKS server
// failure", ... "address type not supported", else "unknown error %d".
void TavSocks5ErrorDecode(int nCode, TAV::CStringT<char>& sText);

// Writes `nValue` big-endian into the last two bytes of a `nLen`-byte field
// at `pBuf`, zeroing the bytes before them; with `nLen` 1 only the low byte.
void tav_poke_num_BE(uint16_t nValue, unsigned char* pBuf, int nLen);

// Builds a request (`nVersion`, `nCommand`, reserved 0, address, port) into
// `request`, replacing its contents. A strict dotted IPv4 address becomes
// type 1; an IPv6 literal (brackets and a zone allowed) type 4 with its 16
// bytes; a text without a colon, or whose first colon is its first
// character, type 3 (length byte and bytes). Fails (kind 6) for an empty
// destination ("empty destination address"), one of 256 characters or more
// ("destination address too long") and one that holds a colon but is no
// IPv6 address ("bad IPv6 destination address: <text>"); `request` is
// then empty.
bool TavSocks5PrepareRequest(uint8_t nVersion, uint8_t nCommand, const TAV::CStringT<char>& sDest,
                             uint16_t nPort, TAV::CTavArray<unsigned char>& request,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// Reads a bound address of `nAddrType` and its port: "a.b.c.d:%d" for
// type 1, "<name>:%d" for type 3, "[v6]:%d" for type 4. Any other type
// fails with "unrecognized address type %d" (kind 6); a stream that ends
// inside fails with "unexpected EOF in BND.ADDR" and the like (kind 4).
bool TavSocks5ReadEndpoint(vSocket& sock, uint8_t nAddrType, TAV::CStringT<char>& sEndpoint,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

// Sends the greeting offering `methods` (1 to 255 bytes, in order) and reads
// the proxy's choice into `nChosen`. A choice that was not offered fails:
// 255 "unsupported authentication method", others "proxy server returns bad
// authentication method %d" (kind 1). When the proxy picks method 2 the
// username/password exchange runs with `sUser` and `sPassword` (see
// `TavSocks5UserPassAuth`); method 1 (GSS-API) fails with "GSS-API
// authentication is not supported" (kind 1), since going on without it
// would only be refused.
bool TavSocks5Hello(vSocket& sock, const TAV::CTavArray<unsigned char>& methods, uint8_t& nChosen,
                    TavTermErr& err, TAV::CStringT<char>& sErr,
                    const TAV::CStringT<char>& sUser = TAV::CStringT<char>(),
                    const TAV::CStringT<char>& sPassword = TAV::CStringT<char>());

// The RFC 1929 exchange: version 1, the name and the password (1 to 255
// bytes each, else kind 1 "proxy requires a username and password" when
// the name is empty, kind 6 "proxy username or password too long"), then
// the status. A status other than 0 fails with "proxy refused the username
// or password" (kind 1) and closes the socket.
bool TavSocks5UserPassAuth(vSocket& sock, const TAV::CStringT<char>& sUser,
                           const TAV::CStringT<char>& sPassword, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// Sends CONNECT for `sHost` and `nPort`, reads and checks the reply and
// discards the bound endpoint (IPv4, name or IPv6). A reply code other than
// 0 gives the code's text (kind 4) and closes the socket.
bool TavSocks5Connect(vSocket& sock, const TAV::CStringT<char>& sHost, uint32_t nPort,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// Reads a client greeting and answers 5, 0. A greeting that offers methods
// but not 0 fails with "Handshake: SSH_SOCKS5_NOAUTH not found" (kind 4)
// and nothing is sent.
bool TavServerSocks5Hello(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);

// As `TavServerSocks5Hello`, but demands method 2 and checks the name and
// password the client then sends. Without method 2 in the greeting answers
// 5, 255 and fails with "Handshake: username/password method not offered"
// (kind 4); wrong credentials are answered with status 1 and fail with
// "Auth: bad username or password" (kind 2).
bool TavServerSocks5HelloAuth(vSocket& sock, const TAV::CStringT<char>& sUser,
                              const TAV::CStringT<char>& sPassword, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// Reads a CONNECT request and gives the target host (dotted IPv4, the name,
// or IPv6 text) and the port in host order, then sends the success reply
// echoing the requested address and port. Failures (kind 4): "Connect:
// unexpected EOF", "Connect: unsupported SOCKS num: %d", "Connect: wrong
// command: %d", "Connect: unsupported address type: %d".
bool TavServerSocks5Connect(vSocket& sock, TAV::CStringT<char>& sHost, uint32_t& nPort,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
