// tav-http-server-auth-internal.h: the two process-wide tables of the
// server authentication, shared by its .cpp files: the Digest nonce table
// and the failed-login table per peer address and user id. Every function takes the
// table's lock for its whole step and may run on any thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-auth.h"

// What the nonce table says of a nonce and a nonce count.
enum class QzNonceState {
  Good,      // present, and the count is above every count accepted
  Missing,   // not in the table (never issued, or expired)
  Replayed,  // present, but the count is not above one already accepted
};

// Removes the expired entries, then looks `sNonce` up; `sOpaque` gets its
// opaque value when present. With `bClaim` a Good answer also raises the
// lowest acceptable count to nNc + 1, in the same locked step.
QzNonceState QzDigestTableCheck(const TAV::CStringT<char>& sNonce, int64_t nNc, bool bClaim,
                                TAV::CStringT<char>& sOpaque);
// Files a new nonce (replacing one of the same text). At
// `kQzDigestMaxNonceEntries` the expired entries go first, then the one
// closest to expiry.
void QzDigestTableInsert(const TavServDigestAuthSession& entry);

// The failed-login table, per peer address and user id (the id as the
// credentials name it, in any case). Nothing is counted or locked for an
// empty address.
//
// Whether the pair is locked now; nRetryAfter then holds the seconds left
// (at least 1).
bool QzAuthPairLocked(const TAV::CStringT<char>& sPeer, const TAV::CStringT<char>& sUserId,
                      int64_t& nRetryAfter);
// Counts one failed login of the pair: the `m_nMaxFailures`-th within a
// window locks it for `m_nFirstLockSec`; after that every failure locks it
// again for twice as long as the lock before (at most `m_nMaxLockSec`),
// until a success or `m_nForgetSec` without failures. A window that has
// ended starts again with this failure.
void QzAuthNoteFailure(const TAV::CStringT<char>& sPeer, const TAV::CStringT<char>& sUserId);
// A correct login of the pair: forgets its failures and locks.
void QzAuthNoteSuccess(const TAV::CStringT<char>& sPeer, const TAV::CStringT<char>& sUserId);

// The scheme word of an "authorization" value (up to its first blank, at
// most 40 characters, printable): what a refusal may quote without
// repeating the credentials that follow it.
inline TAV::CStringT<char> QzAuthSchemeWord(const TAV::CStringT<char>& sAuth) {
  TAV::CStringT<char> sWord = sAuth;
  sWord.TrimLeft();
  const int nBlank = sWord.Find(' ');
  return GfPrintableA(sWord.Left(nBlank < 0 ? 40 : (nBlank < 40 ? nBlank : 40)));
}
