// tav-ui-html-url.cpp: reading markup URLs and colour-scheme media texts.
#include "ui/markup/tav-ui-html-url.h"

#include <atomic>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-data-uri.h"
#include "portable/formats/tav-url.h"
#include "ui/markup/tav-gui-html-handler.h"

using TAV::CStringT;

namespace {

// Reports failure for the whole file: it replaces any error kind a helper already wrote with
// `TavTErr_Failure`, sets the complete message and returns false, so a caller can fail in one
// return statement.
bool Fail(const CStringT<char>& sText, TavTermErr& err, CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool StartsWith(const CStringT<char>& s, const char* pszPrefix) { return s.Find(pszPrefix) == 0; }

// Null means no hook is installed. It is atomic so that a thread asking for the scheme sees either
// the old or the new pointer, never a torn one.
std::atomic<CTavUIHtmlMedia::ColorSchemeHook> g_pfnColorScheme{nullptr};

}  // namespace

void CTavUIHtmlUrl::Init() {
  m_eType = enUrl_None;
  m_nResourceId = -1;
  m_sName.Empty();
  m_sData.Empty();
}

bool CTavUIHtmlUrl::Parse(const CStringT<char>& sText, TavTermErr& err, CStringT<char>& sErr) {
  // Resetting first keeps a reused object from showing fields of its previous URL. Each branch
  // below sets `m_eType` only once it has succeeded, so a failure leaves `enUrl_None`.
  Init();
  CStringT<char> sReason;
  // Tested before the general splitter, because the payload has to be decoded by its own reader.
  // The media type is read but not kept.
  if (StartsWith(sText, "data:")) {
    CStringT<char> sMediaType;
    CStringT<char> sData;
    if (!TavParseDataUrl(sText, sMediaType, nullptr, sData, err, sReason)) {
      return Fail(CStringT<char>("bad tav-html URL: ") + sReason, err, sErr);
    }
    m_sData = sData;
    m_eType = enUrl_Data;
    return true;
  }
  UrlParts parts;
  if (!TavParseUrl(sText, parts, err, sReason)) {
    return Fail(CStringT<char>("bad tav-html URL: ") + sReason, err, sErr);
  }
  if (parts.m_sScheme == "const") {
    if (!StartsWith(parts.m_sExtra, "?name=")) {
      return Fail(CStringT<char>("missing ?name= in const:// scheme URL"), err, sErr);
    }
    // 6 is the length of "?name=", so "?name=logo.svg" gives "logo.svg". Everything after the
    // prefix belongs to the name; nothing is split off at further separators.
    m_sName = parts.m_sExtra.Mid(6);
    m_eType = enUrl_Const;
    return true;
  }
  if (parts.m_sScheme == "file") {
    m_sName = parts.m_sPath;
    m_eType = enUrl_File;
    return true;
  }
  if (parts.m_sScheme == "resource") {
    // Without a leading "?id=" the URL is not an error: its server part is then taken as the
    // resource name.
    if (!StartsWith(parts.m_sExtra, "?id=")) {
      m_sName = parts.m_sServer;
      m_eType = enUrl_ResourceName;
      return true;
    }
    CStringT<char> sNumber = parts.m_sExtra.Mid(4);
    sNumber.Trim();
    // Parsed into a local, so `m_nResourceId` stays -1 when the number is bad. "?id=12" leaves
    // "12" after the four prefix characters.
    int nId = -1;
    if (!QzParseInt32(sNumber, CStringT<char>("resourceid"), nId, err, sReason)) {
      return Fail(CStringT<char>("bad resource-id in URL: ") + sReason, err, sErr);
    }
    m_nResourceId = nId;
    m_eType = enUrl_ResourceId;
    return true;
  }
  CStringT<char> sMessage;
  sMessage.Format("unsupported tav-html URL '%s'", static_cast<const char*>(sText));
  return Fail(sMessage, err, sErr);
}

bool CTavUIHtmlUrl::ParseCssUrl(const CStringT<char>& sText, TavTermErr& err,
                                CStringT<char>& sErr) {
  if (!StartsWith(sText, "url")) return Fail(CStringT<char>("expected url()"), err, sErr);
  CStringT<char> sRest = sText.Mid(3);
  sRest.Trim();
  if (!StartsWith(sRest, "(")) return Fail(CStringT<char>("expected ( after url"), err, sErr);
  sRest = sRest.Mid(1);
  sRest.Trim();
  if (sRest.IsEmpty() || sRest[sRest.GetLength() - 1] != ')') {
    return Fail(CStringT<char>("missing closing )"), err, sErr);
  }
  sRest = sRest.Left(sRest.GetLength() - 1);
  sRest.Trim();
  // Returns before `Parse` and so before its `Init`, which is why the earlier contents survive.
  if (sRest.IsEmpty()) return true;
  const char chQuote = sRest[0];
  if (chQuote == '\'' || chQuote == '"') {
    sRest = sRest.Mid(1);
    // A lone quote is empty after `Mid(1)`; testing that first keeps the index from becoming -1.
    if (sRest.IsEmpty() || sRest[sRest.GetLength() - 1] != chQuote) {
      return Fail(CStringT<char>(chQuote == '\'' ? "missing closing '" : "missing closing \""), err,
                  sErr);
    }
    sRest = sRest.Left(sRest.GetLength() - 1);
    sRest.Trim();
  }
  return Parse(sRest, err, sErr);
}

CTavUIHtmlMedia::EnPreferredColorScheme CTavUIHtmlMedia::GetPreferredColorScheme() {
  // Loaded once into a local, so the null test and the call use the same pointer even if the hook
  // is replaced in between.
  const ColorSchemeHook pfn = g_pfnColorScheme.load();
  return pfn != nullptr ? pfn() : enLight;
}

void CTavUIHtmlMedia::SetColorSchemeHook(ColorSchemeHook pfn) { g_pfnColorScheme.store(pfn); }

bool CTavGuiHtmlParserHandler::ParsePreferredColorScheme(
    const CStringT<char>& sMedia, CTavUIHtmlMedia::EnPreferredColorScheme& eScheme, TavTermErr& err,
    CStringT<char>& sErr) {
  static const char kFeature[] = "prefers-color-scheme:";
  const int iFeature = sMedia.Find(kFeature);
  if (iFeature < 0) return Fail(CStringT<char>("Unsupported media feature ") + sMedia, err, sErr);
  // Searching starts behind the feature name, so a "dark" earlier in the text does not count. For
  // "(prefers-color-scheme: dark)" the feature is at 1 and has 21 characters, so the search starts
  // at 22 and finds "dark" at 23. If both words follow, dark wins because it is tried first. On
  // failure `eScheme` is left untouched.
  const int iValue = iFeature + static_cast<int>(sizeof(kFeature) - 1);
  if (sMedia.Find("dark", iValue) >= 0) {
    eScheme = CTavUIHtmlMedia::enDark;
    return true;
  }
  if (sMedia.Find("light", iValue) >= 0) {
    eScheme = CTavUIHtmlMedia::enLight;
    return true;
  }
  return Fail(CStringT<char>("Unsupported preferred color scheme ") + sMedia, err, sErr);
}
