// file-sys-base-test.cpp: the base's URL, root-folder and server-path
// answers, the paged and extended listings, the information shortcuts and
// the default whole-file checksum, over a recording backend.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filesys/qz-file-sys.h"
#include "filesys/tests/recording-fs.h"
#include "testsupport/assert-capture.h"

namespace {

using zemo::test::CBareFs;
using zemo::test::CPrimitiveFs;
using Str = TAV::CStringT<char>;
using Calls = std::vector<std::string>;

// Copies by explicit length, so a zero byte inside the string does not cut it short, and gtest can
// compare and print the result.
std::string S(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

// --- URLs, root folder and server paths

TEST(FileSysUrlTest, CanHandlePathBySchemePrefixes) {
  struct Case {
    const char* pszScheme;
    const char* pszScheme2;
    const char* pszUrl;
    bool bAccepted;
  } cases[] = {
      {"http://", "https://", "http://h/x", true},
      {"http://", "https://", "https://h/x", true},
      {"http://", "", "https://h/x", false},
      {"file://", "", "FILE:///x", false},  // letter case counts
      {"file://", "file://", "file:///x", true},
      {"", "", "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszScheme) + " | " + c.pszScheme2 + " | " + c.pszUrl);
    CBareFs fs;
    fs.strProps[QzFsProp_Scheme] = c.pszScheme;
    fs.strProps[QzFsProp_Scheme2] = c.pszScheme2;
    EXPECT_EQ(fs.CanHandlePath(c.pszUrl), c.bAccepted);
  }
}

// The second scheme is used only when the secure flag is set and that scheme is not empty; in the
// other cases the first one stands.
TEST(FileSysUrlTest, PrefixFollowsTheSecureFlag) {
  CBareFs fs;
  fs.strProps[QzFsProp_Scheme] = "http://";
  EXPECT_EQ(S(fs.GetPrefix()), "http://");
  fs.m_Coords.conn.m_bSSL = true;
  EXPECT_EQ(S(fs.GetPrefix()), "http://");  // no second scheme
  fs.strProps[QzFsProp_Scheme2] = "https://";
  EXPECT_EQ(S(fs.GetPrefix()), "https://");
}

TEST(FileSysUrlTest, UrlsAndServerPaths) {
  struct Case {
    const char* pszServer;
    const char* pszRoot;
    const char* pszPath;
    const char* pszUrl;
    const char* pszServerPath;
  } cases[] = {
      {"sftp://h", "/r", "/f/", "sftp://h/r/f", "/r/f"},
      {"sftp://h", "", "", "sftp://h", ""},
      {"file://", "", "/", "file:///", ""},
      {"file://", "/home", "", "file:///home", "/home"},
      {"x://", "", "", "x://", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszServer) + " | " + c.pszRoot + " | " + c.pszPath);
    CBareFs fs;
    fs.m_sServerA = c.pszServer;
    fs.m_sRootDirA = c.pszRoot;
    // GetUrl has no error parameter, so before the connection it answers with a fixed text instead
    // of a URL.
    EXPECT_EQ(S(fs.GetUrl(c.pszPath)), "--file system not connected, report to support--");
    // Setting the flag by hand is enough for the URL functions; no connect call is made.
    fs.m_bConnected = true;
    EXPECT_EQ(S(fs.GetUrl(c.pszPath)), c.pszUrl);
    EXPECT_EQ(S(fs.GetDisplayUrl(c.pszPath)), c.pszUrl);
    EXPECT_EQ(S(fs.GetServerPath(c.pszPath)), c.pszServerPath);
  }
  CBareFs fs;
  // The capture must exist before the call below, because it collects the assertion which a
  // relative path raises.
  zemo::test::CAssertCapture capture;
  EXPECT_EQ(S(fs.GetServerPath("rel")), "---relative-path-deprecated--");
  // Exactly one assertion is expected, at level 0, and the call still returns its placeholder
  // text.
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST(FileSysUrlTest, SetRootDirFollowsTheConnectionUrl) {
  CBareFs fs;
  TavTermErr err;
  Str sErr;
  // Root and connection URL start out in agreement, both ending in "/x", so that the old root can
  // be swapped for the new one at the end of the URL.
  fs.m_sRootDirA = "/x";
  fs.m_Coords.conn.m_sUrlA = "sftp://h/x";
  ASSERT_TRUE(fs.SetRootDir("/a/b/", err, sErr));
  EXPECT_EQ(S(fs.m_sRootDirA), "/a/b");
  EXPECT_EQ(S(fs.m_Coords.conn.m_sUrlA), "sftp://h/a/b");

  // A path without a leading slash is refused before anything is stored, so the root set above
  // survives.
  EXPECT_FALSE(fs.SetRootDir("a/b", err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "Wrong path in SetRootDir: a/b");
  EXPECT_EQ(S(fs.m_sRootDirA), "/a/b");
}

// --- Listings and information shortcuts

TEST(FileSysInfoTest, ShortcutsTreatAMissingItemAsAnAnswer) {
  CBareFs fs;
  fs.AddFolder("/d");
  fs.AddFile("/f", "x");
  // Failures are keyed by the exact text of the recorded call, here the method name and the path.
  fs.failures["GetInfo /bad"] = TavTErr_AccessDenied;
  TavTermErr err;
  Str sErr;
  // Starts as true so that the false expected below proves the call wrote it.
  bool b = true;
  EXPECT_TRUE(fs.IsFolder("/missing", b, err, sErr));
  EXPECT_FALSE(b);
  // The code stays NotFound although the call returned true, so callers must judge success by the
  // return value and not by err.
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_TRUE(fs.IsFolder("/d", b, err, sErr));
  EXPECT_TRUE(b);
  EXPECT_TRUE(fs.IsFile("/d", b, err, sErr));
  EXPECT_FALSE(b);
  EXPECT_TRUE(fs.IsFile("/f", b, err, sErr));
  EXPECT_TRUE(b);
  // Only a missing item counts as an answer; any other error, such as denied access, fails the
  // shortcut itself.
  EXPECT_FALSE(fs.IsFolder("/bad", b, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);

  uint32_t tMod = 0, tCre = 0;
  fs.items["/f"].tMod_s = 100;
  fs.items["/f"].tCre_s = 50;
  EXPECT_TRUE(fs.GetFileModTime("/f", tMod, tCre, err, sErr));
  EXPECT_EQ(tMod, 100u);
  EXPECT_EQ(tCre, 50u);
}

TEST(FileSysInfoTest, PagedListingCollectsEveryPageAndRestartsOnAStaleToken) {
  CPrimitiveFs fs;
  TAV::CTavList<CFileInfo> entries;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(fs.ListDirViaPaged("/d", false, entries, err, sErr));
  ASSERT_EQ(entries.GetCount(), 2u);
  EXPECT_EQ(S(entries.GetHead().sNameA), "a");
  EXPECT_EQ(S(entries.GetTail().sNameA), "b");
  // The first request carries an empty token, hence the trailing space in its text; the second
  // passes on the token "t1" that came with page one.
  EXPECT_EQ(fs.calls, (Calls{"ListDirPaged /d 2048 ", "ListDirPaged /d 2048 t1"}));

  // A token that is always stale: ten restarts, then a failure of kind 6.
  fs.calls.clear();
  // Only the second page fails, so each restart fetches page one again and is handed the same
  // "t1".
  fs.failures["ListDirPaged /d 2048 t1"] = TavTErr_BadPageToken;
  EXPECT_FALSE(fs.ListDirViaPaged("/d", false, entries, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr),
            "ListDir (paged): number of retries exceeded after: injected: ListDirPaged /d 2048 t1");
  // One first attempt plus ten restarts makes 11 rounds of two calls each, 22 in all.
  EXPECT_EQ(fs.calls.size(), 22u);
}

TEST(FileSysInfoTest, ExtendedListingAddsTheExtraNamesThatExist) {
  CBareFs fs;
  fs.AddFolder("/d");
  fs.AddFile("/d/a", "1");
  fs.AddFile("/d/.hidden", "2");
  // The stored name differs from the last part of the path, so the check on the tail entry shows
  // that an extra is listed under the name asked for.
  fs.items["/d/.hidden"].sNameA = "stored-name";
  TAV::CTavList<Str> extras;
  // The missing name comes first, to show that the walk goes on to the next extra after it.
  extras.AddTail(Str("missing"));
  extras.AddTail(Str(".hidden"));
  TAV::CTavList<CFileInfo> entries;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(fs.ListDirEx("/d", 0, 0, extras, entries, err, sErr));
  EXPECT_EQ(err, TavTErr_None);  // the missing extra left no error behind
  EXPECT_TRUE(sErr.IsEmpty());
  // Two items from the folder plus one found extra give 3; an extra that the listing already holds
  // is not merged with it.
  ASSERT_EQ(entries.GetCount(), 3u);  // ".hidden" listed, "a", then the extra
  EXPECT_EQ(S(entries.GetTail().sNameA), ".hidden");

  // An extra may be absent, but a different error on it ends the whole listing with that error.
  fs.failures["GetInfo /d/missing"] = TavTErr_AccessDenied;
  TAV::CTavList<CFileInfo> entries2;
  EXPECT_FALSE(fs.ListDirEx("/d", 0, 0, extras, entries2, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
}

// --- The default checksum

TEST(FileSysCheckSumTest, Md5OfTheDownloadedBytesInUpperCase) {
  struct Case {
    const char* pszLabel;
    const char* pszData;
    const char* pszMd5;
  } cases[] = {
      {"empty file", "", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "abc", "900150983CD24FB0D6963F7D28E17F72"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CBareFs fs;
    fs.AddFile("/f", c.pszData);
    // Left empty on purpose: the checksum call then has to fetch the record itself, which shows up
    // as the first recorded call.
    CFileInfo info;
    Str sSum;
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(fs.GetFileCheckSum("/f", 0, sSum, info, err, sErr)) << S(sErr);
    EXPECT_EQ(S(sSum), c.pszMd5);
    EXPECT_EQ(fs.calls.front(), "GetInfo /f");  // the empty record was filled first
    EXPECT_EQ(fs.calls.back(), "CloseDownload true");
    // Reconnecting is barred while a download is open, so the flag must be back to true once the
    // call returns.
    EXPECT_TRUE(fs.m_bAllowReconnect);
  }
}

TEST(FileSysCheckSumTest, NetworkFailuresRetryOtherFailuresEndTheCall) {
  CBareFs fs;
  fs.AddFile("/f", "abc");
  fs.failures["OpenDownload /f"] = TavTErr_Network;
  CFileInfo info;
  Str sSum;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(fs.GetFileCheckSum("/f", 0, sSum, info, err, sErr));
  // The text of the last network error is kept in front, and the retry note is added after it.
  EXPECT_EQ(S(sErr), "injected: OpenDownload /f; GetFileCheckSum: too many retries");
  // Pins the retry limit: the file is opened 19 times before the call gives up.
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "OpenDownload /f"), 19);

  fs.calls.clear();
  fs.failures["OpenDownload /f"] = TavTErr_AccessDenied;
  EXPECT_FALSE(fs.GetFileCheckSum("/f", 0, sSum, info, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  // Denied access is not retried, so there is a single open.
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "OpenDownload /f"), 1);
}

}  // namespace
