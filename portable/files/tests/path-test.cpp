// path-test.cpp: tests of the path strings: file URLs, conversions and
// display forms, slashes and tails, joining and splitting, extensions, first
// folders, the relations between paths and the standard form of a path.
//
// Operations with a UTF-8 and a UTF-16 form run the same table through both,
// so the two cannot drift apart.
#include "portable/files/tav-path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace {

using StrA = TAV::CStringT<char>;
using StrW = TAV::CStringT<char16_t>;
using Exprs = std::vector<std::string>;
using zemo::test::CAssertCapture;

// The length is passed along so that a NUL inside a result would show up in the comparison instead
// of cutting it short.
std::string Text(const StrA& s) { return std::string(s.GetRawString(), s.GetLength()); }
// UTF-16 results are compared as UTF-8, which lets one table of plain literals serve both forms
// and keeps failure messages readable.
std::string Text(const StrW& s) { return Text(GfUnicodeToUtf8(s)); }
StrW W(const char* psz) { return GfUtf8ToUnicode(psz); }
StrA A(const std::string& s) { return StrA(s.c_str(), static_cast<int>(s.size())); }

// ---------------------------------------------------------------------------
// File URLs

TEST(PathTest, FileUrlToPathAcceptsFileAndSmbInAnyCase) {
  struct Case {
    const char* pszUrl;
    const char* pszPath;
  };
  const Case aCases[] = {
      {"file:///tmp/a", "/tmp/a"},
      {"FILE:///tmp/a", "/tmp/a"},
      {"File:///", "/"},
      {"file://", ""},
      {"file://host/share", "host/share"},
      {"smb://server/share", "//server/share"},
      {"SMB://Server/Share/x", "//Server/Share/x"},
      {"file:///a%20b/%41", "/a%20b/%41"},  // escapes are part of the name
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(QzConvertFileUrlToFilePath(c.pszUrl)), c.pszPath) << c.pszUrl;
  }
}

TEST(PathTest, FileUrlToPathRefusesOtherTexts) {
  const char* const apszUrls[] = {"",           "/tmp/a",     "file:/tmp/a", "file:tmp",
                                  "files:///a", "http://h/a", "smb:/server", " file:///a",
                                  "ftp://x"};
  for (const char* pszUrl : apszUrls) {
    EXPECT_EQ(Text(QzConvertFileUrlToFilePath(pszUrl)), "") << pszUrl;
  }
}

TEST(PathTest, FileUrlRoundTripKeepsEveryPath) {
  const char* const apszPaths[] = {"/", "/tmp/a b", "/x/%41%2F", "/d/\xC3\xA9t\xC3\xA9", "/q?#&"};
  for (const char* pszPath : apszPaths) {
    const StrA sUrl = TavConvertFilePathToFileUrl(pszPath);
    EXPECT_EQ(Text(sUrl), std::string("file://") + pszPath);
    EXPECT_EQ(Text(QzConvertFileUrlToFilePath(sUrl)), pszPath);
    // Despite the similar name, this Qz function adds no scheme, unlike
    // TavConvertFilePathToFileUrl above.
    EXPECT_EQ(Text(QzConvertFilePathToFileUrl(pszPath)), pszPath) << "the local URL is the path";
  }
}

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16 forms, display forms

TEST(PathTest, UnicodeConversionsKeepComposition) {
  struct Case {
    const char* pszLabel;
    const char* pszUtf8;
    std::u16string sUtf16;
  };
  // The first two rows look alike on screen but are different code sequences. A conversion that
  // composed or decomposed them would yield a name that no longer matches the bytes stored on
  // disk.
  const Case aCases[] = {
      {"precomposed e acute", "/d/\xC3\xA9", u"/d/\u00E9"},
      {"decomposed e acute", "/d/e\xCC\x81", u"/d/e\u0301"},
      {"outside the BMP", "/\xF0\x9F\x98\x80", u"/\U0001F600"},
      {"empty", "", u""},
  };
  for (const Case& c : aCases) {
    // size() counts UTF-16 units, not characters: the row outside the BMP has length 3, one for
    // "/" and two for the surrogate pair.
    const StrW sW(c.sUtf16.c_str(), static_cast<int>(c.sUtf16.size()));
    EXPECT_TRUE(QzPathUtf8ToUnicode(c.pszUtf8) == sW) << c.pszLabel;
    EXPECT_TRUE(TavConvertToExtPath(c.pszUtf8) == sW) << c.pszLabel;
    EXPECT_EQ(Text(QzPathUnicodeToUtf8(sW)), c.pszUtf8) << c.pszLabel;
    EXPECT_EQ(Text(TavConvertFromExtPath(sW)), c.pszUtf8) << c.pszLabel;
    EXPECT_EQ(Text(TavConvertFromExtPathA(c.pszUtf8)), c.pszUtf8) << c.pszLabel;
    EXPECT_EQ(Text(TavConvertToExtPathA(c.pszUtf8)), c.pszUtf8) << c.pszLabel;
    EXPECT_EQ(Text(TavGetPathDisplayStr(c.pszUtf8)), c.pszUtf8) << c.pszLabel;
  }
}

TEST(PathTest, MalformedUtf8BecomesReplacementCharacter) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xFF escape. One bad byte yields one U+FFFD, and the letters on both sides survive.
  EXPECT_TRUE(QzPathUtf8ToUnicode("/a\xFF"
                                  "b") == StrW(u"/a\uFFFDb"));
}

TEST(PathTest, OfficialPathToDisplay) {
  struct Case {
    const char* pszPath;
    const char* pszDisplay;
  };
  const Case aCases[] = {
      {"/c:/dir/file", "c:\\dir\\file"},
      {"/C:/Users/x", "C:\\Users\\x"},
      {"/C:", "C:"},
      {"/home/u\\x", "/home/u/x"},
      {"c:/dir", "c:/dir"},    // no leading "/": not the internal form
      {"/1:/dir", "/1:/dir"},  // not a drive letter
      {"/c/dir\\x", "/c/dir/x"},
      {"", ""},
  };
  // The form "/", letter, ":" selects the Windows display: the leading "/" is dropped and slashes
  // turn into backslashes. Other paths starting with "/" go the opposite way, so "/home/u\x" is
  // shown as "/home/u/x".
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(TavConvertOfficialPathToDisplay(c.pszPath)), c.pszDisplay) << c.pszPath;
  }
}

TEST(PathTest, WindowsLocalPathNeedsLetterAndColon) {
  struct Case {
    const char* pszPath;
    bool bWindows;
  };
  // "@" and "[" are the ASCII neighbours of "A" and "Z", so these rows catch a range check that is
  // off by one. The colon must be the second character, which rules out "CC:" and the internal
  // form "/C:/x".
  const Case aCases[] = {{"C:", true},     {"z:\\x", true}, {"a:/", true},       {"C", false},
                         {"", false},      {"1:", false},   {"@:", false},       {"[:", false},
                         {"/C:/x", false}, {"CC:", false},  {"\xC3\xA9:", false}};
  for (const Case& c : aCases) {
    EXPECT_EQ(TavIsWindowsLocalPath(c.pszPath), c.bWindows) << c.pszPath;
  }
}

// ---------------------------------------------------------------------------
// Slashes

TEST(PathTest, SlashConversionsReplaceEveryOccurrence) {
  struct Case {
    const char* pszIn;
    const char* pszToSlash;
    const char* pszToBackslash;
  };
  const Case aCases[] = {
      {"a\\b/c\\\\d", "a/b/c//d", "a\\b\\c\\\\d"},
      {"/x/y", "/x/y", "\\x\\y"},
      {"", "", ""},
  };
  for (const Case& c : aCases) {
    StrA sA = c.pszIn;
    StrW sW = W(c.pszIn);
    QzConvertToSlash(sA);
    QzConvertToSlash(sW);
    EXPECT_EQ(Text(sA), c.pszToSlash) << c.pszIn;
    EXPECT_EQ(Text(sW), c.pszToSlash) << c.pszIn;
    // The conversions work in place, so each group of calls has to start again from the table's
    // input.
    sA = c.pszIn;
    sW = W(c.pszIn);
    QzConvertToBackslash(sA);
    QzConvertToBackslash(sW);
    EXPECT_EQ(Text(sA), c.pszToBackslash) << c.pszIn;
    EXPECT_EQ(Text(sW), c.pszToBackslash) << c.pszIn;
    sA = c.pszIn;
    sW = W(c.pszIn);
    // Both calls run on the same string before it is compared. For the mixed row, either one doing
    // real work would show: the first would leave only slashes, the second only backslashes.
    QzConvertToSlashWinOnly(sA);
    QzConvertToBackslashWinOnly(sA);
    QzConvertToSlashWinOnly(sW);
    QzConvertToBackslashWinOnly(sW);
    EXPECT_EQ(Text(sA), c.pszIn) << "Windows-only conversions do nothing here";
    EXPECT_EQ(Text(sW), c.pszIn) << "Windows-only conversions do nothing here";
  }
}

TEST(PathTest, EnforcedSlashConversionsReportUnexpectedWork) {
  // These texts are compared character by character with the captured assert expressions, so
  // rewording an assert in the code under test means changing them here. The backslash check names
  // a different variable in each form, hence two separate strings.
  const std::string sSlashA = "!bEnforce || nRepl==0";
  const std::string sBackA = "!bEnforce || sPathA.Find('\\\\\\\\') < 0";
  const std::string sBackW = "!bEnforce || sPath.Find('\\\\\\\\') < 0";
  struct Case {
    const char* pszIn;
    Exprs toSlash;
    Exprs toBackslashA;
    Exprs toBackslashW;
  };
  // With enforcement on, what gets reported is a backslash already present in the input. That
  // holds for the backslash conversions too: "/a/b" has both its slashes converted without a
  // report, while "a\b" is reported even though it needs no change.
  const Case aCases[] = {
      {"/a/b", {}, {}, {}},
      {"a\\b", {sSlashA}, {sBackA}, {sBackW}},
      {"\\", {sSlashA}, {sBackA}, {sBackW}},
  };
  for (const Case& c : aCases) {
    CAssertCapture capture;
    StrA sA = c.pszIn;
    QzConvertToSlash(sA, true);
    EXPECT_EQ(capture.Exprs(), c.toSlash) << c.pszIn;
    // Clearing between calls ties each comparison to a single conversion; otherwise the reports of
    // the UTF-8 form would be counted again for the UTF-16 form.
    capture.Clear();
    StrW sW = W(c.pszIn);
    QzConvertToSlash(sW, true);
    EXPECT_EQ(capture.Exprs(), c.toSlash) << "UTF-16 " << c.pszIn;
    EXPECT_EQ(sA.Find('\\'), -1) << "converted all the same";
    EXPECT_EQ(Text(sW), Text(sA));
    capture.Clear();
    sA = c.pszIn;
    QzConvertToBackslash(sA, true);
    EXPECT_EQ(capture.Exprs(), c.toBackslashA) << c.pszIn;
    capture.Clear();
    sW = W(c.pszIn);
    QzConvertToBackslash(sW, true);
    EXPECT_EQ(capture.Exprs(), c.toBackslashW) << "UTF-16 " << c.pszIn;
    EXPECT_EQ(sA.Find('/'), -1) << "converted all the same";
    EXPECT_EQ(Text(sW), Text(sA));
    // Level 0 marks a fault that is reported while the call carries on, which is why the converted
    // texts can be checked above.
    for (int nLevel : capture.Levels()) EXPECT_EQ(nLevel, 0) << "soft";
  }
}

// ---------------------------------------------------------------------------
// Tails

// Runs one in-place operation of both forms over a table.
struct TailCase {
  const char* pszIn;
  const char* pszOut;
};

// The operations are passed as lambdas because most of them are overloaded for both string types,
// and a bare overloaded name could not be deduced as a template argument. Each form gets its own
// fresh copy of the input, since the operation changes it in place.
template <typename FnA, typename FnW>
void CheckTail(const char* pszOp, FnA fnA, FnW fnW, const std::vector<TailCase>& cases) {
  for (const TailCase& c : cases) {
    StrA sA = c.pszIn;
    fnA(sA);
    EXPECT_EQ(Text(sA), c.pszOut) << pszOp << " of '" << c.pszIn << "'";
    StrW sW = W(c.pszIn);
    fnW(sW);
    EXPECT_EQ(Text(sW), c.pszOut) << pszOp << " (UTF-16) of '" << c.pszIn << "'";
  }
}

// One call takes one slash, so "/a//" still ends in "/" afterwards. The root is not protected: "/"
// becomes empty. A backslash does not count as a tail separator in either function.
TEST(PathTest, RemoveTailSlashTakesExactlyOne) {
  const std::vector<TailCase> cases = {{"/a/", "/a"}, {"/a", "/a"}, {"/a//", "/a/"}, {"/", ""},
                                       {"//", "/"},   {"", ""},     {"a\\", "a\\"}};
  CheckTail(
      "QzRemoveTailSlash", [](StrA& s) { QzRemoveTailSlash(s); },
      [](StrW& s) { QzRemoveTailSlash(s); }, cases);
  CheckTail(
      "QzRemoveTailSep", [](StrA& s) { QzRemoveTailSep(s); }, [](StrW& s) { QzRemoveTailSep(s); },
      cases);
}

TEST(PathTest, RemoveTailUrlSepKeepsSchemeRoots) {
  CheckTail(
      "QzRemoveTailOfficalUrlSep", [](StrA& s) { QzRemoveTailOfficalUrlSep(s); },
      [](StrW& s) { QzRemoveTailOfficalUrlSep(s); },
      {{"file:///", "file:///"},
       {"smb://", "smb://"},
       {"smb://server/", "smb://server"},
       {"smb://server/share/", "smb://server/share"},
       {"file:////", "file:///"},
       {"/a/", "/a"},
       {"/", ""},
       {"", ""},
       {"x:/", "x:"}});
}

// QzAddTailSlash turns an empty text into the root "/", whereas the other functions here leave it
// empty. Swapping one for the other would therefore turn "no path" into the root or the reverse.
TEST(PathTest, AddTailSlashDiffersOnlyForEmptyText) {
  CheckTail(
      "QzAddTailSlash", [](StrA& s) { QzAddTailSlash(s); }, [](StrW& s) { QzAddTailSlash(s); },
      {{"", "/"}, {"/", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}, {"a\\", "a\\/"}});
  // The two forms of this operation go by different names: GfAddTailForwSlash is run as the UTF-16
  // counterpart.
  CheckTail(
      "TavAddTailDirSeparator", [](StrA& s) { TavAddTailDirSeparator(s); },
      [](StrW& s) { GfAddTailForwSlash(s); },
      {{"", ""}, {"/", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}});
  struct Case {
    const char* pszIn;
    const char* pszOut;
  };
  // Only a backslash counts as already present, so "a/" ends up with both separators.
  const Case aBack[] = {{"", ""}, {"a", "a\\"}, {"a\\", "a\\"}, {"a/", "a/\\"}};
  for (const Case& c : aBack) {
    StrW s = W(c.pszIn);
    GfAddTailBackSlash(s);
    EXPECT_EQ(Text(s), c.pszOut) << c.pszIn;
  }
}

TEST(PathTest, PrepareCommandLinePath) {
  struct Case {
    const char* pszIn;
    const char* pszOut;
  };
  // The order of the steps shows in the first row: outer blanks go, then the quotes, then one tail
  // slash, which only becomes the last character once the quote is gone. In "' /x/ '" a blank
  // follows the slash after unquoting, so that slash stays. Repeated quotes are all removed, as in
  // "''/x''".
  const Case aCases[] = {
      {"  '/tmp/a b/'  ", "/tmp/a b"},
      {"\t/x/\r\n", "/x"},
      {"''/x''", "/x"},
      {"' /x/ '", " /x/ "},  // blanks inside the quotes are the path's own
      {"/x//", "/x/"},
      {"", ""},
  };
  for (const Case& c : aCases) {
    StrA s = c.pszIn;
    QzPrepareCommandLinePath(s);
    EXPECT_EQ(Text(s), c.pszOut) << "'" << c.pszIn << "'";
  }
}

// ---------------------------------------------------------------------------
// Joining and splitting

TEST(PathTest, ConcatJoinsWithExactlyOneSlash) {
  // The forms need separate columns because they differ on an empty folder: "" and "b" join to "b"
  // in UTF-8 but to "/b" in UTF-16, and two empty texts give "" and "/".
  struct Case {
    const char* pszFolder;
    const char* pszRel;
    const char* pszJoinedA;
    const char* pszJoinedW;
  };
  const Case aCases[] = {
      {"/a/", "/b", "/a/b", "/a/b"},
      {"/a", "b/", "/a/b", "/a/b"},
      {"/a", "b", "/a/b", "/a/b"},
      {"/a/", "b", "/a/b", "/a/b"},
      {"/a", "/b/c/", "/a/b/c", "/a/b/c"},
      {"", "b", "b", "/b"},
      {"", "/b", "/b", "/b"},
      {"/a", "", "/a", "/a"},
      {"/a/", "", "/a", "/a"},
      {"/a//", "/b", "/a//b", "/a//b"},  // only one "/" is taken from the folder
      // The root stays the root.
      {"/", "", "/", "/"},
      {"/", "/", "/", "/"},
      {"", "/", "/", "/"},
      {"/", "b", "/b", "/b"},
      {"", "", "", "/"},
  };
  // Besides the slashes at the joint, one slash at the end of the relative part is dropped as
  // well: "/a" and "/b/c/" give "/a/b/c".
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(TavConcatFilePathA(c.pszFolder, c.pszRel)), c.pszJoinedA)
        << "'" << c.pszFolder << "' + '" << c.pszRel << "'";
    EXPECT_EQ(Text(TavConcatFilePath(W(c.pszFolder), W(c.pszRel))), c.pszJoinedW)
        << "UTF-16 '" << c.pszFolder << "' + '" << c.pszRel << "'";
  }
}

TEST(PathTest, SplitsAtTheLastSlash) {
  struct Case {
    const char* pszPath;
    const char* pszFolder;
    const char* pszName;
  };
  // The slash at the split belongs to neither part, so "/a" and "a" both give an empty folder and
  // the name "a". Joining them again yields "a" with TavConcatFilePathA but "/a" with the UTF-16
  // TavConcatFilePath.
  const Case aCases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt"},
      {"/a", "", "a"},
      {"/a/", "/a", ""},
      {"a", "", "a"},
      {"a/b", "a", "b"},
      {"/", "", ""},
      {"", "", ""},
      {"a\\b", "", "a\\b"},
  };
  for (const Case& c : aCases) {
    // The outputs start as "junk" to prove that they are overwritten even when the part found is
    // empty.
    StrA sFolder = "junk", sName = "junk";
    GfParseFilePath(c.pszPath, sFolder, sName);
    EXPECT_EQ(Text(sFolder), c.pszFolder) << c.pszPath;
    EXPECT_EQ(Text(sName), c.pszName) << c.pszPath;
    EXPECT_EQ(Text(QzGetFolderPathOfIntFilePathA(c.pszPath)), c.pszFolder) << c.pszPath;
    EXPECT_EQ(Text(QzGetFileNameOfIntFilePathA(c.pszPath)), c.pszName) << c.pszPath;
    EXPECT_EQ(Text(QzGetFolderPathOfIntFilePath(W(c.pszPath))), c.pszFolder) << c.pszPath;
    EXPECT_EQ(Text(QzGetFileNameOfIntFilePath(W(c.pszPath))), c.pszName) << c.pszPath;
  }
}

TEST(PathTest, ExtensionsBelongToTheLastComponent) {
  struct Case {
    const char* pszPath;
    const char* pszExt;
    const char* pszBase;
    const char* pszFolder;
    const char* pszName;
    const char* pszSuffix;
  };
  // pszExt keeps its dot and pszSuffix does not, so "/a/x." has the extension "." but an empty
  // suffix, the same suffix as a name with no dot at all. A leading dot also starts an extension:
  // ".profile" leaves an empty name. Dots in folder names are ignored, as "/a.b/c" shows.
  const Case aCases[] = {
      {"/a/x.tar.gz", ".gz", "/a/x.tar", "/a", "x.tar", "gz"},
      {"/a.b/c", "", "/a.b/c", "/a.b", "c", ""},
      {"/a/.profile", ".profile", "/a/", "/a", "", "profile"},
      {"/a/x.", ".", "/a/x", "/a", "x", ""},
      {"x.txt", ".txt", "x", "", "x", "txt"},
      {"/a/b/", "", "/a/b/", "/a/b", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(QzGetFileExt(c.pszPath)), c.pszExt) << c.pszPath;
    EXPECT_EQ(Text(QzRemoveFileExt(c.pszPath)), c.pszBase) << c.pszPath;
    StrA sBase = "junk", sExt = "junk";
    TavSplitFilePathExt(c.pszPath, sBase, sExt);
    EXPECT_EQ(Text(sBase), c.pszBase) << c.pszPath;
    EXPECT_EQ(Text(sExt), c.pszExt) << c.pszPath;
    StrA sFolder = "junk", sName = "junk", sSuffix = "junk";
    TavSplitFilePathIntoFolderNameSuffix(c.pszPath, sFolder, sName, sSuffix);
    EXPECT_EQ(Text(sFolder), c.pszFolder) << c.pszPath;
    EXPECT_EQ(Text(sName), c.pszName) << c.pszPath;
    EXPECT_EQ(Text(sSuffix), c.pszSuffix) << c.pszPath;
    // The new suffix brings its own dot and replaces only the last extension: "/a/x.tar.gz"
    // becomes "/a/x.tar.new". A path without an extension simply gets it appended.
    EXPECT_EQ(Text(QzFileChangeSuffix(c.pszPath, ".new")), std::string(c.pszBase) + ".new")
        << c.pszPath;
  }
}

TEST(PathTest, CountFoldersCountsSlashes) {
  struct Case {
    const char* pszPath;
    int nSlashes;
  };
  // The result is a count of "/" characters, not of names: a tail slash raises "/a/b" from 2 to 3,
  // and a relative name counts 0.
  const Case aCases[] = {{"", 0}, {"a", 0}, {"/", 1}, {"/a/b", 2}, {"/a/b/", 3}, {"a\\b", 0}};
  for (const Case& c : aCases) EXPECT_EQ(QzCountFoldersInPath(c.pszPath), c.nSlashes) << c.pszPath;
}

TEST(PathTest, FirstFolderOfInternalPath) {
  struct Case {
    const char* pszPath;
    const char* pszFirst;
    const char* pszRest;
  };
  // In each row the first folder and the rest add up to the input again, so nothing is lost when a
  // path is taken apart step by step. For "//x" the empty first element gives "/" and leaves "/x".
  const Case aCases[] = {
      {"/a/b/c", "/a", "/b/c"}, {"/a/b", "/a", "/b"}, {"/a", "/a", ""}, {"/a/", "/a", "/"},
      {"/", "/", ""},           {"//x", "/", "/x"},   {"", "", ""},
  };
  // One capture spans the whole table: the root and the empty path must also pass without a
  // report.
  CAssertCapture capture;
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(QzGetFirstFolderOfIntPath(StrA(c.pszPath))), c.pszFirst) << c.pszPath;
    EXPECT_EQ(Text(QzGetFirstFolderOfIntPath(W(c.pszPath))), c.pszFirst) << c.pszPath;
    EXPECT_EQ(Text(QzDelFirstFolderOfIntPath(c.pszPath)), c.pszRest) << c.pszPath;
  }
  EXPECT_TRUE(capture.Reports().empty());
}

TEST(PathTest, FirstFolderOfRelativePathIsSoftFault) {
  const char* const apszPaths[] = {"a/b", "a", "\\a\\b", " /a"};
  for (const char* pszPath : apszPaths) {
    CAssertCapture capture;
    EXPECT_EQ(Text(QzGetFirstFolderOfIntPath(StrA(pszPath))), "") << pszPath;
    EXPECT_EQ(Text(QzGetFirstFolderOfIntPath(W(pszPath))), "") << pszPath;
    EXPECT_EQ(Text(QzDelFirstFolderOfIntPath(pszPath)), "") << pszPath;
    // Three calls, three reports: each function reports a path that does not start with "/" once
    // at the soft level and returns an empty text. A leading blank or backslash is no substitute
    // for the "/".
    EXPECT_EQ(capture.Levels(), std::vector<int>({0, 0, 0})) << pszPath;
  }
}

// ---------------------------------------------------------------------------
// Relations

TEST(PathTest, IsAbsPath) {
  struct Case {
    const char* pszPath;
    bool bAbs;
  };
  const Case aCases[] = {{"/", true}, {"/a", true}, {"a/", false}, {"", false}, {"\\a", false}};
  for (const Case& c : aCases) EXPECT_EQ(QzIsAbsPath(c.pszPath), c.bAbs) << c.pszPath;
}

TEST(PathTest, SubPathAndRelativePath) {
  struct Case {
    const char* pszParent;
    const char* pszChild;
    bool bInside;
    const char* pszRelative;  // when inside
  };
  // Names compare without regard to case, and a match must end at a "/" or at the end of the
  // child, which is why "/a" does not contain "/ab". An empty parent contains every path tried
  // here, and the relative path then keeps its leading "/": "/x/y" stays "/x/y".
  const Case aCases[] = {
      {"/Users/A", "/users/a/b", true, "b"},
      {"/a", "/a", true, ""},
      {"/a", "/A", true, ""},
      {"/a", "/a/b/c", true, "b/c"},
      {"/a", "/a/", true, ""},
      {"", "/x/y", true, "/x/y"},
      {"", "", true, ""},
      {"/\xC3\x84rger", "/\xC3\xA4rger/x", true, "x"},  // Unicode case: Ä and ä
      {"/\xD0\x9C\xD0\xB8\xD1\x80", "/\xD0\xBC\xD0\x98\xD0\xA0/\xD0\x94", true, "\xD0\x94"},
      {"/a", "/ab", false, nullptr},
      {"/a/b", "/a", false, nullptr},
      {"/", "/a", false, nullptr},  // a parent is given without its "/"
      {"/a", "", false, nullptr},
      {"/a", "/b/a", false, nullptr},
      {"/\xC3\xA9", "/e\xCC\x81/x", false, nullptr},  // no folding of composition
  };
  for (const Case& c : aCases) {
    const std::string sLabel = std::string("'") + c.pszParent + "' / '" + c.pszChild + "'";
    EXPECT_EQ(TavIsSubPathA(c.pszParent, c.pszChild), c.bInside) << sLabel;
    EXPECT_EQ(TavIsSubPath(W(c.pszParent), W(c.pszChild)), c.bInside) << sLabel;

    // The preset value shows that a failed call leaves the output untouched, so callers may rely
    // on what they stored there before.
    StrA sRelA = "unchanged";
    StrW sRelW = W("unchanged");
    EXPECT_EQ(TavGetRelativePathA(c.pszParent, c.pszChild, sRelA), c.bInside) << sLabel;
    EXPECT_EQ(TavGetRelativePath(W(c.pszParent), W(c.pszChild), sRelW), c.bInside) << sLabel;
    // pszRelative is null in the rows that are not inside, so it may be read only behind bInside;
    // building a std::string from null is undefined.
    const std::string sExpected = c.bInside ? c.pszRelative : "unchanged";
    EXPECT_EQ(Text(sRelA), sExpected) << sLabel;
    EXPECT_EQ(Text(sRelW), sExpected) << sLabel;

    // The Try form has no way to report failure and hands back the child path itself: "/a" and
    // "/ab" give "/ab".
    const std::string sTry = c.bInside ? c.pszRelative : c.pszChild;
    EXPECT_EQ(Text(TavTryGetRelativePathA(c.pszParent, c.pszChild)), sTry) << sLabel;
    EXPECT_EQ(Text(TavTryGetRelativePath(W(c.pszParent), W(c.pszChild))), sTry) << sLabel;
  }
}

// Input and output are the same object here. An implementation that cleared or wrote the output
// before it had finished reading the child path would fail.
TEST(PathTest, RelativePathMayOverwriteItsInput) {
  StrA sPath = "/a/b/c";
  EXPECT_TRUE(TavGetRelativePathA("/a", sPath, sPath));
  EXPECT_EQ(Text(sPath), "b/c");
  StrW sPathW = W("/a/b/c");
  EXPECT_TRUE(TavGetRelativePath(W("/a"), sPathW, sPathW));
  EXPECT_EQ(Text(sPathW), "b/c");
}

TEST(PathTest, CountMatchingPathElements) {
  struct Case {
    const char* psz1;
    const char* psz2;
    int nLimit;
    int nCount;
  };
  // A limit of -1 means no limit. The limit is not a strict maximum at its low end: 0 still counts
  // one element, just as 1 does. The result -1 is kept for a non-empty path without a leading "/",
  // while an empty path counts 0. Two roots match in one empty element, so "/" against "/" gives
  // 1.
  const Case aCases[] = {
      {"/x/y", "/x/y", -1, 2},
      {"/x/y", "/x/y/z", -1, 2},
      {"/x/y/z", "/x/y", -1, 2},
      {"/x/y", "/x/yz", -1, 1},
      {"/x/y", "/x/z", -1, 1},
      {"/x/y", "/X/y", -1, 0},  // case counts
      {"/x", "y", -1, -1},
      {"", "/x", -1, 0},
      {"/", "/", -1, 1},
      {"/", "/x", -1, 0},
      {"/x/y/z", "/x/y/z", 1, 1},
      {"/x/y/z", "/x/y/z", 0, 1},
      {"/x/y/z", "/x/y/z", 2, 2},
      {"/x/y/z", "/x/y/z", 5, 3},
      {"/x/y/z/", "/x/y/z/", 3, 3},
      {"/\xC3\xA9/a", "/\xC3\xA9/b", -1, 1},
      {"/\xC3\xA9/a", "/\xC3\x89/a", -1, 0},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(TavCountMatchingPathElementsA(c.psz1, c.psz2, c.nLimit), c.nCount)
        << c.psz1 << " ~ " << c.psz2 << " limit " << c.nLimit;
    EXPECT_EQ(TavCountMatchingPathElements(W(c.psz1), W(c.psz2), c.nLimit), c.nCount)
        << "UTF-16 " << c.psz1 << " ~ " << c.psz2 << " limit " << c.nLimit;
  }
}

TEST(PathTest, CommonPathEndsAtElementBoundary) {
  struct Case {
    const char* psz1;
    const char* psz2;
    const char* pszCommon;
  };
  // Comparing characters alone would give "/x/y" for the first row; the result is cut back to "/x"
  // because "yz" and "yw" are different names. Paths that share nothing but the root give an empty
  // text, not "/". A tail slash survives only when both paths have it.
  const Case aCases[] = {
      {"/x/yz", "/x/yw", "/x"},
      {"/x/y", "/x/y/z", "/x/y"},
      {"/x/y/z", "/x/y", "/x/y"},
      {"/x/y", "/x/yz", "/x"},
      {"/x/yz", "/x/y", "/x"},
      {"/x/y", "/x/y", "/x/y"},
      {"/a", "/b", ""},
      {"a", "b", ""},
      {"", "/x", ""},
      {"/x/", "/x/", "/x/"},
      {"/X/y", "/x/y", ""},
      {"/x/y/", "/x/y", "/x/y"},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(TavGetCommonPath(c.psz1, c.psz2)), c.pszCommon) << c.psz1 << " ^ " << c.psz2;
  }
}

// ---------------------------------------------------------------------------
// Standard form

TEST(PathTest, RealFilePathRemovesRedundantParts) {
  zemo::test::CEnvVarScope env;
  // The rows with "~" expand to HOME, so it is pinned to a known value and the results do not
  // depend on the account that runs the tests.
  env.Set("HOME", "/home/tester");
  struct Case {
    const char* pszPath;
    const char* pszReal;
  };
  // Under a folder that does not exist, so ".." is cut from the text.
  const Case aCases[] = {
      {"/no-such-dir-zq/a//b/./c/", "/no-such-dir-zq/a/b/c"},
      {"/no-such-dir-zq/a/../b", "/no-such-dir-zq/b"},
      {"/no-such-dir-zq/a/b/../../c", "/no-such-dir-zq/c"},
      {"/..", "/"},
      {"/../..//x", "/x"},
      {"/", "/"},
      {"//", "/"},
      {"a/./b//", "a/b"},
      {"../a/../b", "../a/../b"},  // relative: ".." stays
      {"./", "."},
      {".", "."},
      {"~", "/home/tester"},
      {"~/", "/home/tester"},
      {"~/x/../y", "/home/tester/y"},
      {"/a/~/b", "/a/~/b"},
      {"~no-such-user-zq/x", "~no-such-user-zq/x"},
      {"", ""},
  };
  // Each ".." takes the nearest name left before it: in "a/b/../../c" the first removes "b" and
  // the second "a". At the root there is nothing to take, so "/../..//x" gives "/x". "~" is
  // expanded first, which makes "~/x/../y" absolute and lets its ".." be cut, unlike in a relative
  // path.
  for (const Case& c : aCases) {
    EXPECT_EQ(Text(TavGetRealFilePath(c.pszPath)), c.pszReal) << c.pszPath;
  }
}

TEST(PathTest, RealFilePathExpandsOtherUsersHome) {
  const struct passwd* pw = getpwuid(0);
  // The lookup can fail, for instance in a minimal container, and building a std::string from a
  // null field would be undefined, so the test is skipped instead.
  if (pw == nullptr || pw->pw_name == nullptr || pw->pw_dir == nullptr) {
    GTEST_SKIP() << "no password entry for user 0";
  }
  const std::string sHome = pw->pw_dir;
  // The home folder goes through the same function, because the password entry may hold it in a
  // form that is not standard, with a tail slash for instance.
  EXPECT_EQ(Text(TavGetRealFilePath(A(std::string("~") + pw->pw_name + "/x"))),
            Text(TavGetRealFilePath(A(sHome + "/x"))));
}

TEST(PathTest, RealFilePathTakesParentOfLinkTarget) {
  zemo::test::CTempDir dir;
  ASSERT_EQ(mkdir(dir.File("x").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.File("x/y").c_str(), 0700), 0);
  // The link sits beside "x" but points one level deeper, to "x/y". So "l/.." is the test folder
  // when cut from the text and "x" when the link is followed, and the two readings cannot be
  // confused.
  ASSERT_EQ(symlink(dir.File("x/y").c_str(), dir.File("l").c_str()), 0);
  char szReal[PATH_MAX];
  // The temporary folder may itself be reached through a link. Paths in which a ".." gets resolved
  // come back with links replaced, so they are compared with this real path; the last check has no
  // ".." and expects dir.Path() as it was given.
  ASSERT_NE(realpath(dir.Path().c_str(), szReal), nullptr);
  const std::string sRealDir = szReal;

  EXPECT_EQ(Text(TavGetRealFilePath(A(dir.File("l/..")))), sRealDir + "/x")
      << "the parent of a link is the parent of its target";
  EXPECT_EQ(Text(TavGetRealFilePath(A(dir.File("l/../y/./")))), sRealDir + "/x/y");
  // "x/y/.." is resolved on disk to "x"; "gone" does not exist there, so "gone/.." is dropped as
  // text, and "y" is then added to "x".
  EXPECT_EQ(Text(TavGetRealFilePath(A(dir.File("x/y/../gone/../y")))), sRealDir + "/x/y")
      << "a part that does not exist is cut from the text";
  EXPECT_EQ(Text(TavGetRealFilePath(A(dir.File("l/z")))), dir.Path() + "/l/z")
      << "links are left alone where no \"..\" follows";
}

// Only a component that is exactly "." or ".." is refused; "..." and ".b" are ordinary names.
// Empty components pass, so a normal path may still hold "//". The separator is the one passed in:
// with '/', the backslash in "/a\.." is part of a name, so no ".." component is seen. An empty
// path passes even where a relative one is not allowed.
TEST(PathNormalized, ClientPathsWithDotComponentsAreRefused) {
  const struct {
    const char* pszPath;
    bool bRelative;
    bool bNormal;
  } cases[] = {
      {"", false, true},        {"/", false, true},        {"/a//b", false, true},
      {"/a/./b", false, false}, {"/a/../b", false, false}, {"/..", false, false},
      {"/a/..", false, false},  {"a/b", false, false},     {"a/b", true, true},
      {"..", true, false},      {"/a/...", false, true},   {"/a/.b", false, true},
      {"/a/b/.", false, false}, {"/a\\..", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TavIsPathNormalized(c.pszPath, '/', c.bRelative), c.bNormal)
        << c.pszPath << " relative=" << c.bRelative;
  }
}

}  // namespace
