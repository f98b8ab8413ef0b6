// tav-host-names.h: quick textual tests and transformations of host names
// and addresses, made without any network access: the shape of domain names
// and IP addresses, IPv4 prefixes, the registrable domain of a host by the
// public suffix list, and the reversed form of a host or mail address that
// serves as a sortable key.
//
// The socket layer asks `IsIPAddress` whether a host must be resolved
// before it connects. The tests look at the shape only: numbers of any
// value and empty parts pass, so "1.2.3.999" and "..." are IPv4 addresses
// here; the socket layer's parsers then refuse what does not convert.
//
// Thread-safety: functions of their arguments only.
#pragma once

#include "portable/core/tav-string.h"

// True for an IPv4 address (IsIPv4Address with short forms allowed) or an
// IPv6 address (IsIPv6Address); false for the empty text.
bool IsIPAddress(const TAV::CStringT<char>& sText);

// True when the text is not empty, holds only digits and '.', and has at
// most three dots; without `bAllowShort` exactly three dots are needed.
// Numbers of any value and empty parts are accepted.
bool IsIPv4Address(const TAV::CStringT<char>& sText, bool bAllowShort);
// The same over `nLength` characters at `pch` (false for a length of 0).
bool IsIPv4Address(const char* pch, int nLength, bool bAllowShort);

// True for an IPv6 address text, optionally in square brackets (a text
// that begins with '[' must end with ']'): cut at ':' into two to eight
// groups (two to seven colons); an empty group passes ("::" anywhere, also
// repeated); a non-empty group must be hexadecimal digits before an
// optional zone suffix "%..."; only the last group may instead be an IPv4
// tail of digits and at most three dots. Texts of fewer than two
// characters are no address.
bool IsIPv6Address(const TAV::CStringT<char>& sText);

// True for an IPv4 range text: not empty, only digits, at most three '.'
// and at most three '-' ("10.0.0.1-9").
bool IsIPv4AddressRange(const TAV::CStringT<char>& sText);

// The text before the `nCount`-th '.' (the whole text when it has fewer
// dots); empty for a count of 0. ("10.1.2.3", 2) gives "10.1".
TAV::CStringT<char> TavIpAddrPrefix(const TAV::CStringT<char>& sAddress, int nCount);

// True when the text is not empty, has at most 253 characters, holds only
// ASCII letters, digits, '-' and '.', neither begins nor ends with '-' or
// '.', and has at most 100 dots. Labels of any length, empty labels ("a..b")
// and repeated hyphens pass.
bool TavIsValidDomainName(const TAV::CStringT<char>& sText);
bool TavIsValidDomainName(const TAV::CStringT<char16_t>& sText);
// The same with any Unicode letter or digit in place of the ASCII ones.
bool TavIsValidDomainDisplayName(const TAV::CStringT<char16_t>& sText);

// The position in the lower-cased UTF-8 host name `sName` where its longest
// public suffix begins (at most its last nine labels are considered), or -1
// when none is found; a name that is itself a public suffix gives 0. The
// list is libpsl's: the system's newest list file, else the built-in one.
int TavFindDomainPublicSuffix(const TAV::CStringT<char>& sName);

// The registrable domain of a host: the label before its public suffix and
// the suffix, lower-cased and with "xn--" labels decoded to UTF-8
// ("H.B.CO.UK" gives "b.co.uk"). An IP address comes back unchanged; a name
// without a registrable part ("co.uk", "localhost") comes back whole; an
// unknown suffix counts as its last label.
TAV::CStringT<char> TavGetDomainFromHostName(const TAV::CStringT<char>& sHost);
// The same analysis in two pieces: "h.b.co.uk" gives `sName` "b" and
// `sSuffix` ".co.uk". An IP address gives the host and an empty suffix; a
// name without '.' gives the whole name and an empty suffix; a name whose
// only '.' is its first character gives an empty name and the whole name as
// suffix.
void TavGetDomainFromHostName(const TAV::CStringT<char>& sHost, TAV::CStringT<char>& sName,
                              TAV::CStringT<char>& sSuffix);

// The labels of a host in reverse order, lower-cased: "A.B.C" gives
// "c.b.a"; a trailing '.' becomes a leading one ("a.b." gives ".b.a"). For
// a mail address the user follows after '!': "Bob@A.B.C" gives "c.b.a!bob".
TAV::CStringT<char> TavReverseHostOrEmail(const TAV::CStringT<char>& sText);
