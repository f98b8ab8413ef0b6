// dav-xml-parser-test.cpp: the PROPFIND reply reader on a table of
// replies (names, kinds, sizes, times, item errors, quota) and a table of
// malformed ones that must be refused.
#include "backends/webdav/dav-xml-parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CStr = TAV::CStringT<char>;

// One expected record: name, kind ('d' folder, 'f' file, '-' neither),
// valid flag, size, modification time, error text ("" for none).
struct Item {
  std::string sName;
  // 'd' wins when both flags are set, since the test asks for bIsFolder first. A response with no
  // resourcetype at all is expected as 'f' (the "bad date" row).
  char cKind;
  bool bRc;
  // -1 stands for a file whose reply has no getcontentlength element; an empty element gives 0, as
  // in the row whose length comes back with a 404.
  int64_t nSize;
  // Seconds since 1970, 0 when the reply has no usable date. The creation time is checked against
  // this value too.
  uint32_t tMod;
  std::string sErr;
};

// One reply and the records it must give, in the order of its response elements. A response the
// parser drops has no entry in items, so the row without an href has an empty list.
struct Case {
  const char* pszLabel;
  std::string sXml;
  // Passed to ParseResponse. When true, a file without getcontentlength becomes a failed record
  // with an error text; when false the same file is valid with size -1. A folder needs no length
  // even when it is true.
  bool bRequireLength;
  std::vector<Item> items;
};

// Builds one response with a single propstat. The D: prefix is not declared here, so the result
// has to stand inside an element that declares it, such as the root that Multi writes.
std::string Resp(const std::string& sHref, const std::string& sProps,
                 const std::string& sStatus = "HTTP/1.1 200 OK") {
  return "<D:response><D:href>" + sHref + "</D:href><D:propstat><D:prop>" + sProps +
         "</D:prop><D:status>" + sStatus + "</D:status></D:propstat></D:response>";
}

std::string Multi(const std::string& sBody) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n" + sBody +
         "\n</D:multistatus>\n";
}

const char kDir[] = "<D:resourcetype><D:collection/></D:resourcetype>";
const char kFile[] = "<D:resourcetype/>";
const char kTime[] = "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>";
// The Unix time of the date in kTime. The ISO row writes the same moment as 1994-11-06T08:49:37Z
// and so shares the value.
constexpr uint32_t kTimeValue = 784111777;

std::string Dump(const TAV::CTavList<CFileInfo>& list) {
  std::string s;
  for (__POSITION* pos = list.GetHeadPosition(); pos;) {
    const CFileInfo& i = list.GetNext(pos);
    s += std::string(i.sNameA) +
         (i.bIsFolder ? " d"
          : i.bIsFile ? " f"
                      : " -") +
         " rc=" + std::to_string(i.rc) + " size=" + std::to_string(i.size) +
         " t=" + std::to_string(i.tMod_s) + " err=" + std::string(i.sErr) + "\n";
  }
  return s;
}

TEST(DavXmlParser, RepliesGiveTheirRecords) {
  const std::vector<Case> cases = {
      {"folder, file and sub-folder",
       Multi(Resp("/dav/", kDir + std::string(kTime)) +
             Resp("/dav/a.txt",
                  kFile + std::string(kTime) + "<D:getcontentlength>12</D:getcontentlength>") +
             Resp("/dav/sub/", kDir)),
       true,
       {{"/dav", 'd', true, 0, kTimeValue, ""},
        {"/dav/a.txt", 'f', true, 12, kTimeValue, ""},
        {"/dav/sub", 'd', true, 0, 0, ""}}},
      {"full URL href with an encoded blank and a trailing slash",
       Multi(Resp("http://h.example:8080/dav/a%20b/", kDir)),
       true,
       {{"/dav/a b", 'd', true, 0, 0, ""}}},
      {"bare path href with an encoded blank",
       Multi(Resp("/dav/a%20b/", kDir)),
       true,
       {{"/dav/a b", 'd', true, 0, 0, ""}}},
      {"any namespace prefix and letter case",
       "<m:MultiStatus xmlns:m=\"DAV:\"><m:Response><m:HREF>/x/f</m:HREF><m:propstat><m:prop>"
       "<m:ResourceType/><m:GetContentLength>5</m:GetContentLength></m:prop>"
       "<m:status>HTTP/1.1 200 OK</m:status></m:propstat></m:Response></m:MultiStatus>",
       true,
       {{"/x/f", 'f', true, 5, 0, ""}}},
      {"length refused by its propstat: one error, not two",
       Multi("<D:response><D:href>/f</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
             "<D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop>"
             "<D:getcontentlength/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
             "</D:propstat></D:response>"),
       true,
       {{"/f", 'f', false, 0, 0, "HTTP/1.1 404 Not Found"}}},
      {"collection without a length is a valid folder",
       Multi("<D:response><D:href>/d/</D:href><D:propstat><D:prop>" + std::string(kDir) +
             "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop>"
             "<D:getcontentlength/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
             "</D:propstat></D:response>"),
       true,
       {{"/d", 'd', true, 0, 0, ""}}},
      {"file without a length, required",
       Multi(Resp("/f", kFile)),
       true,
       {{"/f", 'f', false, -1, 0, "File has no getcontentlength attribute: /f"}}},
      {"file without a length, not required",
       Multi(Resp("/f", kFile)),
       false,
       {{"/f", 'f', true, -1, 0, ""}}},
      {"bad date",
       Multi(Resp("/f",
                  "<D:getlastmodified>yesterday</D:getlastmodified><D:getcontentlength>1"
                  "</D:getcontentlength>")),
       true,
       {{"/f", 'f', false, 1, 0, "cannot parse inet time: yesterday"}}},
      {"ISO date",
       Multi(Resp("/f",
                  "<D:getlastmodified>1994-11-06T08:49:37Z</D:getlastmodified>"
                  "<D:getcontentlength>0</D:getcontentlength>")),
       true,
       {{"/f", 'f', true, 0, kTimeValue, ""}}},
      {"response without href is dropped",
       Multi("<D:response><D:propstat/></D:response>"),
       true,
       {}},
      {"quota-only failure has no effect",
       Multi(Resp("/", kDir) +
             "<D:response><D:href>/q</D:href><D:propstat><D:prop>"
             "<D:quota-used-bytes/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
             "</D:propstat><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
             "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"),
       true,
       {{"", 'd', true, 0, 0, ""}, {"/q", 'd', true, 0, 0, ""}}},
      {"UTF-8 name",
       Multi(Resp("/%C3%A9t%C3%A9/", kDir)),
       true,
       {{"/\xC3\xA9t\xC3\xA9", 'd', true, 0, 0, ""}}},
      {"non-UTF-8 name read as the code page",
       Multi(Resp("/%E9", kDir)),
       true,
       {{"/\xC3\xA9", 'd', true, 0, 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CDavXmlParser parser;
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(parser.ParseResponse(CStr(c.sXml.c_str()), list, c.bRequireLength, err, sErr))
        << sErr.GetRawString();
    // Must stop the test on a mismatch: the loop below calls GetNext once per expected record and
    // would run past the end of a shorter list.
    ASSERT_EQ(list.GetCount(), c.items.size()) << Dump(list);
    __POSITION* pos = list.GetHeadPosition();
    for (const Item& want : c.items) {
      const CFileInfo& got = list.GetNext(pos);
      EXPECT_EQ(std::string(got.sNameA), want.sName) << Dump(list);
      const char cKind = got.bIsFolder ? 'd' : got.bIsFile ? 'f' : '-';
      EXPECT_EQ(cKind, want.cKind) << Dump(list);
      EXPECT_EQ(got.rc, want.bRc) << Dump(list);
      EXPECT_EQ(got.size, want.nSize) << Dump(list);
      EXPECT_EQ(got.tMod_s, want.tMod) << Dump(list);
      // No row sends a creation date, and the parser is expected to fill that field with the
      // modification time.
      EXPECT_EQ(got.tCre_s, want.tMod) << Dump(list);
      EXPECT_EQ(std::string(got.sErr), want.sErr) << Dump(list);
    }
    // Start values of 1 show that GetSpace itself writes the zeros when it returns false. No row
    // gives both quota numbers, so false is right for them all.
    int64_t nAvail = 1, nUsed = 1;
    EXPECT_FALSE(parser.GetSpace(nAvail, nUsed));
    EXPECT_EQ(nAvail, 0);
    EXPECT_EQ(nUsed, 0);
  }
}

// GetSpace must report success only when both numbers were read. One missing or unreadable value
// ("lots") zeroes the other as well, so 24 used bytes come back as 0.
TEST(DavXmlParser, QuotaNeedsBothValues) {
  const struct {
    const char* pszProps;
    bool bKnown;
    int64_t nAvail, nUsed;
  } cases[] = {
      {"<D:quota-available-bytes>1000</D:quota-available-bytes><D:quota-used-bytes>24"
       "</D:quota-used-bytes>",
       true, 1000, 24},
      {"<D:quota-available-bytes>1000</D:quota-available-bytes>", false, 0, 0},
      {"<D:quota-used-bytes>24</D:quota-used-bytes>", false, 0, 0},
      {"<D:quota-available-bytes>lots</D:quota-available-bytes><D:quota-used-bytes>24"
       "</D:quota-used-bytes>",
       false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszProps);
    CDavXmlParser parser;
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(parser.ParseResponse(CStr(Multi(Resp("/", kDir + std::string(c.pszProps))).c_str()),
                                     list, false, err, sErr));
    int64_t nAvail = -1, nUsed = -1;
    EXPECT_EQ(parser.GetSpace(nAvail, nUsed), c.bKnown);
    EXPECT_EQ(nAvail, c.nAvail);
    EXPECT_EQ(nUsed, c.nUsed);
  }
}

TEST(DavXmlParser, MalformedRepliesAreRefused) {
  // Row one cuts the text inside the root's start tag: the XML declaration with its newline takes
  // 39 characters, so 60 leaves 21 more and ends after "xmlns:". The binary row gives its length,
  // 10, because the literal has a zero byte in it that would otherwise end the string after 7.
  const struct {
    const char* pszLabel;
    std::string sXml;
    size_t nKept;  // records read before the error
    bool bBinary;
  } cases[] = {
      {"unclosed element", Multi(Resp("/a", kDir)).substr(0, 60), 0, false},
      {"mismatched tags", "<D:multistatus xmlns:D=\"DAV:\"><D:response></D:href>", 0, false},
      {"not XML", "Internal Server Error", 0, false},
      {"empty", "", 0, false},
      {"junk after one good response",
       "<D:multistatus xmlns:D=\"DAV:\">" + Resp("/a", kDir) + "<D:response><", 1, false},
      {"binary", std::string("\x01\x02\x03\x04<x>\x00\x05\x06", 10), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CDavXmlParser parser;
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr sErr;
    // data() and size() carry the zero byte of the binary row into the parser; a plain c_str()
    // would lose the rest.
    EXPECT_FALSE(parser.ParseResponse(CStr(c.sXml.data(), static_cast<int>(c.sXml.size())), list,
                                      true, err, sErr));
    EXPECT_EQ(err, static_cast<TavErrType>(9));
    EXPECT_EQ(std::string(sErr).rfind("XML Parser error ", 0), 0u) << sErr.GetRawString();
    EXPECT_EQ(std::string(sErr).find(" -- Parsing binary: ") != std::string::npos, c.bBinary)
        << sErr.GetRawString();
    // Records reach the list while parsing goes on, so the one good response before the junk stays
    // in it although the call fails.
    EXPECT_EQ(list.GetCount(), c.nKept);
    // The same object reads a good reply afterwards.
    list.RemoveAll();
    // RemoveAll took out what the junk row left, so the count of 1 comes from this reply. A failed
    // parse must leave no state behind that spoils the next one.
    ASSERT_TRUE(parser.ParseResponse(CStr(Multi(Resp("/b", kDir)).c_str()), list, true, err, sErr));
    EXPECT_EQ(list.GetCount(), 1u);
  }
}

}  // namespace
