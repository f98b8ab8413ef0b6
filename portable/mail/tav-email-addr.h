// tav-email-addr.h: the e-mail address check of the whole system.
//
// `TavIsGoodEmailAddr` decides whether a text is an acceptable e-mail
// address: the server's user lookup and the account operations call it
// before they treat a name as an address. The checks run in a fixed order
// and the first that fails decides the message and the position:
//   1 empty                            "Email address cannot be empty"
//   2 shorter than 6 characters        "E-mail address is too short"
//   3 longer than 255 characters       "E-mail address is too long"
//   4 no "@"                           "E-mail address does not contain '@'"
//   5 ".." anywhere (its index)        "E-mail address cannot contain '..'"
//   6 a second "@" (first "@")         "E-mail address cannot contain more than one '@'"
//   7 starts with "+", "." or "@" (0)  "E-mail address cannot start with '%c'"
//   8 ends with one of them (last)     "E-mail address cannot end with '%c'"
//   9 fewer than 4 characters after "@"  "E-mail server name is too short"
//  10 "+" or "." before the "@"        "E-mail box name cannot end with '%c'"
//  11 "." after the "@"                "E-mail server name cannot end with '%c'"
//  12 a mailbox character outside a-z A-Z 0-9 _ - . + '
//  13 a server character outside a-z A-Z 0-9 _ - .
//  14 no letter or digit in the mailbox "E-mail name does not contain letters or digits"
//  15 fewer than 3 letters and digits in the server name, or
//  16 no dot in it when one is required  "E-mail server name is invalid"
// Bytes above 0x7F fail rule 12 or 13.
//
// Thread-safety: a pure function.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// True when `sAddr` passes every check (`nPos` -1). Otherwise false, kind
// 6, the message of the first failed check in `sErr` and in `nPos` the
// index of the offending character, or -1 when the failure has none.
// `bServerNeedsDot` asks for rule 16.
bool TavIsGoodEmailAddr(const TAV::CStringT<char>& sAddr, bool bServerNeedsDot, int& nPos,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
