// tav-mail-addr.h: checking an e-mail address as users type it, and its
// normal form.
//
// An address is a mailbox, one "@" and a server name. The check keeps to
// plain ASCII addresses: mailbox characters are letters, digits and
// "!#$%&'*+-/=?^_`{|}~." ; server name characters are letters, digits, "-"
// and ".". The normal form is what the account code compares and hands to
// the mediator: trimmed, lower case, every other character a "-".
//
// Thread-safety: plain functions without state.
#pragma once

#include "portable/core/tav-string.h"

// Shortest and longest addresses `TavIsGoodEmailAddr` accepts, in bytes.
inline constexpr int kTavEmailMinLen = 6;
inline constexpr int kTavEmailMaxLen = 255;

// True when `sAddr` is a usable address: 6 to 255 bytes, exactly one "@"
// with a non-empty mailbox before it and a non-empty server name after it,
// only the allowed characters on either side (see above); with
// `bNeedDotInServer` the server name must also hold a ".". No white space
// is trimmed: an address with blanks is refused.
bool TavIsGoodEmailAddr(const TAV::CStringT<char>& sAddr, bool bNeedDotInServer);

// In place: trims white space at both ends, lower-cases ASCII letters and
// replaces every byte that is neither an allowed mailbox or server-name
// character nor "@" by "-" (a non-ASCII character becomes one "-" per
// byte).
void QzNormalizeEmail(TAV::CStringT<char>& sAddr);
