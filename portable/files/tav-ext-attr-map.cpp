// tav-ext-attr-map.cpp: the summary and comparison of extended attributes
// (tav-ext-attr-map.h).
#include "portable/files/tav-ext-attr-map.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"

TAV::CStringT<char> QzExtAttrHashA(const CMapCStringAtoCTavBlob& attrs) {
  if (attrs.IsEmpty()) return TAV::CStringT<char>();
  TavMessageDigest md;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  bool bOk = md.Initialize("md5", err, sErr);
  for (__POSITION* pos = attrs.GetHeadPosition(); bOk && pos != nullptr;) {
    const CMapCStringAtoCTavBlob::CTree::CPair* pPair = attrs.GetNext(pos);
    // An empty value has no bytes (and no buffer) to feed.
    bOk = md.Update(pPair->m_key.GetRawString(), pPair->m_key.GetLength(), err, sErr) &&
          (pPair->m_value.GetLength() == 0 ||
           md.Update(pPair->m_value.GetData(), pPair->m_value.GetLength(), err, sErr));
  }
  unsigned char abDigest[16];
  int nDigest = 0;
  bOk = bOk && md.Final(abDigest, sizeof(abDigest), nDigest, err, sErr);
  // MD5 over memory fails only when the crypto library is broken.
  TAV_ASSERT_EX(bOk, 0, "bOk", 0);
  return bOk ? TavByteArrayToHexStrA(abDigest, nDigest, true) : TAV::CStringT<char>();
}

bool QzIsExtAttrEqual(const CMapCStringAtoCTavBlob& a, const CMapCStringAtoCTavBlob& b) {
  for (__POSITION* pos = a.GetHeadPosition(); pos != nullptr;) {
    const CMapCStringAtoCTavBlob::CTree::CPair* pPair = a.GetNext(pos);
    const CTavBlob* pOther = b.Lookup(pPair->m_key);
    if (pOther == nullptr || !(*pOther == pPair->m_value)) return false;
  }
  return a.GetCount() == b.GetCount();
}
