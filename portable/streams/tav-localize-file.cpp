// tav-localize-file.cpp: language files (FORMAT.md): the line reader and
// parser that every reader shares, the client's reading of a language over
// the string table with its consistency reports, and the small text tools
// of translators (parameter masks, escaping, special sequences).
#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize-internal.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"

using CStrA = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace tav_localize_internal {

// The null test covers a reader whose `Open` failed or was never called: `fclose` must not be
// given a null pointer.
CGfsLineReader::~CGfsLineReader() {
  if (m_f != nullptr) fclose(m_f);
}

bool CGfsLineReader::Open(const CStrA& sPath, TavTermErr& err, CStrA& sErr) {
  // The "e" in the mode sets close-on-exec, so a program started by this process does not inherit
  // the open file.
  m_f = fopen(sPath.GetRawString(), "re");
  if (m_f != nullptr) return true;
  sErr = GetSysErr(static_cast<unsigned>(errno), err);
  return false;
}

// `bAny` tells an empty line from the end of the file: a lone line feed or carriage return sets
// it, so the caller gets an empty line and goes on counting.
bool CGfsLineReader::ReadLine(CStrA& sLine, bool& bEof, TavTermErr& err, CStrA& sErr) {
  sLine.Empty();
  bEof = false;
  bool bAny = false;
  // `c` stays an `int` so that a byte FF in the file is not mistaken for `EOF`.
  for (int c = getc(m_f); c != EOF; c = getc(m_f)) {
    bAny = true;
    if (c == '\n') return true;
    if (c == '\r') continue;
    // The room is kept in the reader, so growth caused by one long line serves the later ones too.
    // Starting from 16384 it doubles up to 524288; the next step, 1048576, is not below 999999, so
    // further bytes are read and discarded until the line feed, and the next line still starts in
    // the right place.
    if (sLine.GetLength() >= m_nRoom) {
      if (m_nRoom * 2 >= 999999) continue;  // beyond the last room: dropped
      m_nRoom *= 2;
    }
    sLine += static_cast<char>(c);
  }
  // `getc` returns `EOF` for a failed read as well as for the end of the file; only `ferror` tells
  // them apart.
  if (ferror(m_f)) {
    sErr = GetSysErr(static_cast<unsigned>(errno), err);
    return false;
  }
  bEof = !bAny;
  return true;
}

void RemoveByteOrderMark(CStrA& sLine) {
  if (StrLeftEq(sLine, "\xEF\xBB\xBF")) sLine = sLine.Mid(3);
}

CStrA CleanGfsText(const CStrA& sRaw) {
  CStrA s = sRaw;
  TavUnescapeCppStyle(s);
  TavRemoveWindowsAcceleratorChars(s);
  return s;
}

}  // namespace tav_localize_internal

using namespace tav_localize_internal;

namespace {

// Returns false in every case, so the parser can set the message and leave in one statement. A
// message reads like `de.gfs(12): error: ...` and ends with a line feed.
bool ParseFail(CStrA& sErr, const CStrA& sPath, int nLine, const CStrA& sWhat) {
  sErr.Format("%s(%d): error: ", sPath.GetRawString(), nLine);
  sErr += sWhat;
  sErr += "\n";
  return false;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Names a language file may carry that the client never takes.
const char* const g_IgnoredIdTable[] = {"INSTALLER_"};

// Compares prefixes without regard to case, so `installer_Title` is ignored as well.
bool IsIgnoredId(const CStrA& sId) {
  for (const char* pszPrefix : g_IgnoredIdTable)
    if (StrLeftEqNoCase(sId, CStrA(pszPrefix))) return true;
  return false;
}

// Step 10 of the reader: a known id name takes the cleaned text when it is
// UTF-8; any other name is logged.
void TakeText(const CStrA& sPath, int nLine, const CStrA& sId, const CStrA& sRaw) {
  int nId = 0;
  auto* pPair =
      IdOfName(sId, nId) ? CLocalizedString::GetAllLocalizedStrings()->Lookup(nId) : nullptr;
  if (pPair == nullptr) {
    g_lf.WriteDateLogFmtA("String identifier '%s' not found: file '%s' at line %d\n",
                          sId.GetRawString(), sPath.GetRawString(), nLine);
    return;
  }
  // The text is cleaned before it is tested, so the UTF-8 check sees the bytes that would be
  // stored, including those that undone escapes produce.
  CStrA sText = CleanGfsText(sRaw);
  CStrW sTest;
  CStrA sWhy;
  // The conversion serves only as a test: `sTest` is dropped and the UTF-8 form is stored. On
  // failure the entry keeps the text it had.
  if (!GfUtf8ToUnicode(sText, sTest, sWhy)) {
    g_lf.WriteDateLogFmtA("Invalid chars in file '%s' at line %d: '%s' %s\n", sPath.GetRawString(),
                          nLine, sId.GetRawString(), GfPrintableA(sText).GetRawString());
    return;
  }
  // Text and flag change together because `LogReports` compares `sCurrent` only where `bLoaded` is
  // set. When a file repeats an id, the last valid text wins.
  pPair->m_value.sCurrent = sText;
  pPair->m_value.bLoaded = true;
}

// One parsed entry line of the client reader (steps 7 to 11).
void TakeLine(const CStrA& sPath, int nLine, const CStrA& sId, bool bHasText, const CStrA& sText) {
  if (IsIgnoredId(sId)) return;
  // This test precedes the one for special names, so a `GFI_VERSION` line without a quoted text is
  // logged too.
  if (!bHasText) {
    g_lf.WriteDateLogFmtA("Missing translated text in file '%s' at line %d: '%s' %s\n",
                          sPath.GetRawString(), nLine, sId.GetRawString(),
                          GfPrintableA(sText).GetRawString());
    return;
  }
  if (sId == "GFS_CODEPAGE" || sId == "GFI_VERSION") return;
  if (sId == "GFI_INDEX") {
    g_lf.WriteDateLogFmtA("Ignoring GFI_INDEX found in file '%s' at line %d\n",
                          sPath.GetRawString(), nLine);
    return;
  }
  TakeText(sPath, nLine, sId, sText);
}

// The consistency reports of a file just read.
void LogReports(const CStrA& sPath) {
  // Each table entry falls into one of three cases: not loaded, loaded but equal to the default,
  // or loaded and different. The first two are gathered into lists and logged once each at the
  // end; parameter mismatches of the third are logged one by one.
  CStrA sSame, sUntranslated;
  CLocalizationStringMap& table = *CLocalizedString::GetAllLocalizedStrings();
  for (__POSITION* pos = table.GetStartPosition(); pos != nullptr;) {
    const CLocalizationStringData& d = table.GetNext(pos)->m_value;
    CStrA sLine;
    sLine.Format("%s\t\t\t\"%s\"\n", d.sIdName.GetRawString(),
                 CLocalizedString::GetEscaped(d.sDefault).GetRawString());
    if (!d.bLoaded) {
      sUntranslated += sLine;
    } else if (d.sCurrent == d.sDefault) {
      // These three may equal their English text without being reported.
      if (d.sIdName != "GFS_CODEPAGE" && d.sIdName != "Btn_Ok" && d.sIdName != "Cmd_FAQ")
        sSame += sLine;
    } else {
      const int nMask = CLocalizedString::GetParametersMask(d.sDefault);
      // A negative mask means a percent sign followed by a letter, which cannot be compared by
      // number, so such a default is reported whatever the translation holds. Otherwise the sets
      // must match: "%1 of %2" gives 3, a translation with only "%1" gives 1 and is reported.
      if (nMask < 0 || nMask != CLocalizedString::GetParametersMask(d.sCurrent))
        g_lf.WriteDateLogFmtA(
            "Parameters of the strings with ID '%s' do not match in file '%s':\n\t  original is "
            "'%s'\n\ttranslated is '%s'\n",
            d.sIdName.GetRawString(), sPath.GetRawString(), d.sDefault.GetRawString(),
            d.sCurrent.GetRawString());
    }
  }
  if (!sSame.IsEmpty())
    g_lf.WriteDateLogFmtA("These strings in file '%s' are the same as their English originals:\n%s",
                          sPath.GetRawString(), sSame.GetRawString());
  if (!sUntranslated.IsEmpty())
    g_lf.WriteDateLogFmtA("These strings are not translated in file '%s':\n%s",
                          sPath.GetRawString(), sUntranslated.GetRawString());
}

bool NamesEnglish(const CStrA& sName) {
  return sName.IsEmpty() || sName.CompareNoCase("en-english") == 0 ||
         sName.CompareNoCase("default") == 0;
}

void AddSeq(TAV::CTavList<CGfsServiceSequence>& seqs, int nKind, int nFirst, int nLast) {
  CGfsServiceSequence s;
  s.nKind = nKind;
  s.nFirst = nFirst;
  s.nLast = nLast;
  seqs.AddTail(s);
}

// Sequences after a backslash (kind 3 or 6) and after a percent sign
// (2, 5, 4 or 8), decided by the character that follows.
template <typename T>
int KindAfterBackslash(T c) {
  return (c == '"' || c == '\'' || c == '\\' || c == 'n' || c == 'r' || c == 't') ? 3 : 6;
}

template <typename T>
int KindAfterPercent(T c) {
  if (c >= '0' && c <= '9') return 2;
  if (c == '@') return 5;
  return c == '%' ? 4 : 8;
}

// One pass with two flags that remember an introducing character until the next one decides its
// kind. For the characters `a%1\n` (backslash and n) it adds kind 2 at 1 to 2 and kind 3 at 3 to
// 4.
template <typename T>
void GetGfsServiceSequencesFromStringT(const TAV::CStringT<T>& s,
                                       TAV::CTavList<CGfsServiceSequence>& seqs) {
  seqs.RemoveAll();
  bool bBackslash = false, bPercent = false;
  for (int i = 0; i < s.GetLength(); ++i) {
    const T c = s[i];
    if (bBackslash) {
      const int nKind = KindAfterBackslash(c);
      // An unknown escape marks the backslash alone; a known one covers both characters.
      AddSeq(seqs, nKind, i - 1, nKind == 3 ? i : i - 1);
      bBackslash = false;
    } else if (c == '\\') {
      bBackslash = true;
    } else if (bPercent) {
      const int nKind = KindAfterPercent(c);
      AddSeq(seqs, nKind, i - 1, nKind == 8 ? i - 1 : i);
      bPercent = false;
    } else if (c == '%') {
      bPercent = true;
    } else if (c == '"') {
      AddSeq(seqs, 7, i, i);
    } else if (c == '&') {
      AddSeq(seqs, 1, i, i);
    }
  }
  // An introducer at the very end has no deciding character in the loop, so it is added here as
  // kind 6 or 8. An empty string sets neither flag, so `nEnd` of -1 is never used.
  const int nEnd = s.GetLength() - 1;
  if (bBackslash) AddSeq(seqs, 6, nEnd, nEnd);
  if (bPercent) AddSeq(seqs, 8, nEnd, nEnd);
}

}  // namespace

// Returns true for skipped lines and for lines without a quoted text, so callers must look at
// `bSkip` and `bHasText` before using the results. `sLine` itself is trimmed in place.
bool TavParseGfsLine(CStrA& sLine, const CStrA& sPath, int nLine, bool& bSkip,
                     bool& bEqualsBeforeId, CStrA& sId, bool& bHasText, CStrA& sText, CStrA& sErr) {
  bSkip = bEqualsBeforeId = bHasText = false;
  sId.Empty();
  sText.Empty();
  sLine.TrimRight('\r');
  // Trailing white space is no part of the line, even where it is a control
  // byte (a form feed, a vertical tab): trimmed before the bytes are tested.
  sLine.TrimRight();
  if (sLine.IsEmpty() || sLine[0] == '*' || sLine[0] == '#') return (bSkip = true);
  for (int i = 0; i < sLine.GetLength(); ++i) {
    // Unsigned, so that UTF-8 bytes from 80 up do not compare as negative and fail the control
    // test. The reported column counts bytes from 0.
    const unsigned char c = static_cast<unsigned char>(sLine[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return ParseFail(sErr, sPath, nLine,
                       CStrA().Format("invalid char code %02X at column %d", c, i));
  }
  // The search starts at 1 so that a leading `=` counts as a mark on the id, not as the separator:
  // `=ID "x"` gives separator 4, id `ID` and `bEqualsBeforeId`. With no separator `nSep` stays 0,
  // the id comes out empty and the line is refused below.
  int nSep = 0;
  for (int i = 1; i < sLine.GetLength() && nSep == 0; ++i)
    if (sLine[i] == '"' || sLine[i] == '=') nSep = i;
  sId = sLine.Left(nSep);
  sId.Trim();
  if (!sId.IsEmpty() && sId[0] == '=') {
    sId = sId.Mid(1);
    bEqualsBeforeId = true;
  }
  if (sId.IsEmpty())
    return ParseFail(sErr, sPath, nLine, "wrong format - string identifier expected");
  CStrA sPart = sLine.Mid(nSep);
  sPart.Trim();
  if (sPart.IsEmpty()) return true;
  if (sPart[0] == '=') {
    sText = sPart;
    // The mark cannot clash with file content, since control bytes were refused above. `bHasText`
    // stays false here even when a quoted text follows the equals sign.
    sText.SetAt(0, '\x01');
    return true;
  }
  if (sPart[0] != '"' || sPart[sPart.GetLength() - 1] != '"')
    return ParseFail(sErr, sPath, nLine, "wrong format - bad string: " + GfPrintableA(sPart));
  // A lone quote is both first and last character and so passes the test above; it has to be
  // caught before the two quotes are cut off. `ID ""` has length 2 and yields an empty text with
  // `bHasText` true.
  if (sPart.GetLength() == 1)
    return ParseFail(
        sErr, sPath, nLine,
        "unmatched double quote (missing leading \"?) in line '" + GfPrintableA(sLine) + "'");
  sText = sPart.Mid(1, sPart.GetLength() - 2);
  bHasText = true;
  return true;
}

bool CLocalizedString::LoadLocalizedStrings(const CStrA& sLanguage, const CStrA& sFolder,
                                            bool bValidate, TavTermErr& err, CStrA& sErr) {
  CStrA sPath = sLanguage;
  // "de-german" in folder "/x" becomes "/x/de-german.gfs"; a name with a dot keeps its own
  // extension. English names go on unchanged, and the overload below recognizes them without
  // opening a file.
  if (!NamesEnglish(sLanguage)) {
    sPath = sFolder + "/" + sLanguage;
    if (sLanguage.ReverseFind('.') < 0) sPath += ".gfs";
  }
  return LoadLocalizedStrings(sPath, bValidate, err, sErr);
}

bool CLocalizedString::LoadLocalizedStrings(const CStrA& sPath, bool bValidate, TavTermErr& err,
                                            CStrA& sErr) {
  // Runs before the name is examined: for English it is the whole work, otherwise the file is read
  // on top of it.
  SetDefaultLanguage();
  // Reduces the path to its bare file name, so "/x/default.gfs" also counts as English and is not
  // read.
  CStrA sName = sPath.Mid(sPath.ReverseFind('/') + 1);
  if (sName.ReverseFind('.') >= 0) sName = sName.Left(sName.ReverseFind('.'));
  if (sPath.IsEmpty() || NamesEnglish(sName)) return true;
  return AddLocalizedStringsFromFile(sPath, bValidate, err, sErr);
}

// The reports run only after the whole file was read. If reading stops at a bad line, entries
// taken before it stay in the table.
bool CLocalizedString::AddLocalizedStringsFromFile(const CStrA& sPath, bool bValidate,
                                                   TavTermErr& err, CStrA& sErr) {
  int nCodePage = 0;
  if (!DoAddLocalizedStringsFromFile(sPath, bValidate, nCodePage, err, sErr)) return false;
  if (bValidate) LogReports(sPath);
  return true;
}

namespace tav_localize_internal {

bool ReadGfsEntries(const CStrA& sPath, int nRoom,
                    const std::function<bool(const CGfsEntry&, TavTermErr&, CStrA&)>& onEntry,
                    TavTermErr& err, CStrA& sErr) {
  CGfsLineReader reader(nRoom);
  CStrA sWhy;
  if (!reader.Open(sPath, err, sWhy)) {
    sErr = "Can not open file '" + sPath + "': " + sWhy;
    return false;
  }
  // Skipped lines are counted too, so the number matches the line in the file.
  for (int nLine = 1;; ++nLine) {
    CStrA sLine;
    CGfsEntry entry{nLine, CStrA(), false, CStrA()};
    bool bEof = false, bSkip = false, bEquals = false;
    if (!reader.ReadLine(sLine, bEof, err, sWhy)) {
      sErr = "Can not read file '" + sPath + "': " + sWhy;
      return false;
    }
    if (bEof) return true;
    RemoveByteOrderMark(sLine);
    if (!TavParseGfsLine(sLine, sPath, nLine, bSkip, bEquals, entry.sId, entry.bHasText,
                         entry.sText, sWhy)) {
      // The parser gives a message but no error kind, so the kind is set here; `Open` and
      // `ReadLine` receive `err` themselves.
      err = TavTErr_Failure;
      sErr = "Can not parse localization file '" + sPath + "': " + sWhy;
      return false;
    }
    // An error from `onEntry` is passed on as it is, without the path prefix of the other
    // failures.
    if (!bSkip && !onEntry(entry, err, sErr)) return false;
  }
}

}  // namespace tav_localize_internal

bool CLocalizedString::DoAddLocalizedStringsFromFile(const CStrA& sPath, bool, int& nCodePage,
                                                     TavTermErr& err, CStrA& sErr) {
  nCodePage = 0;
  return ReadGfsEntries(
      sPath, 16384,
      [&](const CGfsEntry& e, TavTermErr&, CStrA&) {
        TakeLine(sPath, e.nLine, e.sId, e.bHasText, e.sText);
        // Returning true throughout means that an unknown id or bad text is logged and the read
        // goes on; only open, read and parse failures end it.
        return true;
      },
      err, sErr);
}

// Bit n-1 stands for parameter %n: "%1 of %3" gives 1 + 4 = 5, and order and repetition do not
// matter. A percent sign before a letter gives -1 at once; one at the end of the text is ignored.
int CLocalizedString::GetParametersMask(const CStrA& sText) {
  int nMask = 0;
  for (int p = sText.Find('%'); p >= 0 && p + 1 < sText.GetLength();) {
    const char c = sText[p + 1];
    if (c >= '1' && c <= '9') {
      nMask |= 1 << (c - '1');
      p = sText.Find('%', p + 1);
    } else if (IsAsciiLetter(c)) {
      return -1;
    } else {
      // Steps over both characters, so the second sign of "%%1" does not start a parameter.
      p = sText.Find('%', p + 2);
    }
  }
  return nMask;
}

CStrA CLocalizedString::GetEscaped(const CStrA& sText) {
  CStrA s = sText;
  // Backslashes go first: done later, this would double the ones the other replacements insert.
  s.Replace("\\", "\\\\");
  s.Replace("\"", "\\\"");
  s.Replace("\r", "\\r");
  s.Replace("\n", "\\n");
  s.Replace("\t", "\\t");
  return s;
}

// Positions count bytes here and UTF-16 units in the other overload, so they differ after
// non-ASCII characters: in "é%1" the percent sign is at 2 here and at 1 there. Earlier contents of
// `seqs` are dropped.
void GetGfsServiceSequencesFromString(const CStrA& sText,
                                      TAV::CTavList<CGfsServiceSequence>& seqs) {
  GetGfsServiceSequencesFromStringT(sText, seqs);
}

void GetGfsServiceSequencesFromString(const CStrW& sText,
                                      TAV::CTavList<CGfsServiceSequence>& seqs) {
  GetGfsServiceSequencesFromStringT(sText, seqs);
}
