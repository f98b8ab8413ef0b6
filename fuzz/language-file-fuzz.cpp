// language-file-fuzz.cpp: fuzzes the readers of language files (".gfs")
// with the input as a file: the program's string table
// (`CLocalizedString::AddLocalizedStringsFromFile`, with its consistency
// reports), the language information (`ReadLanguageInfo`), the server's
// per-language tables (`TavServer_AddLocalizedStringsFromFile`, as the
// English file and as a translation over it), the line parser
// (`TavParseGfsLine`) and the special sequences of every text read.
//
// The compiled-in table is that of the format page's example. Checks
// (violations trap): a parse failure is kind 6; after any read every text
// in the table is valid UTF-8 (texts that are not are passed over) and
// every text can be looked up and formatted with arguments; a line the
// parser takes has a non-empty id, trimmed before any "=" is dropped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "portable/streams/tav-localize.h"
#include "portable/streams/tav-server-localize.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

std::string g_sPath;

const char* const kTexts[] = {"",        "520",
                              "Dlg_Yes", "&Yes",
                              "Str_ClosingIn", "Closing in %1 seconds",
                              "Msg_SaysHello", "He says hello",
                              "Str_Later", "Later"};

void SetUpOnce() {
  char achTemplate[] = "/tmp/language-file-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sPath = std::string(achTemplate) + "/de-deutsch.gfs";
  static const std::string sFolder = achTemplate;
  std::atexit([] {
    unlink(g_sPath.c_str());
    rmdir(sFolder.c_str());
  });
}

// A well-formed UTF-8 sequence (no overlong forms, no surrogates).
bool IsUtf8(const CStr& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.GetRawString());
  const int n = s.GetLength();
  for (int i = 0; i < n;) {
    const unsigned char c = p[i];
    int nMore = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      nMore = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      nMore = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      nMore = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int k = 1; k <= nMore; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((nMore == 1 && cp < 0x80) || (nMore == 2 && cp < 0x800) || (nMore == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += nMore + 1;
  }
  return true;
}

void CheckTable() {
  CLocalizationStringMap* pMap = CLocalizedString::GetAllLocalizedStrings();
  Check(pMap != nullptr);
  for (__POSITION* pos = pMap->GetStartPosition(); pos != nullptr;) {
    auto* pPair = pMap->GetNext(pos);
    const CLocalizationStringData& data = pPair->m_value;
    if (data.bLoaded) Check(IsUtf8(data.sCurrent));
    const unsigned nId = static_cast<unsigned>(pPair->m_key);
    CLocalizedStringA plain(nId);
    CLocalizedStringA formatted(nId, "5", "%1", "x");
    (void)CLocalizedString::GetParametersMask(data.sCurrent);
    TAV::CTavList<CGfsServiceSequence> seqs;
    GetGfsServiceSequencesFromString(data.sCurrent, seqs);
  }
}

void ParseLines(const std::string& sText) {
  size_t iStart = 0;
  for (int nLine = 1; iStart <= sText.size() && nLine < 4096; ++nLine) {
    size_t iEnd = sText.find('\n', iStart);
    if (iEnd == std::string::npos) iEnd = sText.size();
    CStr sLine(sText.data() + iStart, static_cast<int>(iEnd - iStart));
    bool bSkip = false, bEquals = false, bHasText = false;
    CStr sId, sValue, sErr;
    if (TavParseGfsLine(sLine, "f.gfs", nLine, bSkip, bEquals, sId, bHasText, sValue, sErr) &&
        !bSkip) {
      // The id is what stands before the separator, trimmed, then without
      // a leading "=" (which may leave a blank first).
      Check(!sId.IsEmpty());
      const char chFirst = sId[0], chLast = sId[sId.GetLength() - 1];
      Check(chLast != ' ' && chLast != '\t');
      Check(bEquals || (chFirst != ' ' && chFirst != '\t'));
      TAV::CTavList<CGfsServiceSequence> seqs;
      GetGfsServiceSequencesFromString(sValue, seqs);
    }
    iStart = iEnd + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize > 1 << 16) return 0;
  const std::string sText(reinterpret_cast<const char*>(pData), nSize);
  {
    std::ofstream out(g_sPath, std::ios::binary | std::ios::trunc);
    out << sText;
  }
  const CStr sPath(g_sPath.c_str());
  TavTermErr err;
  CStr sErr;

  CLocalizedString::InitLocalization(kTexts, 10);
  if (!CLocalizedString::AddLocalizedStringsFromFile(sPath, true, err, sErr))
    Check(err == TavTErr_Failure);
  CheckTable();
  CLocalizedString::SetDefaultLanguage();
  CheckTable();

  CStr sNative, sEnglish;
  CLocalizedString::ReadLanguageInfo(sPath, sNative, sEnglish, sErr);

  if (!TavServer_AddLocalizedStringsFromFile(sPath, "", true, err, sErr))
    Check(err == TavTErr_Failure);
  if (!TavServer_AddLocalizedStringsFromFile(sPath, "de", false, err, sErr))
    Check(err == TavTErr_Failure);
  (void)TavLocalStr("de", "Dlg_Yes");

  ParseLines(sText);
  return 0;
}
