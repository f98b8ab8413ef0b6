// tav-http-scram-header.h: what the client and the server halves of the
// "TavAuth" scheme share (tav-http-auth-scram.cpp,
// tav-http-server-auth-scram.cpp): the form of the header value that
// carries one SCRAM message and the random tokens (nonces, session ids).
// Not for use outside portable/http; the headers are described in
// FORMAT.md.
#pragma once

#include "portable/core/tav-string.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"

// "TavAuth " [sid="<sid>",] data="<Base64 of the message>".
inline TAV::CStringT<char> TavScramHeaderValue(const TAV::CStringT<char>& sSid,
                                               const TAV::CStringT<char>& sMessage) {
  TAV::CStringT<char> s = "TavAuth ";
  if (!sSid.IsEmpty()) s.AppendFormat("sid=\"%s\",", static_cast<const char*>(sSid));
  s.AppendFormat("data=\"%s\"", static_cast<const char*>(TavBase64Encode(sMessage, false)));
  return s;
}

// 16 bytes of the strong generator in URL-safe Base64 (22 characters).
// False with the generator's error.
inline bool TavScramNewToken(TAV::CStringT<char>& sToken, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  unsigned char abRandom[16];
  if (!TavGenerateRandomBytes(abRandom, sizeof(abRandom), err, sErr)) return false;
  sToken = TavBase64EncodeBinary(abRandom, sizeof(abRandom), true);
  return true;
}
