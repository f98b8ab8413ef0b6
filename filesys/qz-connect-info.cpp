// qz-connect-info.cpp: the password of a connection description, the
// conversions of its secrets between their forms, and the secure-scheme
// switch.
//
// The four secrets share one table of member pointers, so that every
// conversion walks them in the same order (password, refresh token, access
// token, private key) and treats them alike; only the password differs in
// that its in-memory member is garbled rather than clear.
//
// Writing a stored form: a form that already holds the current secret is
// kept as it is (the local form is not repeatable, and rewriting it would
// change stored files at every save), a form that is empty or holds
// another value (the secret changed since the form was made: a new
// password, a refreshed token) is written afresh, and an empty secret
// leaves its form alone (a record whose stored forms could not be read yet
// must not lose them).
#include "filesys/qz-connect-info.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-password.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"

namespace {

using StrMember = TAV::CStringT<char> QzConnectInfo::*;

struct CSecretSlot {
  StrMember pMem;       // the in-memory member
  StrMember pLoc;       // the local form
  StrMember pMaster;    // the master form
  const char* pszName;  // the secret's name in messages
};

const CSecretSlot g_aSecrets[] = {
    {&QzConnectInfo::m_sPasswordGarbledA, &QzConnectInfo::m_sPasswordEncLocA,
     &QzConnectInfo::m_sPasswordEncMasterA, "password"},
    {&QzConnectInfo::m_sRefreshTokenA, &QzConnectInfo::m_sRefreshTokenEncLocA,
     &QzConnectInfo::m_sRefreshTokenEncMasterA, "RefreshToken"},
    {&QzConnectInfo::m_sAccessTokenA, &QzConnectInfo::m_sAccessTokenEncLocA,
     &QzConnectInfo::m_sAccessTokenEncMasterA, "AccessToken"},
    {&QzConnectInfo::m_sPrivateKeyA, &QzConnectInfo::m_sPrivateKeyEncLocA,
     &QzConnectInfo::m_sPrivateKeyEncMasterA, "PrivateKey"},
};

bool IsPasswordSlot(const CSecretSlot& slot) {
  return slot.pMem == &QzConnectInfo::m_sPasswordGarbledA;
}

TAV::CStringT<char> ClearValue(const QzConnectInfo& ci, const CSecretSlot& slot) {
  return IsPasswordSlot(slot) ? ci.GetPwd() : ci.*slot.pMem;
}

// One stored form's cipher: `Seal` makes the form of a clear value, `Open`
// gives the clear value back; both with the error convention.
class CFormCipher {
 public:
  virtual ~CFormCipher() = default;
  virtual bool Seal(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sForm, TavTermErr& err,
                    TAV::CStringT<char>& sErr) = 0;
  virtual bool Open(const TAV::CStringT<char>& sForm, TAV::CStringT<char>& sClear, TavTermErr& err,
                    TAV::CStringT<char>& sErr) = 0;
  // Whether `sForm` is sealed at all (a form that opens to itself is not).
  virtual bool IsSealed(const TAV::CStringT<char>&) { return true; }
};

class CLocalCipher : public CFormCipher {
 public:
  bool Seal(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sForm, TavTermErr& err,
            TAV::CStringT<char>& sErr) override {
    return QzProtectLocalSecret(sClear, sForm, err, sErr);
  }
  bool Open(const TAV::CStringT<char>& sForm, TAV::CStringT<char>& sClear, TavTermErr& err,
            TAV::CStringT<char>& sErr) override {
    return QzUnprotectLocalSecret(sForm, sClear, err, sErr);
  }
  // Older records may hold clear values in the local forms; those are
  // sealed at the next conversion rather than kept.
  bool IsSealed(const TAV::CStringT<char>& sForm) override {
    return StrLeftEq(sForm, "encrypted_per_usr-");
  }
};

// Under the signed-in account's password, read afresh at each call.
class CAccountCipher : public CFormCipher {
 public:
  bool Seal(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sForm, TavTermErr&,
            TAV::CStringT<char>& sErr) override {
    return QzEncryptStringA(sClear, GfUtf8ToUnicode(g_QzAcct_conn.GetPwd()), sForm, sErr);
  }
  bool Open(const TAV::CStringT<char>& sForm, TAV::CStringT<char>& sClear, TavTermErr& err,
            TAV::CStringT<char>& sErr) override {
    return QzDecryptStringA(sForm, GfUtf8ToUnicode(g_QzAcct_conn.GetPwd()), sClear, err, sErr);
  }
};

class CKeyCipher : public CFormCipher {
 public:
  CKeyCipher(const TAV::CTavArray<unsigned char>& arrKey,
             const TAV::CTavArray<unsigned char>& arrIV)
      : m_arrKey(arrKey), m_arrIV(arrIV) {}
  bool Seal(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sForm, TavTermErr&,
            TAV::CStringT<char>& sErr) override {
    return QzEncryptStringKeyA(sClear, m_arrKey, m_arrIV, sForm, sErr);
  }
  bool Open(const TAV::CStringT<char>& sForm, TAV::CStringT<char>& sClear, TavTermErr& err,
            TAV::CStringT<char>& sErr) override {
    return QzDecryptStringKeyA(sForm, m_arrKey, m_arrIV, sClear, err, sErr);
  }

 private:
  const TAV::CTavArray<unsigned char>& m_arrKey;
  const TAV::CTavArray<unsigned char>& m_arrIV;
};

// Whether `sForm` already opens to `sClear` under `cipher`.
bool HoldsCurrent(CFormCipher& cipher, const TAV::CStringT<char>& sForm,
                  const TAV::CStringT<char>& sClear) {
  if (sForm.IsEmpty() || !cipher.IsSealed(sForm)) return false;
  TAV::CStringT<char> sOpened, sErr;
  TavTermErr err;
  return cipher.Open(sForm, sOpened, err, sErr) && sOpened.IsEqual(sClear);
}

// Writes the stored forms that `pForm` selects from the in-memory members;
// a secret that cannot be sealed is reported and logged, and its form kept.
void FillForms(QzConnectInfo& ci, StrMember CSecretSlot::*pForm, CFormCipher& cipher,
               const char* pszOp) {
  for (const CSecretSlot& slot : g_aSecrets) {
    TAV::CStringT<char> sClear = ClearValue(ci, slot);
    TAV::CStringT<char>& sForm = ci.*(slot.*pForm);
    if (sClear.IsEmpty() || HoldsCurrent(cipher, sForm, sClear)) continue;
    TAV::CStringT<char> sSealed, sErr;
    TavTermErr err;
    bool rc = cipher.Seal(sClear, sSealed, err, sErr);
    TAV_ASSERT_EX(rc, 0, "rc", 0);
    if (rc) {
      sForm = sSealed;
    } else {
      g_lf.WriteDateLogFmtA("QzConnectInfo::%s: %s: %s\n", pszOp, slot.pszName,
                            sErr.GetRawString());
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Password

bool QzConnectInfo::GetPassword(TAV::CStringT<char>& sClear, TavTermErr& err,
                                TAV::CStringT<char>& sErr) const {
  return QzDecryptStringA(m_sPasswordGarbledA, QzGetMasterPassword(), sClear, err, sErr);
}

TAV::CStringT<char> QzConnectInfo::GetPwd() const {
  TAV::CStringT<char> sClear, sErr;
  TavTermErr err;
  bool bDec = GetPassword(sClear, err, sErr);
  // The garbled text may come from a stored file: a soft report only.
  TAV_ASSERT_EX(bDec, 0, "bDec", 0);
  return sClear;
}

bool QzConnectInfo::SetPwd(const TAV::CStringT<char>& sClear) {
  TAV::CStringT<char> sGarbled, sErr;
  bool rc = QzEncryptStringA(sClear, QzGetMasterPassword(), sGarbled, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
  if (!rc || sGarbled.IsEqual(m_sPasswordGarbledA)) return false;
  m_sPasswordGarbledA = sGarbled;
  // An empty password leaves the stored forms alone at the next
  // conversion, so a removed password must take its forms with it here.
  if (sGarbled.IsEmpty()) {
    m_sPasswordEncLocA.Empty();
    m_sPasswordEncMasterA.Empty();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Conversions into the stored forms

void QzConnectInfo::ConvGarbledToEncLocal() {
  CLocalCipher cipher;
  FillForms(*this, &CSecretSlot::pLoc, cipher, "ConvGarbledToEncLocal");
}

void QzConnectInfo::ConvGarbledToEncMaster() {
  CAccountCipher cipher;
  FillForms(*this, &CSecretSlot::pMaster, cipher, "ConvGarbledToEncMaster");
}

void QzConnectInfo::ConvGarbledToEncExternal(const TAV::CTavArray<unsigned char>& arrKey,
                                             const TAV::CTavArray<unsigned char>& arrIV) {
  CKeyCipher cipher(arrKey, arrIV);
  FillForms(*this, &CSecretSlot::pMaster, cipher, "ConvGarbledToEncExternal");
}

// ---------------------------------------------------------------------------
// Conversions into the in-memory members

namespace {

enum class eOnFail { Stop, DropToken };

// One step: opens the stored form into the in-memory member when the form
// is set and the member empty. False when the step failed and must stop
// the conversion; `sErr` holds the logged text of any failure.
bool RestoreOne(QzConnectInfo& ci, const CSecretSlot& slot, StrMember pForm, CFormCipher& cipher,
                const char* pszWhere, eOnFail onFail, TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char>& sForm = ci.*pForm;
  if (sForm.IsEmpty() || !(ci.*slot.pMem).IsEmpty()) return true;
  TAV::CStringT<char> sClear, sCause;
  TavTermErr errCause;
  if (cipher.Open(sForm, sClear, errCause, sCause)) {
    sForm.Empty();
    if (IsPasswordSlot(slot)) {
      ci.SetPwd(sClear);
    } else {
      ci.*slot.pMem = sClear;
    }
    return true;
  }
  // The text goes to the log: a password inside the URL is masked.
  sErr.Format("Cannot decrypt %s-Saved %s for: %s: %s", pszWhere, slot.pszName,
              TavQuoteUrlForText(ci.m_sUrlA).GetRawString(), sCause.GetRawString());
  g_lf.WriteDateLogFmtA("QzConnectInfo::ConvEncExternalOrLocalToGarbled: %s\n",
                        sErr.GetRawString());
  if (onFail == eOnFail::DropToken) {
    ci.*slot.pMem = TAV::CStringT<char>();
    sForm.Empty();
    return true;
  }
  err = errCause == TavTErr_None ? TavTermErr(TavTErr_Failure) : errCause;
  return false;
}

}  // namespace

bool QzConnectInfo::ConvEncMasterOrLocalToGarbled(TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CTavArray<unsigned char> arrKey, arrIV;
  if (!CCryptContext::_InitKey(GfUtf8ToUnicode(g_QzAcct_conn.GetPwd()), arrKey, arrIV)) {
    err = TavTErr_Failure;
    sErr = "cipher initialization failed";
    return false;
  }
  return ConvEncExternalOrLocalToGarbled(arrKey, arrIV, err, sErr);
}

bool QzConnectInfo::ConvEncExternalOrLocalToGarbled(const TAV::CTavArray<unsigned char>& arrKey,
                                                    const TAV::CTavArray<unsigned char>& arrIV,
                                                    TavTermErr& err, TAV::CStringT<char>& sErr) {
  CLocalCipher local;
  for (const CSecretSlot& slot : g_aSecrets) {
    // The tokens can be fetched again from the service; the password and
    // the key cannot, so their failures stop the conversion.
    bool bToken = !IsPasswordSlot(slot) && slot.pMem != &QzConnectInfo::m_sPrivateKeyA;
    if (!RestoreOne(*this, slot, slot.pLoc, local, "Local",
                    bToken ? eOnFail::DropToken : eOnFail::Stop, err, sErr)) {
      return false;
    }
  }
  CKeyCipher master(arrKey, arrIV);
  for (const CSecretSlot& slot : g_aSecrets) {
    if (!RestoreOne(*this, slot, slot.pMaster, master, "Master", eOnFail::Stop, err, sErr)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Scheme

bool QzConnectInfo::IsSecureUrl() const { return !m_sUrlA.IsEmpty() && m_sUrlA.Find("s://") >= 0; }

void QzConnectInfo::SetSecure(bool bOn) {
  int iSecure = m_sUrlA.Find("s://");
  if (bOn && iSecure < 0) {
    int iSep = m_sUrlA.Find("://");
    TAV_ASSERT_EX(iSep >= 0, 0, "FALSE", 0);
    if (iSep >= 0) m_sUrlA.Insert(iSep, 's');
  } else if (!bOn && iSecure >= 0) {
    m_sUrlA.Delete(iSecure, 1);
  }
  m_bSSL = bOn;
}
