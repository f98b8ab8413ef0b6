// tav-otp-enrol.cpp: a new time-based key for an authenticator app, with
// the QR code picture of its enrolment URI for the app's camera.
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-otp.h"
#include "portable/streams/tav-qrcode.h"

bool TavGenerateSharedKeyForGoogleAuthenticator(const TAV::CStringT<char>& sIssuer,
                                                const TAV::CStringT<char>& sAccount,
                                                TAV::CStringT<char>& sKeyText,
                                                TAV::CStringT<char>& sImageUrl, TavTermErr& err,
                                                TAV::CStringT<char>& sErr) {
  sKeyText.Empty();
  sImageUrl.Empty();
  const TAV::CStringT<char> sKey = TavGenerateSharedKeyForTOTP();
  const TAV::CStringT<char> sText = TavBase32Encode(sKey);
  if (!TavGetQrCode(TavMakeOTPAuthUri(sIssuer, sAccount, sText), sImageUrl, err, sErr))
    return false;
  sKeyText = sText;
  return true;
}
