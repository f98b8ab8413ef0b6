// tav-registry.cpp: the registry key handle and the one-call accessors.
//
// A handle only joins root, key path and value name into a full registry
// path and hands it to the storage (tav-registry-storage.cpp).

#include "portable/formats/tav-registry.h"

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"

namespace {

using TAV::CStringT;

CStringT<char16_t> Str16(const char16_t* psz) {
  return CStringT<char16_t>(psz != nullptr ? psz : u"");
}

constexpr const char16_t* kGlimforaKey = u"Software\\Tavro Systems\\Glimfora";
constexpr const char* kGlimforaPrefix =
    "Glimfora cannot create registry keys that are necessary for its work:\n";

}  // namespace

// ---------------------------------------------------------------------------
// Names and paths

bool CSafeRegKey::_CheckName(const TAV::CStringT<char16_t>& sPath) {
  return _CheckName(
      std::u16string_view(sPath.GetRawString(), static_cast<size_t>(sPath.GetLength())));
}

bool CSafeRegKey::_CheckName(std::u16string_view sPath) {
  const size_t n = sPath.size();
  const char16_t* p = sPath.data();
  if (n == 0 || p[0] == u'\\' || p[n - 1] == u'\\') return false;
  for (size_t i = 1; i < n; i++) {
    if (p[i] == u'\\' && p[i - 1] == u'\\') return false;
  }
  return true;
}

bool CSafeRegKey::_CombinePath(const TAV::CStringT<char16_t>& sBase, const char16_t* pszName,
                               TAV::CStringT<char16_t>& sResult, TAV::CStringT<char>& sErr) {
  if (!_CheckName(sBase)) {
    sErr.Format("CSafeRegKey: Registry key is invalid '%s'",
                static_cast<const char*>(GfUnicodeToUtf8(sBase)));
    return false;
  }
  CStringT<char16_t> sName = Str16(pszName);
  if (sName.IsEmpty()) {
    sResult = sBase;
    return true;
  }
  CStringT<char16_t> sJoined = sBase;
  sJoined += u"\\";
  sJoined += sName;
  if (!_CheckName(sJoined)) {
    sErr.Format("CSafeRegKey: Registry key is invalid '%s'",
                static_cast<const char*>(GfUnicodeToUtf8(sJoined)));
    return false;
  }
  sResult = sJoined;
  return true;
}

bool CSafeRegKey::_DoesKeyExist(const TAV::CStringT<char16_t>& sPath) {
  return g_safeRegData.IsObjectExist(sPath);
}

bool CSafeRegKey::OpenPath(const TAV::CStringT<char16_t>& sBase, const char16_t* pszSubKey,
                           bool bMustExist, TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sPath;
  if (!_CombinePath(sBase, pszSubKey, sPath, sErr)) return false;
  if (bMustExist && !_DoesKeyExist(sPath)) {
    sErr.Format("CSafeRegKey::Open: Registry key does not exist '%S'",
                static_cast<const char16_t*>(sPath));
    return false;
  }
  m_sPath = sPath;
  return true;
}

bool CSafeRegKey::ValuePath(const char16_t* pszName, TAV::CStringT<char16_t>& sPath,
                            TAV::CStringT<char>& sErr, bool bMustExist) {
  if (!_CombinePath(m_sPath, pszName, sPath, sErr)) return false;
  if (bMustExist && !_DoesKeyExist(sPath)) {
    sErr.Format("CSafeRegKey::GetValue: Registry value does not exist '%S'",
                static_cast<const char16_t*>(sPath));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Handle operations

bool CSafeRegKey::Open(const char16_t* pszRoot, const char16_t* pszSubKey,
                       TAV::CStringT<char>& sErr, uint32_t /*nAccess*/) {
  return OpenPath(Str16(pszRoot), pszSubKey, true, sErr);
}

bool CSafeRegKey::Open(const CSafeRegKey& parent, const char16_t* pszSubKey,
                       TAV::CStringT<char>& sErr, uint32_t /*nAccess*/) {
  return OpenPath(parent.m_sPath, pszSubKey, true, sErr);
}

bool CSafeRegKey::Create(const char16_t* pszRoot, const char16_t* pszSubKey,
                         TAV::CStringT<char>& sErr, uint32_t /*nAccess*/) {
  return OpenPath(Str16(pszRoot), pszSubKey, false, sErr);
}

bool CSafeRegKey::Create(const CSafeRegKey& parent, const char16_t* pszSubKey,
                         TAV::CStringT<char>& sErr, uint32_t /*nAccess*/) {
  return OpenPath(parent.m_sPath, pszSubKey, false, sErr);
}

bool CSafeRegKey::GetValue(uint32_t& nValue, const char16_t* pszName, TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sPath;
  int32_t n = 0;
  if (!ValuePath(pszName, sPath, sErr, true) || !g_safeRegData.GetInt(sPath, n)) return false;
  nValue = static_cast<uint32_t>(n);
  return true;
}

bool CSafeRegKey::GetValue(TAV::CStringT<char16_t>& sValue, const char16_t* pszName,
                           TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sPath;
  return ValuePath(pszName, sPath, sErr, true) && g_safeRegData.GetString(sPath, sValue);
}

bool CSafeRegKey::GetValueSilent(uint32_t& nValue, const char16_t* pszName) {
  CStringT<char> sErr;
  return GetValue(nValue, pszName, sErr);
}

bool CSafeRegKey::GetValueSilent(TAV::CStringT<char16_t>& sValue, const char16_t* pszName) {
  CStringT<char> sErr;
  return GetValue(sValue, pszName, sErr);
}

bool CSafeRegKey::SetValue(uint32_t nValue, const char16_t* pszName, TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sPath;
  return ValuePath(pszName, sPath, sErr, false) &&
         g_safeRegData.SetInt(sPath, static_cast<int32_t>(nValue), sErr);
}

bool CSafeRegKey::SetValue(const TAV::CStringT<char16_t>& sValue, const char16_t* pszName,
                           TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sPath;
  return ValuePath(pszName, sPath, sErr, false) && g_safeRegData.SetString(sPath, sValue, sErr);
}

bool CSafeRegKey::SetValueSilent(uint32_t nValue, const char16_t* pszName) {
  CStringT<char> sErr;
  return SetValue(nValue, pszName, sErr);
}

bool CSafeRegKey::SetValueSilent(const TAV::CStringT<char16_t>& sValue, const char16_t* pszName) {
  CStringT<char> sErr;
  return SetValue(sValue, pszName, sErr);
}

bool CSafeRegKey::GetValueBin(TAV::CTavArray<unsigned char>& bytes, const char16_t* pszName,
                              TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sText;
  if (!GetValue(sText, pszName, sErr)) return false;
  PfnTavJsonBase64Decode pfnDecode = TavJsonGetBase64Decoder();
  CStringT<char> sBytes;
  if (pfnDecode == nullptr || !pfnDecode(GfUnicodeToUtf8(sText), sBytes)) {
    sErr = "no Base64 codec installed";
    return false;
  }
  if (!bytes.SetCount(static_cast<size_t>(sBytes.GetLength()))) return false;
  if (sBytes.GetLength() > 0) {
    std::memcpy(bytes.GetData(), static_cast<const char*>(sBytes),
                static_cast<size_t>(sBytes.GetLength()));
  }
  return true;
}

bool CSafeRegKey::SetValueBin(const void* pData, int nCount, const char16_t* pszName,
                              TAV::CStringT<char>& sErr, uint32_t /*nAccess*/) {
  PfnTavJsonBase64Encode pfnEncode = TavJsonGetBase64Encoder();
  if (pfnEncode == nullptr) {
    sErr = "no Base64 codec installed";
    return false;
  }
  return SetValue(GfUtf8ToUnicode(pfnEncode(pData, nCount, false)), pszName, sErr);
}

bool CSafeRegKey::DeleteValue(const char16_t* pszName, TAV::CStringT<char>& sErr) {
  if (pszName == nullptr || pszName[0] == 0) {
    sErr = "Registry value name is empty";
    return false;
  }
  CStringT<char16_t> sPath;
  return ValuePath(pszName, sPath, sErr, false) && g_safeRegData.DeleteKey(sPath, sErr);
}

bool CSafeRegKey::_DeleteKey(const char16_t* pszSubKey, TAV::CStringT<char>& sErr) {
  CStringT<char16_t> sPath;
  return ValuePath(pszSubKey, sPath, sErr, false) && g_safeRegData.DeleteKey(sPath, sErr);
}

// ---------------------------------------------------------------------------
// One-call accessors

// The silent readers need no error texts: one storage read of the joined
// path answers as opening the key and reading the value would.
void GfGetKeyValueSilent(uint32_t& nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t /*nAccess*/) {
  int32_t n = 0;
  if (g_safeRegData.GetIntAt(pszRoot, pszKeyPath, pszValueName, n)) {
    nValue = static_cast<uint32_t>(n);
  }
}

uint32_t TavGetIntValueSilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                              const char16_t* pszValueName, uint32_t nDefault, uint32_t nAccess) {
  uint32_t nValue = nDefault;
  GfGetKeyValueSilent(nValue, pszRoot, pszKeyPath, pszValueName, nAccess);
  return nValue;
}

void GfGetKeyValueSilent(TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                         const char16_t* pszKeyPath, const char16_t* pszValueName,
                         uint32_t /*nAccess*/) {
  g_safeRegData.GetStringAt(pszRoot, pszKeyPath, pszValueName, sValue);
}

void GfGetKeyValueSilentA(TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess) {
  CStringT<char16_t> s16;
  GfGetKeyValueSilent(s16, pszRoot, pszKeyPath, pszValueName, nAccess);
  sValue = GfUnicodeToUtf8(s16);
}

void TavGetKeyValueSilent(TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess) {
  GfGetKeyValueSilentA(sValue, pszRoot, pszKeyPath, pszValueName, nAccess);
}

bool GfGetKeyValue(uint32_t& nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                   const char16_t* pszValueName, TAV::CStringT<char>& sErr, uint32_t nAccess) {
  CSafeRegistryFileStorage::CReadScope scope;
  CSafeRegKey key;
  return key.Open(pszRoot, pszKeyPath, sErr, kTavRegKeyRead | nAccess) &&
         key.GetValue(nValue, pszValueName, sErr);
}

bool GfGetKeyValue(TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                   const char16_t* pszKeyPath, const char16_t* pszValueName,
                   TAV::CStringT<char>& sErr, uint32_t nAccess) {
  CSafeRegistryFileStorage::CReadScope scope;
  CSafeRegKey key;
  return key.Open(pszRoot, pszKeyPath, sErr, kTavRegKeyRead | nAccess) &&
         key.GetValue(sValue, pszValueName, sErr);
}

bool GfSetKeyValue(uint32_t nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                   const char16_t* pszValueName, TAV::CStringT<char>& sErr, uint32_t nAccess) {
  CSafeRegKey key;
  return key.Create(pszRoot, pszKeyPath, sErr, kTavRegKeyReadWrite | nAccess) &&
         key.SetValue(nValue, pszValueName, sErr);
}

bool GfSetKeyValue(const TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                   const char16_t* pszKeyPath, const char16_t* pszValueName,
                   TAV::CStringT<char>& sErr, uint32_t nAccess) {
  CSafeRegKey key;
  return key.Create(pszRoot, pszKeyPath, sErr, kTavRegKeyReadWrite | nAccess) &&
         key.SetValue(sValue, pszValueName, sErr);
}

bool GfSetKeyValueA(const TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                    const char16_t* pszKeyPath, const char16_t* pszValueName,
                    TAV::CStringT<char>& sErr, uint32_t nAccess) {
  return GfSetKeyValue(GfUtf8ToUnicode(sValue), pszRoot, pszKeyPath, pszValueName, sErr, nAccess);
}

void GfSetKeyValueSilent(uint32_t nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess) {
  CStringT<char> sErr;
  GfSetKeyValue(nValue, pszRoot, pszKeyPath, pszValueName, sErr, nAccess);
}

void GfSetKeyValueSilent(const TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                         const char16_t* pszKeyPath, const char16_t* pszValueName,
                         uint32_t nAccess) {
  CStringT<char> sErr;
  GfSetKeyValue(sValue, pszRoot, pszKeyPath, pszValueName, sErr, nAccess);
}

void GfSetKeyValueSilentA(const TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess) {
  CStringT<char> sErr;
  GfSetKeyValueA(sValue, pszRoot, pszKeyPath, pszValueName, sErr, nAccess);
}

void TavSetKeyValueSilent(const TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess) {
  GfSetKeyValueSilentA(sValue, pszRoot, pszKeyPath, pszValueName, nAccess);
}

bool GfDeleteRegKey(const char16_t* pszRoot, const char16_t* pszKeyPath, const char16_t* pszSubKey,
                    TAV::CStringT<char>& sErr, uint32_t /*nAccess*/) {
  CSafeRegKey key;
  return key.Create(pszRoot, pszKeyPath, sErr, kTavRegKeyReadWrite) &&
         key._DeleteKey(pszSubKey, sErr);
}

void GfDeleteKeySilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                       const char16_t* pszSubKey, uint32_t nAccess) {
  CStringT<char> sErr;
  GfDeleteRegKey(pszRoot, pszKeyPath, pszSubKey, sErr, nAccess);
}

void QzDeleteKeySilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                       const char16_t* pszSubKey, bool /*bUnused*/, long& nResult,
                       uint32_t nAccess) {
  GfDeleteKeySilent(pszRoot, pszKeyPath, pszSubKey, nAccess);
  nResult = 0;
}

void GfDeleteValueSilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess) {
  CSafeRegKey key;
  CStringT<char> sErr;
  if (key.Open(pszRoot, pszKeyPath, sErr, kTavRegKeyReadWrite | nAccess)) {
    key.DeleteValue(pszValueName, sErr);
  }
}

void QzDeleteRegValueSilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                            const char16_t* pszValueName, bool /*bUnused*/, long& nResult,
                            uint32_t nAccess) {
  CSafeRegKey key;
  CStringT<char> sErr;
  if (key.Create(pszRoot, pszKeyPath, sErr, kTavRegKeyReadWrite | nAccess)) {
    key.DeleteValue(pszValueName, sErr);
  }
  nResult = 0;
}

bool GfDeleteRegValue(const char16_t*, const char16_t*, const char16_t*, TAV::CStringT<char>& sErr,
                      uint32_t) {
  sErr = "Not implemented";
  return false;
}

bool GfDoesRegValueExist(const char16_t*, const char16_t*, const char16_t*, uint32_t) {
  return false;
}

bool GfDoesRegKeyExist(const char16_t*, const char16_t*, uint32_t) { return false; }

bool TavMakeWritableToAll(const char16_t*, const char16_t*, TAV::CStringT<char>&) { return true; }

bool GfGetGlimforaKey(CSafeRegKey& key, TAV::CStringT<char>& sErr) {
  if (key.Create(u"HKEY_CURRENT_USER", kGlimforaKey, sErr, kTavRegKeyReadWrite)) return true;
  sErr.Insert(0, kGlimforaPrefix);
  return false;
}

bool GfOpenGlimforaKey(CSafeRegKey& key, TAV::CStringT<char>& sErr) {
  if (key.Open(u"HKEY_CURRENT_USER", kGlimforaKey, sErr, kTavRegKeyRead)) return true;
  sErr.Insert(0, kGlimforaPrefix);
  return false;
}
