// dav-entries-test.cpp: a folder's entries from the records of a Depth 1
// listing, on a table of replies: names below the folder, the folder itself
// dropped, item errors neutralised, names outside it or not one entry deep
// refused.
#include <gtest/gtest.h>

#include <string>

#include "backends/webdav/dav-file-sys.h"
#include "backends/webdav/dav-xml-parser.h"

namespace {

using CStr = TAV::CStringT<char>;

// The href goes in raw, so escapes such as "%2e%2e" reach the parser as a server would send them.
// An empty `pszLength` leaves out the length element of a file; for a folder the argument is
// ignored.
std::string Resp(const std::string& sHref, bool bFolder, const char* pszLength = "1") {
  return "<D:response><D:href>" + sHref + "</D:href><D:propstat><D:prop>" +
         (bFolder ? std::string("<D:resourcetype><D:collection/></D:resourcetype>")
                  : "<D:resourcetype/>" + std::string(pszLength[0]
                                                          ? std::string("<D:getcontentlength>") +
                                                                pszLength + "</D:getcontentlength>"
                                                          : "")) +
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Runs both stages, parse and then folder check. The parse must succeed in every case, so `bOk`
// reports only the verdict of `QzDavEntriesOfFolder`.
std::string Entries(const std::string& sBody, bool& bOk, std::string& sErr) {
  CDavXmlParser parser;
  TAV::CTavList<CFileInfo> items, entries;
  TavTermErr err;
  CStr s;
  const std::string sXml = "<D:multistatus xmlns:D=\"DAV:\">" + sBody + "</D:multistatus>";
  EXPECT_TRUE(parser.ParseResponse(CStr(sXml.c_str()), items, true, err, s));
  bOk = QzDavEntriesOfFolder(items, entries, err, s);
  sErr = s.GetRawString();
  if (!bOk) {
    // A listing that is good XML but names a wrong entry gets the same kind as XML that does not
    // parse.
    EXPECT_EQ(err, static_cast<TavErrType>(9));
  }
  std::string sOut;
  for (__POSITION* pos = entries.GetHeadPosition(); pos;) {
    const CFileInfo& i = entries.GetNext(pos);
    // The mark tells the kind: "/" a folder, nothing a file, "?" neither. A file "f" and a folder
    // "sub" give "f sub/ ", with a space after the last one too.
    sOut += std::string(i.sNameA.GetRawString()) + (i.bIsFolder ? "/" : i.bIsFile ? "" : "?") + " ";
  }
  return sOut;
}

// Error texts are compared whole. The folder they name is empty where the two hrefs share no
// leading part ("/d/" and "/e/x") and "/d" where they do.
TEST(DavEntries, OfAFolder) {
  const struct {
    const char* pszLabel;
    std::string sBody;
    bool bOk;
    const char* pszOut;  // entries, or the error text
  } cases[] = {
      {"folder, file, sub-folder",
       Resp("/dav/d/", true) + Resp("/dav/d/f", false) + Resp("/dav/d/sub/", true), true,
       "f sub/ "},
      {"empty folder", Resp("/dav/d/", true), true, ""},
      {"file without a length is neither", Resp("/d/", true) + Resp("/d/f", false, ""), true,
       "f? "},
      {"the folder in another letter case", Resp("/Dav/", true) + Resp("/dav/f", false), false,
       "Listed URL /dav/f is not an entry of "},
      {"an entry outside the folder", Resp("/d/", true) + Resp("/e/x", false), false,
       "Listed URL /e/x is not an entry of "},
      {"an entry two levels down", Resp("/d/", true) + Resp("/d/a/b", false), false,
       "Listed URL /d/a/b is not an entry of /d"},
      {"an entry that climbs out", Resp("/d/", true) + Resp("/d/%2e%2e", false), false,
       "Listed URL /d/.. is not an entry of /d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    bool bOk = false;
    std::string sErr;
    const std::string sOut = Entries(c.sBody, bOk, sErr);
    EXPECT_EQ(bOk, c.bOk) << sErr;
    // The actual result picks the string to compare, so a wrong verdict also shows the text that
    // came with it.
    EXPECT_EQ(bOk ? sOut : sErr, c.pszOut);
  }
}

}  // namespace
