// tav-dkim-spf.h: DKIM signatures (RFC 6376) of outgoing messages and
// their check on incoming ones, and the SPF (RFC 7208) sources of a
// sender's domain that authorise a connecting client.
//
// Messages are one text (header lines, the empty line, the body; lines
// ending in CR LF) with their header map as `TavReadHeadersAndBody` builds
// it. Signing is always rsa-sha256, relaxed/relaxed; a check takes
// rsa-sha256 with either canonicalisation. rsa-sha1 signatures are read but
// never hold (SHA-1 no longer protects a message against forgery, RFC 8301):
// their check fails with the RSA layer's refusal.
//
//   TavDkimSign("example.org", "mail", sKeyPem, headers, sMessage, err, sErr);
//   TavVerifyDkimSignature(headers["dkim-signature"], sDomain, headers, sMessage,
//                          bHeaderOk, bBodyOk, pCallbacks, err, sErr);
//
// The key record and the SPF policy come from DNS through the resolver's
// cache (`g_sOurNameServer`, else the system's servers).
//
// Thread-safety: no state of their own; the resolver's cache is shared.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/mail/tav-mail-lines.h"

// The canonical body: "simple" (RFC 6376 3.4.3), anything else relaxed
// (3.4.4). A message without an empty line has an empty body.
void TavDKIMCanonBody(const TAV::CStringT<char>& sAlgo, const TAV::CStringT<char>& sMessage,
                      TAV::CStringT<char>& sBody);
// The simple canonical header block of the fields the h= list names,
// ending with the message's DKIM-Signature without its b= value. Kind 6
// "bad header (no name and/or :) in original headers".
bool TavDKIMCanonHeadersSimple(const TAV::CStringT<char>& sHeaderList,
                               const TAV::CStringT<char>& sMessage, TAV::CStringT<char>& sBlock,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
// Puts a DKIM-Signature field in front of `sMessage` (unchanged on
// failure). Kind 6 "empty domain", "empty DKIM domain selector", "missing
// from header", "missing < in from header '%s'", "missing > in from header
// '%s'", "multiple from addresses not allowed in signing", "from address
// '%s' not in domain '%s'", "missing to header", "DKIM-Signature header
// already present", "signing failed: ...".
bool TavDkimSign(const TAV::CStringT<char>& sDomain, const TAV::CStringT<char>& sSelector,
                 const TAV::CStringT<char>& sPrivateKeyPem, TavMailHeaderMap& headers,
                 TAV::CStringT<char>& sMessage, TavTermErr& err, TAV::CStringT<char>& sErr);
// True when the check ran to its end: `bHeaderOk` and `bBodyOk` then hold
// the verdict, `sDomain` the d= tag. False (kind 6, or the DNS lookup's)
// when the signature or its key record cannot be used.
bool TavVerifyDkimSignature(const TAV::CStringT<char>& sSignature, TAV::CStringT<char>& sDomain,
                            TavMailHeaderMap& headers, const TAV::CStringT<char>& sMessage,
                            bool& bHeaderOk, bool& bBodyOk, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, TAV::CStringT<char>& sErr);

// The entries of the sender domain's flattened SPF policy that authorise
// the client, each followed by one blank, and the number of entries of the
// policy; an empty sender is true with nothing. Kind 6 "SPF: bad
// sMailFromEmailA"; the resolver's kind and text when the policy cannot
// be had.
bool TavResolveSpfRecords(const TAV::CStringT<char>& sMailFrom, const TAV::CStringT<char>& sHelo,
                          const TAV::CStringT<char>& sClientIp, const TAV::CStringT<char>& sClientHost,
                          TAV::CStringT<char>& sMatches, int& nRecords, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
