// tav-crypt-protect-forms.cpp: the UTF-16 and local forms of the bound
// strings, and the hex block text.
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"

namespace {

using CStr = TAV::CStringT<char>;

// Wraps the 8-bit protect and unprotect calls: once with a UTF-8 conversion on the clear side,
// once with a marker in front of the protected text. Keys and scopes are left to the wrapped
// calls. A separate helper prints bytes as hex.
constexpr char kLocalPrefix[] = "encrd:";
// Must match the length of kLocalPrefix, as both the test and the cut use it.
constexpr int kLocalPrefixLength = 6;

}  // namespace

bool TavCryptProtectStr(const TAV::CStringT<char16_t>& sClear, bool bPerComputer, CStr& sProtected,
                        TavTermErr& err, CStr& sErr) {
  return TavCryptProtectStrA(GfUnicodeToUtf8(sClear), bPerComputer, sProtected, err, sErr);
}

bool TavCryptUnProtectStr(const CStr& sProtected, TAV::CStringT<char16_t>& sClear, TavTermErr& err,
                          CStr& sErr) {
  CStr s8;
  if (!TavCryptUnProtectStrA(sProtected, s8, err, sErr)) {
    sClear.Empty();
    return false;
  }
  sClear = GfUtf8ToUnicode(s8);
  return true;
}

bool TavLocalEncryptStrA(const CStr& sClear, bool bPerComputer, CStr& sLocal, TavTermErr& err,
                         CStr& sErr) {
  if (sClear.IsEmpty()) {
    sLocal.Empty();
    return true;
  }
  CStr sProtected;
  if (!TavCryptProtectStrA(sClear, bPerComputer, sProtected, err, sErr)) return false;
  sLocal = kLocalPrefix + sProtected;
  return true;
}

bool TavLocalDecryptStrA(const CStr& sLocal, CStr& sClear, TavTermErr& err, CStr& sErr) {
  // A text shorter than six characters cannot match and passes through. "ENCRD:abc" opens to
  // "abc", since the inner call hands on text without a scope prefix.
  if (!sLocal.Left(kLocalPrefixLength).IsEqualNoCase(CStr(kLocalPrefix))) {
    sClear = sLocal;
    return true;
  }
  if (!TavCryptUnProtectStrA(sLocal.Mid(kLocalPrefixLength), sClear, err, sErr)) {
    sClear.Empty();
    // Replaces the inner kind and text, so callers see one failure whatever the cause.
    err = TavTErr_Failure;
    sErr = "Cannot decrypt Local-Saved Password";
    return false;
  }
  return true;
}

CStr QzBlockStrA(const unsigned char* pData, int nCount) {
  CStr s;
  for (int i = 0; i < nCount; ++i) s.AppendFormat("%02x.", static_cast<unsigned>(pData[i]));
  return s;
}
