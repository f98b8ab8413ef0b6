// qz-connect-info-local.cpp: the local secret form of connection
// descriptions: secrets protected for the current user of this computer.
//
// The protection itself (the scope prefixes, the random key in an
// owner-only key file, how a key file is trusted and made) is the crypto
// library's (portable/crypto/tav-crypt-protect.h); the connection
// description stores its secrets in the per-user scope and reads back
// either scope, so records that the server daemon protected for this
// computer read here too when its key file is readable.
#include "filesys/qz-connect-info.h"
#include "portable/crypto/tav-crypt-protect.h"

void QzSetLocalSecretKeyFile(const TAV::CStringT<char>& sPath) {
  TavSetCryptProtectKeyFile(false, sPath);
}

TAV::CStringT<char> QzGetLocalSecretKeyFile() { return TavGetCryptProtectKeyFile(false); }

bool QzProtectLocalSecret(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sProtected,
                          TavTermErr& err, TAV::CStringT<char>& sErr) {
  return TavCryptProtectStrA(sClear, false, sProtected, err, sErr);
}

bool QzUnprotectLocalSecret(const TAV::CStringT<char>& sProtected, TAV::CStringT<char>& sClear,
                            TavTermErr& err, TAV::CStringT<char>& sErr) {
  return TavCryptUnProtectStrA(sProtected, sClear, err, sErr);
}
