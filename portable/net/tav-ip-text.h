// tav-ip-text.h: IP address texts to socket addresses and 32-bit values and
// back, and the test of an address against an access mask.
//
// Socket addresses are the system's records: `sockaddr_in` (16 bytes,
// AF_INET) and `sockaddr_in6` (28 bytes, AF_INET6, with flow information
// and scope id). A 32-bit IPv4 value holds the first octet in its most
// significant byte (1.2.3.4 is 16909060). Address texts are IPv4 dotted
// decimal and IPv6 in the system's text form, optionally in square brackets
// and with a zone ("fe80::1%eth0").
//
// Parsers return false with `TavTErr_Failure` and a text naming the input;
// nothing is thrown. The formatter, the 32-bit conversions and the mask
// test never fail.
//
// Thread-safety: functions of their arguments only; `TavMatchIpAddrToMask`
// writes range comparisons to the process log.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The address of an AF_INET or AF_INET6 record as text: the bare address
// without `bWithPort`, else "%s:%d" (IPv4) or "[%s]:%d" (IPv6) with the
// port. Any other family (or null) gives an empty address and port 0, so
// with the port ":0". The zone of an IPv6 address is not shown.
// REQUIRES: `pAddr` points to a whole record of the size its family needs.
TAV::CStringT<char> TavInetNtoA(const sockaddr* pAddr, bool bWithPort);

// Fills `addr` (cleared first) with AF_INET, the port in network order and
// the address of `sText`, which must be four decimal parts (inet_pton).
// Fails with "Bad IPv4 numeric addr: <text>", or "Bad port number: %d" for
// a port outside 0 to 65535; `addr` then holds the family and nothing else
// that is meaningful.
bool TavInetAtoNIpv4(const TAV::CStringT<char>& sText, int nPort, sockaddr_in& addr,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// Fills `addr` (cleared first) from a numeric IPv6 text, brackets optional
// and a zone allowed (as the system resolver reads it, no name lookup),
// and the port in network order. Fails with "Bad IPv6 IP addr: <text
// without brackets>" when the resolver refuses the text (host names too),
// "Unresolved IPv6 IP addr: <text>" when it gives no IPv6 record, or "Bad
// port number: %d" for a port outside 0 to 65535.
bool TavInetAtoNIpv6(const TAV::CStringT<char>& sText, int nPort, sockaddr_in6& addr,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// The classic dotted conversion (inet_addr: short forms a, a.b, a.b.c and
// octal or hexadecimal parts accepted) into `addr` (network order). Fails
// with "Wrong IP addr: <text>" for a text it refuses and for
// 255.255.255.255, whose value is the conversion's failure answer; `addr`
// is then untouched.
bool TavInetAtoN(const TAV::CStringT<char>& sText, in_addr& addr, TavTermErr& err,
                 TAV::CStringT<char>& sErr);

// Reads up to four dot-separated decimal parts from the start of `pszText`
// (white space before a part is skipped; the first character that does not
// continue the form ends it, trailing text is ignored) and gives the value
// with the parts read as its leading octets, the rest 0: 10.1 gives the
// value of 10.1.0.0. Each part keeps its low 8 bits (256 reads as 0).
// `nParts` gets the count read, 0 to 4 (0 and value 0 for no number; null
// text counts as empty).
uint32_t TavIpAddrTextToDword2(const char* pszText, int& nParts);
// TavIpAddrTextToDword2 without the count.
uint32_t TavIpAddrTextToDword(const char* pszText);

// "%u.%u.%u.%u" of the value, most significant octet first.
TAV::CStringT<char> TavIpAddrDwordToText(uint32_t nAddr);

// Whether address `pszAddr` is admitted by `pszMask` (null texts count as
// empty):
//  - "a.b.c.d/n" (CIDR; short forms as in TavIpAddrTextToDword, so 10.1/16
//    is 10.1.0.0/16): the top n bits agree (n >= 32 all bits, n <= 0 none);
//  - otherwise part by part from the left: a mask part "low-high" admits a
//    number from low to high (logged as "TavMatchIpAddrToMask: %d <= %d <=
//    %d\n"); any other mask part must equal the address part as text
//    ("010" is not "10", "*" is no wildcard). When either side runs out of
//    parts after a match, the result is true, so a shorter mask admits
//    every address that begins with it.
bool TavMatchIpAddrToMask(const char* pszAddr, const char* pszMask);
