// tav-localize.cpp: the string table, its filling from compiled-in tables,
// its lookups, the string objects with their arguments and the enumerator
// over a compiled-in table. The language files are tav-localize-file.cpp,
// the language names and substitutions tav-localize-lang.cpp.
#include "portable/streams/tav-localize.h"

#include <cstdlib>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize-internal.h"

using CStrA = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

using CNameToIdMap = TAV::CTavMap<CStrA, int, TAV::CStringElementTraits<CStrA>>;

// The table and its index live until the process ends: threads that still
// run while static destructors do may go on reading them.
CLocalizationStringMap& Strings() {
  // Built on the first call, so code running during static initialisation can use the table
  // whatever the order of the source files.
  static auto* p = new CLocalizationStringMap();
  return *p;
}

// Leads from id name to string id. SetEntry writes it together with Strings(), and lookups by name
// pass through both, so the two must change together.
CNameToIdMap& IdToIndex() {
  static auto* p = new CNameToIdMap();
  return *p;
}

// Private to this file and set only to 1252 here, which is why IsRTLLanguage answers false.
int g_nCodePage = 1252;

// The argument rules of the header, for either string width.
template <typename T>
void FillArgs(TAV::CStringT<T>& s, const TAV::CStringT<T>* pArgs, int nArgs) {
  // Spelled out character by character because a string literal has one fixed width, while T may
  // be char or char16_t.
  const T szPct1[] = {'%', '1', 0}, szPctPct[] = {'%', '%', 0}, szPct[] = {'%', 0}, szNone[] = {0};
  // Here "%1" is removed before "%%" is reduced, so "%%1" leaves "%"; in the other order it would
  // leave nothing. "%2" and higher stay in the text.
  if (nArgs == 0) {
    s.Replace(szPct1, szNone);
    s.Replace(szPctPct, szPct);
    return;
  }
  s.Replace(szPctPct, szPct);
  // '1' + i makes a single digit, so this holds for at most nine arguments; the constructors allow
  // seven. As each step edits the whole text, "%1 of %2" with "%2" and "9" becomes "9 of 9".
  for (int i = 0; i < nArgs; ++i) {
    const T szArg[] = {'%', static_cast<T>('1' + i), 0};
    s.Replace(szArg, pArgs[i].GetRawString());
  }
}

// Replaces the whole entry, so a translation held under this id is dropped and bLoaded is false
// again. The marks must be stripped before sDefault is copied to sCurrent. Only the pointer to the
// compiled text is kept, so that text must outlive the table.
void SetEntry(int nId, const char* pszName, const char* pszText) {
  CLocalizationStringData d;
  d.sIdName = pszName;
  d.sDefault = pszText;
  TavRemoveWindowsAcceleratorChars(d.sDefault);
  d.sCurrent = d.sDefault;
  d.pszCompiled = pszText;
  Strings().SetAt(nId, d);
  IdToIndex().SetAt(d.sIdName, nId);
}

bool IsServiceEntry(const char* pszName) { return pszName == nullptr || *pszName == 0; }

// A null text counts as empty: a real entry then shows nothing, and a service entry sets the
// running id to 0, as atoi gives for "".
const char* TextOf(const char* psz) { return psz != nullptr ? psz : ""; }

// One table's walk. `bMerge`: names already known keep their string id.
void FillFrom(const char* const* ppTable, int nCount, bool bMerge) {
  int nId = 0;
  // Only whole pairs are read: with 15 pointers the last pair starts at 12, and the null at 14 is
  // not touched.
  for (int i = 0; i + 1 < nCount; i += 2) {
    const char* pszName = ppTable[i];
    const char* pszText = TextOf(ppTable[i + 1]);
    if (IsServiceEntry(pszName)) {
      nId = atoi(pszText);
      if (nId < 0) {
        TAV_ASSERT_EX(false, 0, bMerge ? "nNewStringID >= 0" : "nIDS>=0", 1);
        return;
      }
      continue;
    }
    int nKnown = 0;
    // When merging, "GFS_LANGUAGE" already has 8301 from the first table, so the second table's
    // "English" goes there and not to 1. The running id advances all the same, which keeps
    // "Str_Yes" at 2.
    SetEntry(bMerge && IdToIndex().Lookup(CStrA(pszName), nKnown) ? nKnown : nId, pszName, pszText);
    ++nId;
  }
}

}  // namespace

namespace tav_localize_internal {

bool IdOfName(const CStrA& sName, int& nId) { return IdToIndex().Lookup(sName, nId); }

}  // namespace tav_localize_internal

// Turns "&Save && E&xit" into "Save & Exit". Walking bytes is fine for UTF-8, as "&" never occurs
// inside a multi-byte character.
void TavRemoveWindowsAcceleratorChars(CStrA& s) {
  if (s.Find('&') < 0) return;
  CStrA r;
  bool bRemoved = false;
  for (int i = 0; i < s.GetLength(); ++i) {
    if (s[i] != '&') {
      r += s[i];
      continue;
    }
    // A final "&" has nothing to mark: "A&" stays as it is, but "&A&" becomes "A".
    if (i + 1 == s.GetLength()) {
      if (!bRemoved) r += '&';
      break;
    }
    bRemoved = true;
    // Steps over the kept character as well, so the second "&" of a pair is not taken for a new
    // mark.
    r += s[++i];
  }
  s = r;
}

void CLocalizedString::InitLocalization(const char* const* ppTable, int nCount) {
  FillFrom(ppTable, nCount, false);
}

void CLocalizedString::InitLocalizationFromMultipleTables(
    const TAV::CTavArray<StrStaticTable>& tables) {
  // Nothing is cleared first, so names from earlier fills count as known too, and the order of the
  // tables decides which id a shared name keeps.
  for (size_t i = 0; i < tables.GetCount(); ++i)
    FillFrom(tables[i].ppStrings, tables[i].nCount, true);
}

void CLocalizedString::SetDefaultLanguage() {
  TAV_ASSERT_EX(!Strings().IsEmpty(), 0, "!g_mStrings.IsEmpty()", 1);
  g_nCodePage = 1252;
  // Copying sDefault back undoes translations and word substitutions alike. Only values change, no
  // keys, so the walk's position stays good.
  for (__POSITION* pos = Strings().GetStartPosition(); pos != nullptr;) {
    CLocalizationStringData& d = Strings().GetNext(pos)->m_value;
    d.sCurrent = d.sDefault;
    d.bLoaded = false;
  }
}

CStrA CLocalizedString::LookupStringA(int nId) {
  const auto* pPair = Strings().Lookup(nId);
  if (pPair == nullptr) {
    TAV_ASSERT_EX(false, nId, "CLocalizedString::LookupString: string not loaded", 1);
    return CStrA();
  }
  return pPair->m_value.sCurrent;
}

// The table holds UTF-8; the UTF-16 text is made anew on each call.
CStrW CLocalizedString::LookupString(int nId) { return GfUtf8ToUnicode(LookupStringA(nId)); }

CStrA CLocalizedString::LookupStringA(const CStrA& sName) {
  int nId = 0;
  if (!IdToIndex().Lookup(sName, nId)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return CStrA();
  }
  return LookupStringA(nId);
}

CStrW CLocalizedString::LookupString(const CStrA& sName) {
  return GfUtf8ToUnicode(LookupStringA(sName));
}

// An id above the int range turns negative here, and FillFrom assigns no negative ids.
bool CLocalizedString::IsLoadedString(unsigned nId) {
  return Strings().Lookup(static_cast<int>(nId)) != nullptr;
}

// The quiet way to ask by name: a miss raises no assertion and leaves sText as it was.
bool CLocalizedString::StringIdToLocalized(const CStrA& sName, CStrA& sText) {
  int nId = 0;
  if (!IdToIndex().Lookup(sName, nId)) return false;
  const auto* pPair = Strings().Lookup(nId);
  if (pPair == nullptr) return false;
  sText = pPair->m_value.sCurrent;
  return true;
}

bool CLocalizedString::LocalizedToStringId(int nFrom, int nTo, const CStrA& sPrefix,
                                           const CStrA& sText, CStrA& sName) {
  // Compares current texts, so after a language load the translation is what matches. When several
  // entries share a text, the lowest id wins.
  for (int nId = nFrom; nId < nTo; ++nId) {
    const auto* pPair = Strings().Lookup(nId);
    if (pPair == nullptr || pPair->m_value.sCurrent != sText) continue;
    if (!sPrefix.IsEmpty() && !StrLeftEq(pPair->m_value.sIdName, sPrefix)) continue;
    sName = pPair->m_value.sIdName;
    return true;
  }
  return false;
}

// The map is not emptied first. Gaps are reported and passed over: 2 to 9 over the product's table
// reports 4, 5 and 7.
void CLocalizedString::GetLocalizedStrings(int nFrom, int nTo, CLocalizedTextMap& texts) {
  for (int nId = nFrom; nId < nTo; ++nId) {
    const auto* pPair = Strings().Lookup(nId);
    if (pPair == nullptr) {
      TAV_ASSERT_EX(false, nId, "FALSE", 0);
      continue;
    }
    texts.SetAt(pPair->m_value.sIdName, pPair->m_value.sCurrent);
  }
}

// The caller gets the live table; adding, removing or renaming entries through it does not update
// the name index.
CLocalizationStringMap* CLocalizedString::GetAllLocalizedStrings() { return &Strings(); }

int CLocalizedString::GetCodePage() { return g_nCodePage; }

bool CLocalizedString::IsRTLLanguage() { return g_nCodePage == 1255 || g_nCodePage == 1256; }

bool QzTranslateIDToString(unsigned int nId, CStrW& sText) {
  sText.Empty();
  // Asked first because LookupString would raise an assertion for an unknown id.
  if (!CLocalizedString::IsLoadedString(nId)) return false;
  sText = CLocalizedString::LookupString(static_cast<int>(nId));
  return !sText.IsEmpty();
}

// --- String objects

void CLocalizedString::FillArguments(const CStrW* pArgs, int nArgs) {
  FillArgs<char16_t>(*this, pArgs, nArgs);
}

CLocalizedString::CLocalizedString(unsigned nId) : CStrW(LookupString(static_cast<int>(nId))) {
  FillArguments(nullptr, 0);
}
// The argument's text is taken as stored: a "%%" in it stays doubled, since FillArgs reduces the
// main text before inserting arguments.
CLocalizedString::CLocalizedString(unsigned nId, unsigned nArg1)
    : CLocalizedString(nId, LookupString(static_cast<int>(nArg1))) {}
CLocalizedString::CLocalizedString(unsigned nId, unsigned nArg1, unsigned nArg2)
    : CLocalizedString(nId, LookupString(static_cast<int>(nArg1)),
                       LookupString(static_cast<int>(nArg2))) {}
CLocalizedString::CLocalizedString(unsigned nId, unsigned nArg1, unsigned nArg2, unsigned nArg3)
    : CLocalizedString(nId, LookupString(static_cast<int>(nArg1)),
                       LookupString(static_cast<int>(nArg2)),
                       LookupString(static_cast<int>(nArg3))) {}

void CLocalizedStringA::FillArguments(const CStrA* pArgs, int nArgs) {
  FillArgs<char>(*this, pArgs, nArgs);
}

CLocalizedStringA::CLocalizedStringA(unsigned nId)
    : CStrA(CLocalizedString::LookupStringA(static_cast<int>(nId))) {
  FillArguments(nullptr, 0);
}
CLocalizedStringA::CLocalizedStringA(unsigned nId, unsigned nArg1)
    : CLocalizedStringA(nId, CLocalizedString::LookupStringA(static_cast<int>(nArg1))) {}
CLocalizedStringA::CLocalizedStringA(unsigned nId, unsigned nArg1, unsigned nArg2)
    : CLocalizedStringA(nId, CLocalizedString::LookupStringA(static_cast<int>(nArg1)),
                        CLocalizedString::LookupStringA(static_cast<int>(nArg2))) {}
CLocalizedStringA::CLocalizedStringA(unsigned nId, unsigned nArg1, unsigned nArg2, unsigned nArg3)
    : CLocalizedStringA(nId, CLocalizedString::LookupStringA(static_cast<int>(nArg1)),
                        CLocalizedString::LookupStringA(static_cast<int>(nArg2)),
                        CLocalizedString::LookupStringA(static_cast<int>(nArg3))) {}

// --- The enumerator

TavDefaultStringsEnumerator::TavDefaultStringsEnumerator(const char* const* ppTable, int nCount)
    : m_ppTable(ppTable), m_nCount(nCount) {
  Reset();
}

void TavDefaultStringsEnumerator::Reset() {
  m_pos = 0;
  m_table_index = -1;
  SkipServiceEntries();
}

// Loops because service entries may follow one another; the last one sets the id. The bound keeps
// the closing null from being taken for a service entry.
void TavDefaultStringsEnumerator::SkipServiceEntries() {
  TAV_ASSERT_EX(m_pos >= 0, m_pos, "m_pos >= 0", 1);
  while (m_pos >= 0 && m_pos < m_nCount - 1 && IsServiceEntry(m_ppTable[m_pos])) {
    m_table_index = atoi(TextOf(m_ppTable[m_pos + 1]));
    if (m_table_index < 0) {
      TAV_ASSERT_EX(false, m_table_index, "m_table_index>=0", 1);
      // Puts the cursor past the end, so IsValid and Next answer false until Reset.
      m_pos = m_nCount;
      return;
    }
    m_pos += 2;
  }
}

bool TavDefaultStringsEnumerator::IsValid() const {
  return m_pos >= 0 && m_pos < m_nCount - 1 && m_pos % 2 == 0;
}

TavDefaultStringsEnumerator::StrData TavDefaultStringsEnumerator::Cur() const {
  TAV_ASSERT_EX(IsValid(), m_pos, "IsValid()", 1);
  StrData d;
  if (!IsValid()) return d;
  d.nId = m_table_index;
  d.sIdName = m_ppTable[m_pos];
  return d;
}

// The id is raised before service entries are skipped, so that one of them can override it: after
// "Str_No" (3) it becomes 4, then the entry "6" makes it 6 for "Str_TitleError".
bool TavDefaultStringsEnumerator::Next() {
  if (!IsValid()) return false;
  m_pos += 2;
  ++m_table_index;
  SkipServiceEntries();
  return IsValid();
}
