// tav-mail-addr.h: the normal form of an e-mail address.
//
// The normal form is what the account code compares and hands to the
// mediator: trimmed, lower case, and every byte that is neither a mailbox
// or server-name character (letters, digits and "!#$%&'*+-/=?^_`{|}~.")
// nor "@" replaced by "-". Whether a text is an address at all is the
// check of tav-email-addr.h.
//
// Thread-safety: a plain function without state.
#pragma once

#include "portable/core/tav-string.h"

// In place: trims white space at both ends, lower-cases ASCII letters and
// replaces every byte that is neither an allowed mailbox or server-name
// character nor "@" by "-" (a non-ASCII character becomes one "-" per
// byte).
void QzNormalizeEmail(TAV::CStringT<char>& sAddr);
