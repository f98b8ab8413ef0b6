// tav-smb-spnego.cpp: the SPNEGO token parser and the mechanism names.
//
// Lengths of constructed elements are read but never bound the reading:
// each parse reads its elements one after the other until it has what it
// needs or the data ends. Only OIDs, integers, the responseToken and
// skipped fields are read by their lengths, one byte at a time, so a
// length beyond the token ends at the stream's end of data.
#include <cstring>

#include "portable/streams/tav-stream.h"
#include "smb/tav-smb-auth.h"

namespace {

using Str = TAV::CStringT<char>;

// Decodes DER-encoded SPNEGO tokens: one parse yields the names of the mechanisms a peer offers,
// the other the negotiation state and the response token. Both copy the caller's bytes into a
// string stream and walk it forwards with shared readers, which take tag and length from
// ASN1ReadHead and then consume the value from the same stream. Nothing steps back in the stream,
// so calls must follow the order of the elements in the token. Errors travel outwards: a reader
// puts its own context before the inner text and passes the inner error kind on.
bool Fail(TavTermErr& err, Str& sErr, TavErrType eKind, const Str& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// The sense is inverted: true means the stream is null and the error is already filled in, so
// callers return false at once. TavOpenStrRead's outcome is not tested by the parsers; a null
// stream is caught here by their first read.
bool NullStream(TavStream* pStream, TavTermErr& err, Str& sErr) {
  if (pStream != nullptr) return false;
  TAV_SOFTASSERT(pStream != nullptr);
  Fail(err, sErr, TavTErr_Failure, "null stream");
  return true;
}

const struct {
  const char* pszOid;
  const char* pszName;
} kMechNames[] = {
    {"1.3.6.1.4.1.311.2.2.10", "NTLMSSP"},
    {"1.2.840.113554.1.2.2", "KRB5"},
    {"1.2.840.48018.1.2.2", "MSKRB5"},
    {"1.2.840.113554.1.2.2.3", "KRB5U"},
    {"1.3.6.1.5.2.5", "IAKRB"},
    {"1.3.6.1.5.5.14", "SCRAM-SHA-1"},
    {"1.3.6.1.5.5.18", "SCRAM-SHA-256"},
    {"1.3.6.1.5.2.7", "PKU2U"},
    {"1.3.5.1.5.2.7", "PKU2U-A"},
    {"1.3.6.1.5.5.1.1", "SPKM1"},
    {"1.3.6.1.5.5.1.2", "SPKM2"},
    {"1.3.6.1.5.5.1.3", "SPKM3"},
    {"1.3.6.1.5.5.9", "LIPKEY"},
    {"1.2.752.43.14.2", "NETLOGON"},
    {"1.2.752.43.14.3", "LKDC"},
    {"1.3.6.1.4.1.311.2.2.30", "NEGOEX"},
};

}  // namespace

// An OID missing from the table comes back as its dotted text, so an unknown mechanism still shows
// up in the caller's list.
Str TavSmbAuthOIDToName(const Str& sOid) {
  for (const auto& row : kMechNames) {
    if (sOid == row.pszOid) return row.pszName;
  }
  return sOid;
}

// Consumes one tag byte and the length bytes, and leaves the stream at the first byte of the
// value. nLen is written on success alone, while nId may already have changed when the length
// fails.
bool TavSPNEGOParser::ASN1ReadHead(TavStream* pStream, unsigned char& nId, unsigned long long& nLen,
                                   TavTermErr& err, Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  Str sInner;
  if (!pStream->GetChar(nId, err, sInner))
    return Fail(err, sErr, err, "reading DER tag: " + sInner);
  unsigned char b = 0;
  if (!pStream->GetChar(b, err, sInner))
    return Fail(err, sErr, err, "reading DER length: " + sInner);
  // Short form: a byte below 0x80 is the length itself, and zero is accepted here.
  if (b < 0x80) {
    nLen = b;
    return true;
  }
  // 0x80 announces a value closed by an end marker instead of a count; the readers work from
  // counts, so it is refused.
  if (b == 0x80) return Fail(err, sErr, TavTErr_Failure, "indefinite length");
  const int nBytes = b & 0x7F;
  // At most seven length bytes are taken, so the value stays within 56 bits and the shifts below
  // cannot overflow.
  if (nBytes >= 8) {
    Str s;
    s.Format("DER long length too long (%d bytes)", nBytes);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  unsigned long long n = 0;
  for (int i = 0; i < nBytes; i++) {
    if (!pStream->GetChar(b, err, sInner))
      return Fail(err, sErr, err, "reading DER long length: " + sInner);
    // Most significant byte first: 82 01 0A gives two length bytes, n becomes 1, then 1 * 256 + 10
    // = 266.
    n = (n << 8) | b;
  }
  if (n == 0) return Fail(err, sErr, TavTErr_Failure, "bad DER long length (0)");
  nLen = n;
  return true;
}

// Checks the tag against the demands in nBits: 0x80 for context-specific with number nTag, 0x40
// for application class, 0x20 for constructed. The head is consumed even when the check fails, so
// a caller cannot try another reader on the same element. A mismatch gives TavTerr_NotFound, which
// differs from the kind of a broken head.
bool TavSPNEGOParser::ASN1ReadObject(TavStream* pStream, const Str& sName, unsigned char nBits,
                                     unsigned char nTag, unsigned long long& nLen, TavTermErr& err,
                                     Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  unsigned char nId = 0;
  Str sInner, s;
  if (!ASN1ReadHead(pStream, nId, nLen, err, sInner)) {
    s.Format("reading object %s: %s", sName.GetRawString(), sInner.GetRawString());
    return Fail(err, sErr, err, s);
  }
  if (nBits & 0x80) {
    if (!(nId & 0x80)) {
      s.Format("%s object: expected context-specific class", sName.GetRawString());
      return Fail(err, sErr, TavTerr_NotFound, s);
    }
    // The low five bits hold the tag number: 0xA1 & 0x1F is 1. nTag is compared in this branch
    // alone, so the 0 passed along with 0x60 has no effect.
    if ((nId & 0x1F) != nTag) {
      s.Format("%s object: expected context-specific class %d, got %d", sName.GetRawString(),
               static_cast<int>(nTag), static_cast<int>(nId & 0x3F));
      return Fail(err, sErr, TavTerr_NotFound, s);
    }
  }
  if ((nBits & 0x40) && !(nId & 0x40)) {
    s.Format("%s object : expected application class", sName.GetRawString());
    return Fail(err, sErr, TavTerr_NotFound, s);
  }
  if ((nBits & 0x20) && !(nId & 0x20)) {
    s.Format("%s object: expected constructed type", sName.GetRawString());
    return Fail(err, sErr, TavTerr_NotFound, s);
  }
  return true;
}

bool TavSPNEGOParser::ASN1ReadSequence(TavStream* pStream, const Str& sName,
                                       unsigned long long& nLen, TavTermErr& err, Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  unsigned char nId = 0;
  Str sInner, s;
  if (!ASN1ReadHead(pStream, nId, nLen, err, sInner)) {
    s.Format("reading %s SEQUENCE: %s", sName.GetRawString(), sInner.GetRawString());
    return Fail(err, sErr, err, s);
  }
  // Compared as a whole byte: 0x30 is the constructed bit 0x20 plus tag number 16. The stream then
  // stands at the first member of the sequence.
  if (nId != 0x30) {
    s.Format("%s: expected SEQUENCE, got tag %d", sName.GetRawString(), static_cast<int>(nId));
    return Fail(err, sErr, TavTerr_NotFound, s);
  }
  return true;
}

// Reads head and value together. ParseNegTokenInit uses it for the token's own OID, but calls
// ASN1ReadOIDValue directly in its list loop, where the head has to be inspected first.
bool TavSPNEGOParser::ASN1ReadOID(TavStream* pStream, const Str& sName, Str& sOid, TavTermErr& err,
                                  Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  unsigned char nId = 0;
  unsigned long long nLen = 0;
  Str sInner, s;
  if (!ASN1ReadHead(pStream, nId, nLen, err, sInner)) {
    s.Format("reading %s OID: %s", sName.GetRawString(), sInner.GetRawString());
    return Fail(err, sErr, err, s);
  }
  if (nId != 6) {
    s.Format("reading %s OID: not OBJECT IDENTIFIER", sName.GetRawString());
    return Fail(err, sErr, TavTerr_NotFound, s);
  }
  if (!ASN1ReadOIDValue(pStream, nLen, sOid, err, sInner)) {
    s.Format("reading %s OID value: %s", sName.GetRawString(), sInner.GetRawString());
    return Fail(err, sErr, err, s);
  }
  return true;
}

// Turns base-128 groups into dotted text. 2A 86 48 starts with 42, which gives "1.2"; then 6 * 128
// + 72 = 840 appends ".840".
bool TavSPNEGOParser::ASN1ReadOIDValue(TavStream* pStream, unsigned long long nLen, Str& sOid,
                                       TavTermErr& err, Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  sOid.Empty();
  unsigned long long nValue = 0;
  int nCompBytes = 0;
  bool bFirst = true;
  Str sInner;
  for (unsigned long long i = 0; i < nLen; i++) {
    unsigned char b = 0;
    if (!pStream->GetChar(b, err, sInner)) return Fail(err, sErr, err, "reading OID: " + sInner);
    // Eight groups of seven bits make 56, so nValue cannot overflow; a ninth byte in one component
    // is an error.
    if (++nCompBytes > 8) return Fail(err, sErr, TavTErr_Failure, "OID component too long");
    nValue = (nValue << 7) | (b & 0x7F);
    // A set top bit means the component goes on in the next byte, so nothing is written yet.
    if (b & 0x80) continue;
    if (bFirst) {
      // The first value packs two components as 40 * first + second. First components 0 and 1
      // allow seconds up to 39, so everything from 80 upwards belongs to 2: 43 gives "1.3" and 85
      // gives "2.5".
      if (nValue >= 80)
        sOid.AppendFormat("2.%llu", nValue - 80);
      else if (nValue < 40)
        sOid.AppendFormat("0.%llu", nValue);
      else
        sOid.AppendFormat("1.%llu", nValue - 40);
      bFirst = false;
    } else {
      sOid.AppendFormat(".%llu", nValue);
    }
    nValue = 0;
    nCompBytes = 0;
  }
  // The text is still empty if no component was completed, as with a length of 0.
  if (sOid.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure, "bad OID (should have at least two components");
  return true;
}

bool TavSPNEGOParser::ASN1ReadInteger(TavStream* pStream, const Str& sName,
                                      unsigned long long& nValue, TavTermErr& err, Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  unsigned char nId = 0;
  unsigned long long nLen = 0;
  Str sInner, s;
  if (!ASN1ReadHead(pStream, nId, nLen, err, sInner)) {
    s.Format("reading %s INTEGER/ENUMERATED: %s", sName.GetRawString(), sInner.GetRawString());
    return Fail(err, sErr, err, s);
  }
  // Both tags are taken because negState is an ENUMERATED (10), whose value bytes are laid out
  // like those of an INTEGER (2).
  if (nId != 2 && nId != 10) {
    s.Format("reading %s OID: not INTEGER/ENUMERATED", sName.GetRawString());
    return Fail(err, sErr, TavTerr_NotFound, s);
  }
  if (!ASN1ReadIntegerValue(pStream, nLen, nValue, err, sInner)) {
    s.Format("reading %s INTEGER/ENUMERATED value: %s", sName.GetRawString(),
             sInner.GetRawString());
    return Fail(err, sErr, err, s);
  }
  return true;
}

// Builds an unsigned number from big-endian bytes, without sign extension: a single FF gives 255.
// A length of 0 gives 0, and nValue is left alone on failure.
bool TavSPNEGOParser::ASN1ReadIntegerValue(TavStream* pStream, unsigned long long nLen,
                                           unsigned long long& nValue, TavTermErr& err, Str& sErr) {
  if (NullStream(pStream, err, sErr)) return false;
  // Seven bytes at most, so the result fits in 56 bits.
  if (nLen >= 8) return Fail(err, sErr, TavTErr_Failure, "integer too long");
  unsigned long long n = 0;
  Str sInner;
  for (unsigned long long i = 0; i < nLen; i++) {
    unsigned char b = 0;
    if (!pStream->GetChar(b, err, sInner))
      return Fail(err, sErr, err, "reading integer: " + sInner);
    n = (n << 8) | b;
  }
  nValue = n;
  return true;
}

// Descends through the nested wrappers down to the mechTypes list, then collects names in the
// order of the token. Names added before a later failure stay in mechs, so the list counts only if
// the result is true.
bool TavSPNEGOParser::ParseNegTokenInit(const unsigned char* pBuf, unsigned long nLength,
                                        TAV::CTavList<Str>& mechs, TavTermErr& err, Str& sErr) {
  mechs.RemoveAll();
  // A null buffer is treated as an empty token whatever nLength says, and the first head read then
  // fails.
  Str sCopy(reinterpret_cast<const char*>(pBuf), pBuf != nullptr ? static_cast<int>(nLength) : 0);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sCopy, pStream);
  TavStream* ps = static_cast<TavStream*>(pStream);
  unsigned long long nLen = 0;
  if (!ASN1ReadObject(ps, "SPNEGO", 0x60, 0, nLen, err, sErr)) return false;
  Str sOid;
  if (!ASN1ReadOID(ps, "SPNEGO", sOid, err, sErr)) return false;
  if (sOid != "1.3.6.1.5.5.2") {
    Str s;
    s.Format("expected SPNEGO OID, got %s", sOid.GetRawString());
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (!ASN1ReadObject(ps, "NegTokenInit", 0xA0, 0, nLen, err, sErr)) return false;
  if (!ASN1ReadSequence(ps, "NegTokenInit", nLen, err, sErr)) return false;
  if (!ASN1ReadObject(ps, "mechTypes", 0xA0, 0, nLen, err, sErr)) return false;
  if (!ASN1ReadSequence(ps, "mechTypes", nLen, err, sErr)) return false;
  for (;;) {
    unsigned char nId = 0;
    Str sInner;
    if (!ASN1ReadHead(ps, nId, nLen, err, sInner)) {
      // A token that ends right after the list is complete, so the end of data closes the loop
      // instead of failing the parse.
      if (err == TavTErr_EndOfData) break;
      return Fail(err, sErr, err, "reading MechType: " + sInner);
    }
    // The first element that is not an OID ends the list. Its head is already consumed, which does
    // no harm because nothing is read after the loop.
    if (nId != 6) break;
    if (!ASN1ReadOIDValue(ps, nLen, sOid, err, sInner))
      return Fail(err, sErr, err, "reading MechType value: " + sInner);
    mechs.AddTail(TavSmbAuthOIDToName(sOid));
  }
  // The loop may have been left with the end-of-data kind in err, which must not reach the caller
  // along with true.
  err = TavTErr_None;
  return true;
}

// Needs negState as the first member and then takes the remaining members in whatever order they
// come. Outputs are reset first, so eState holds TavSPNEGO_RequestMic if the parse fails before
// the state is read.
bool TavSPNEGOParser::ParseNegTokenTarg(const unsigned char* pBuf, unsigned long nLength,
                                        EnTavSPNEGOResult& eState, Str& sSupportedMech,
                                        TAV::CTavArray<unsigned char>& arrToken, TavTermErr& err,
                                        Str& sErr) {
  eState = TavSPNEGO_RequestMic;
  sSupportedMech.Empty();
  arrToken.RemoveAll();
  Str sCopy(reinterpret_cast<const char*>(pBuf), pBuf != nullptr ? static_cast<int>(nLength) : 0);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sCopy, pStream);
  TavStream* ps = static_cast<TavStream*>(pStream);
  unsigned long long nLen = 0;
  if (!ASN1ReadObject(ps, "negTokenResp", 0xA0, 1, nLen, err, sErr)) return false;
  if (!ASN1ReadSequence(ps, "NegTokenResp", nLen, err, sErr)) return false;
  if (!ASN1ReadObject(ps, "negState", 0xA0, 0, nLen, err, sErr)) return false;
  unsigned long long nState = 0;
  if (!ASN1ReadInteger(ps, "negState", nState, err, sErr)) return false;
  eState = static_cast<EnTavSPNEGOResult>(static_cast<uint32_t>(nState));
  for (;;) {
    unsigned char nId = 0;
    Str sInner;
    if (!ASN1ReadHead(ps, nId, nLen, err, sInner)) {
      if (err == TavTErr_EndOfData) break;
      return Fail(err, sErr, err, "reading supportedMech/responseToken/mechListMIC/...: " + sInner);
    }
    if (!(nId & 0x80)) {
      return Fail(err, sErr, TavTErr_Failure,
                  "supportedMech/responseToken/mechListMIC/...: expected context-specific tag");
    }
    // Members other than number 2 are passed over by consuming their nLen bytes, which puts the
    // stream at the next member's head.
    if ((nId & 0x1F) != 2) {
      for (unsigned long long i = 0; i < nLen; i++) {
        unsigned char b = 0;
        if (!ps->GetChar(b, err, sInner))
          return Fail(err, sErr, err, "reading NegTokenResp optional values: " + sInner);
      }
      continue;
    }
    // Member 2 is a wrapper: its own length is dropped, and the OCTET STRING inside brings a
    // second head whose length counts the token bytes.
    if (!ASN1ReadHead(ps, nId, nLen, err, sInner))
      return Fail(err, sErr, err, "reading responseToken: " + sInner);
    if (nId != 4) {
      Str s;
      s.Format("responseToken: expected OCTET STRING, got tag %d", static_cast<int>(nId));
      return Fail(err, sErr, TavTErr_Failure, s);
    }
    // Should member 2 occur twice, the later token replaces the earlier one instead of being
    // joined to it.
    arrToken.RemoveAll();
    for (unsigned long long i = 0; i < nLen; i++) {
      unsigned char b = 0;
      if (!ps->GetChar(b, err, sInner))
        return Fail(err, sErr, err, "reading responseToken value: " + sInner);
      arrToken.Add(b);
    }
  }
  err = TavTErr_None;
  return true;
}
