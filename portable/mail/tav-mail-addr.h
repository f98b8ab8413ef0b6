// tav-mail-addr.h: the normal form of an e-mail address, host labels,
// sender texts, and display names and encoded words in mail headers.
//
// The normal form is what the account code compares and hands to the
// mediator: trimmed, lower case, and every byte that is neither a mailbox
// or server-name character (letters, digits and "!#$%&'*+-/=?^_`{|}~.")
// nor "@" replaced by "-". Whether a text is an address at all is the
// check of tav-email-addr.h.
//
// Thread-safety: a plain function without state.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// In place: trims white space at both ends, lower-cases ASCII letters and
// replaces every byte that is neither an allowed mailbox or server-name
// character nor "@" by "-" (a non-ASCII character becomes one "-" per
// byte).
void QzNormalizeEmail(TAV::CStringT<char>& sAddr);

// ---------------------------------------------------------------------------
// Host labels, senders and display names in mail headers.

// In place: trims, then replaces every byte that `QzIsGoodHostChar`
// refuses by "-" (dots included; no lower-casing).
void QzNormalizeHost(TAV::CStringT<char>& sHost);
// True for a-z, A-Z, 0-9, "-" and "_".
bool QzIsGoodHostChar(char ch);
// True for a non-empty text of digits and dots with at most three dots
// (ranges and empty groups are not looked at).
bool QzIsIpV4Addr(const TAV::CStringT<char>& sText);

// Splits a sender text: '"Name" <addr>' (the name keeps its quotes),
// 'Name <addr>', or a bare text (an address when it holds "@", else a
// name). Both parts trimmed; trailing ">" removed from the address.
void TavGetNameEmailFromSender(const TAV::CStringT<char>& sSender, TAV::CStringT<char>& sName,
                               TAV::CStringT<char>& sEmail);
// The address part of `TavGetNameEmailFromSender`, in lower case.
TAV::CStringT<char> TavGetEmailFromSender(const TAV::CStringT<char>& sSender);

// A display name as a header may carry it: unchanged when it holds only
// letters, digits, blanks and "!#$%&'*+-/=?^_`{|}~"; between double quotes
// when it also holds one of "()>[]:;@,."; one encoded word
// "=?utf-8?q?...?=" (`TavEncodeStr_Q` of the whole name) when it holds "<"
// or valid UTF-8 beyond ASCII. Fails (kind 6) with "Bad UTF-8 encoding in
// name" or, for a control byte, DEL, a double quote or a backslash,
// "Invalid character in name" (the output emptied).
bool TavEncodeDisplayNameForEmail(const TAV::CStringT<char>& sName, TAV::CStringT<char>& sOut,
                                  TavTermErr& err, TAV::CStringT<char>& sErr);
// '<encoded name> <addr>', or the bare address when the name is empty or
// cannot be encoded (`err` and `sErr` then keep the encoder's report).
TAV::CStringT<char> TavMakeEmailWithName(const TAV::CStringT<char>& sEmail,
                                         const TAV::CStringT<char>& sName, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);
// Letters and digits stay; every other byte becomes "=XX" (upper-case hex).
TAV::CStringT<char> TavEncodeStr_Q(const TAV::CStringT<char>& sText);
// The class of one display-name word: 2 at the first byte above 0x7F, 3 at
// the first byte that is neither a passing character nor one of
// "()<>[]:;@,."; else 1 when one of those occurred, 0 when none did.
int _CheckEmailDisplayNameWord(const TAV::CStringT<char>& sWord);
// In place: decodes "B" and "Q" encoded words ("=?set?b?...?=") pass by
// pass until a pass changes nothing; UTF-8 words are taken as they are,
// other sets converted to UTF-8. A set that cannot be converted stops the
// decoding there. Text around the words stays as it is.
void TavDecodeUtf8_BQ(TAV::CStringT<char>& sText);
