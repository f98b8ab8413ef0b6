// tav-password-gen.cpp: the password generator. The required characters
// (one of each chosen class, the minimum of digits) are gathered first and
// then inserted at random positions into a run of characters drawn from
// the whole alphabet, so the password does not reveal where they stand.
#include "portable/crypto/tav-password-gen.h"

#include "portable/crypto/tav-random.h"

using CStr = TAV::CStringT<char>;

namespace {

char RandomOf(const CStr& sSet) {
  return sSet[static_cast<int>(TavGenerateRandomUInt(static_cast<uint32_t>(sSet.GetLength())))];
}

void AddClass(const char* pszSet, CStr& sAlphabet, CStr& sRequired) {
  CStr sSet(pszSet);
  sAlphabet += sSet;
  sRequired += RandomOf(sSet);
}

// The alphabet and the required characters of the options.
void Gather(const TavPasswordGeneratorOptions& o, int nLength, CStr& sAlphabet, CStr& sRequired) {
  if (o.useHex) {
    sAlphabet = "0123456789ABCDEF";
    return;
  }
  if (o.useUpper) {
    AddClass(o.avoidLookAlikes ? "ABCDEFGHJKLMNPQRSTUVWXYZ" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
             sAlphabet, sRequired);
  }
  if (o.useLower) {
    AddClass(o.avoidLookAlikes ? "abcdefghijkmnopqrstuvwxyz" : "abcdefghijklmnopqrstuvwxyz",
             sAlphabet, sRequired);
  }
  if (!o.specialChars.IsEmpty()) AddClass(o.specialChars, sAlphabet, sRequired);
  if (!o.useDigits) return;
  bool bReduce = o.avoidLookAlikes && (!sAlphabet.IsEmpty() || !sRequired.IsEmpty());
  CStr sDigits(bReduce ? "23456789" : "0123456789");
  sAlphabet += sDigits;
  int nDigits = o.minDigits > nLength ? nLength : (o.minDigits <= 0 ? 1 : o.minDigits);
  for (int i = 0; i < nDigits; ++i) sRequired += RandomOf(sDigits);
}

}  // namespace

void TavGeneratePassword(const TavPasswordGeneratorOptions& opts, int nLength, CStr& sPassword) {
  sPassword.Empty();
  CStr sAlphabet, sRequired;
  Gather(opts, nLength, sAlphabet, sRequired);
  if (sAlphabet.IsEmpty()) {
    TAV_SOFTASSERT(!sAlphabet.IsEmpty());
    return;
  }
  for (int i = sRequired.GetLength(); i < nLength; ++i) sPassword += RandomOf(sAlphabet);
  while (sPassword.GetLength() < nLength && !sRequired.IsEmpty()) {
    int iReq =
        static_cast<int>(TavGenerateRandomUInt(static_cast<uint32_t>(sRequired.GetLength())));
    char ch = sRequired[iReq];
    sRequired.Delete(iReq, 1);
    uint32_t nSlots = static_cast<uint32_t>(sPassword.GetLength()) + 1;
    int iAt = sPassword.IsEmpty() ? 0 : static_cast<int>(TavGenerateRandomUInt(nSlots));
    sPassword.Insert(iAt, ch);
  }
  TAV_ASSERT(sPassword.GetLength() == nLength || nLength <= 0);
}
