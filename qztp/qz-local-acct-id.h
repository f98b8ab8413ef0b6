// qz-local-acct-id.h: the user id of the local server account, with which
// the programs of the logged-in user reach the server on this computer.
#pragma once

#include "portable/core/tav-string.h"

// "-local-" followed by the login name of the effective user, normalised as
// user ids are (`QzNormalizeUserIdA`); a normalised name that is more than
// half dashes is replaced by its lower-case hex MD5 digest. Empty when no
// login name is found.
void QzGetLocalAcctUserId(TAV::CStringT<char>& sId);
// The same id for a given login name.
TAV::CStringT<char> QzLocalAcctIdFromLogin(TAV::CStringT<char> sLogin);
