// tav-server-common.h: small checks and routing helpers for servers.
//
// Identifier checks decide whether a user id, e-mail address, server id or
// host name that came from outside is acceptable; when it is not, kind 6
// and one message, meant for the person who typed it, name the first rule
// broken. `TavParseApiURI` splits a request path under an API prefix.
//
// Thread-safety: plain functions without state.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// A user id: at least 3 bytes of a-z A-Z 0-9 "_" "-" ("User ID cannot be
// empty", "User ID is too short", "UserId cannot contain character '%c'.
// The only allowed characters are a-z A-Z 0-9 _ -").
bool TavIsGoodUserId(const TAV::CStringT<char>& sUserId, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// The same after conversion to UTF-8.
bool TavIsGoodUserId(const TAV::CStringT<char16_t>& sUserId, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// An e-mail address when the text holds "@", else a user id.
bool TavIsGoodUserIdOrEmail(const TAV::CStringT<char>& sText, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// An e-mail address whose server part holds a dot (portable/mail's check);
// `nPos` the index of the offending character, or -1.
bool TavIsGoodEmailAddr(const TAV::CStringT<char>& sAddr, int& nPos, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// a-z A-Z 0-9 "-" "_" and the space.
bool TavIsGoodServerIdChar(char ch);
// Every character a server-id character ("Char is not allowed: %c"); an
// empty text passes.
bool TavIsGoodServerId(const TAV::CStringT<char>& sId, TavTermErr& err, TAV::CStringT<char>& sErr);
// Every character a server-id character or "."; an empty text passes.
bool TavIsGoodHostName(const TAV::CStringT<char>& sHost, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// Splits `sPath` under `pszPrefix` (case counts): the URL-unescaped name
// after the prefix up to the first "/", "?" or "#", and the remainder from
// that character on. False for an empty path, "/", a path outside the
// prefix, a prefix not followed by "/" (unless it ends with one) and an
// empty name (unless `bAllowEmpty`). The path that is exactly the prefix
// gives `bAllowEmpty` and leaves the outputs alone; the outputs are set
// only on success.
bool TavParseApiURI(const TAV::CStringT<char>& sPath, const char* pszPrefix, bool bAllowEmpty,
                    TAV::CStringT<char>& sName, TAV::CStringT<char>& sRemainder);
