// tav-host-names.h: quick textual tests of IP address texts, made without
// any network access.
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
