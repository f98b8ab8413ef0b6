// Tests of the multipart readers and writer, the header-block reader and
// the response-from-string reader: tables of valid and invalid bodies for
// both readers (each failure prints its body), the writer's boundary, and
// our bodies read back by Python's `email` parser.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-form.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;
using zemo::test::CTempDir;

Str B(const std::string& s) { return Str(s.data(), static_cast<int>(s.size())); }
std::string S(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

// "name|filename|type|content;" for each part, content in printable form.
std::string Dump(const TAV::CTavArray<FormDataPart>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.GetCount(); i++) {
    const FormDataPart& p = parts[i];
    s += S(p.m_sName) + "|" + S(p.m_sFileName) + "|" + S(p.m_sContentType) + "|" +
         S(GfPrintableA(p.m_sValue)) + ";";
  }
  return s;
}

// "Header=value,...|content;" for each part.
std::string Dump(const TAV::CTavArray<TavHttpMultipartBodyPart>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.GetCount(); i++) {
    const TavHttpMultipartBodyPart& p = parts[i];
    for (__POSITION* pos = p.m_headers.GetHeadPosition(); pos != nullptr;) {
      const CTavHttpHeaders::CPair* pPair = p.m_headers.GetNext(pos);
      s += S(pPair->m_value.m_sNameA) + "=" + S(pPair->m_value.m_sValueA) + ",";
    }
    s += "|" + S(GfPrintableA(p.m_sContent)) + ";";
  }
  return s;
}

const std::string kFormBody =
    "preamble\r\n"
    "--xyz\r\n"
    "Content-Disposition: form-data; name=\"a\"\r\n"
    "\r\n"
    "1\r\n"
    "--xyz  \r\n"
    "content-disposition: Form-Data; name=\"f\"; filename=\"a.txt\"\r\n"
    "Content-Type: Text/Plain; charset=utf-8\r\n"
    "X-Other: ignored\r\n"
    "\r\n"
    "line\r\n--xy\r\n\r\n"
    "--xyz\r\n"
    "Content-Disposition: form-data; name=empty\r\n"
    "\r\n"
    "\r\n"
    "--xyz--\r\n"
    "epilogue";

struct CFormCase {
  const char* label;
  const char* contentType;
  std::string body;
  bool ok;
  const char* result;  // Dump of the parts on success, the error text otherwise
};

TEST(MultipartFormTest, ValidAndInvalidBodies) {
  const CFormCase cases[] = {
      {"three parts, text around them", "multipart/form-data; boundary=xyz", kFormBody, true,
       "a|||1;f|a.txt|text/plain|line\\r\\n--xy\\r\\n;empty|||;"},
      {"last delimiter ends the body", "multipart/form-data;boundary= xyz ",
       "--xyz\r\nContent-Disposition: form-data; name=x\r\n\r\nv\r\n--xyz\r\n", true, "x|||v;"},
      {"binary content", "multipart/form-data, boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n" + std::string("\0\r\x01", 3) +
           "-\r\n--b--",
       true, "n|||&#0;\\r&#1;-;"},
      {"quoted boundary keeps its quotes", "multipart/form-data; boundary=\"q\"",
       "--\"q\"\r\nContent-Disposition: form-data; name=x\r\n\r\nv\r\n--\"q\"--", true, "x|||v;"},
      {"empty boundary", "multipart/form-data; boundary=",
       "--\r\nContent-Disposition: form-data; name=x\r\n\r\nv\r\n----", true, "x|||v;"},
      {"other media type", "multipart/mixed; boundary=xyz", kFormBody, false,
       "Wrong Content-Type: multipart/mixed; boundary=xyz"},
      {"no boundary parameter", "multipart/form-data; charset=x", kFormBody, false,
       "Wrong Content-Type: multipart/form-data; charset=x"},
      {"delimiter missing", "multipart/form-data; boundary=abc", kFormBody, false,
       "No boundary in form submit body: --abc"},
      {"delimiter ends the body", "multipart/form-data; boundary=b", "--b", false,
       "Cannot find end boundary in submit body: header_start=-1"},
      {"delimiter then one byte", "multipart/form-data; boundary=b", "--b\r", false,
       "Cannot find end boundary in submit body: header_start=3"},
      {"single dash after delimiter", "multipart/form-data; boundary=b", "--b-x\r\n", false,
       "Bad part start at pos 3 in submit body"},
      {"delimiter inside content", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=x\r\n\r\nv--b--", false,
       "Corrupted form submit body"},
      {"no next delimiter", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=x\r\n\r\nvalue", false,
       "Did not find boundary after value in form submit body"},
      {"wrong disposition", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: attachment; name=x\r\n\r\nv\r\n--b--", false,
       "Wrong content disposition in form submit body: attachment"},
      {"header line without LF", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data\rX\r\n\r\nv\r\n--b--", false,
       "No \n after header end in form submit body: header_end=35"},
      {"headers never end", "multipart/form-data; boundary=b", "--b\r\nName: v", false,
       "No \r in header end in form submit body: header_end=-1"},
      {"CR ends the body", "multipart/form-data; boundary=b", "--b\r\nName: v\r", false,
       "Bad header end in form submit body: header_end=12"},
  };
  for (const CFormCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + S(GfPrintableA(B(c.body))));
    TAV::CTavArray<FormDataPart> parts;
    TavTermErr err;
    Str sErr;
    const bool bOk = ParseMultipartFormData(B(c.body), c.contentType, parts, err, sErr);
    EXPECT_EQ(bOk, c.ok) << sErr.GetRawString();
    if (c.ok) {
      EXPECT_EQ(Dump(parts), c.result);
    } else {
      EXPECT_EQ(S(sErr), c.result);
      EXPECT_EQ(err, TavTErr_Failure);
    }
  }
}

TEST(MultipartFormTest, AppendsToTheArrayAndKeepsPartsBeforeAFailure) {
  TAV::CTavArray<FormDataPart> parts;
  parts.Add(FormDataPart());
  TavTermErr err;
  Str sErr;
  const std::string sBody =
      "--b\r\nContent-Disposition: form-data; name=x\r\n\r\nv\r\n"
      "--b\r\nContent-Disposition: inline\r\n\r\nw\r\n--b--";
  EXPECT_FALSE(ParseMultipartFormData(B(sBody), "multipart/form-data; boundary=b", parts, err,
                                      sErr));
  EXPECT_EQ(Dump(parts), "|||;x|||v;");
}

TEST(MultipartBodyTest, ValidAndInvalidBodies) {
  struct Case {
    const char* label;
    const char* contentType;
    std::string body;
    bool ok;
    const char* media;
    const char* result;
  } cases[] = {
      {"headers kept, repeats too", "multipart/mixed; boundary=\"b\"",
       "--b\r\nA: 1\r\nVia: x\r\nvia: y\r\nEmpty:\r\nnocolon\r\n\r\nbody\r\n--b--\r\n", true,
       "multipart/mixed", "A=1,via=y,Via=x,|body;"},
      {"no headers, two parts", "multipart/related;boundary=b",
       "--b\r\n\r\none\r\n--b\r\n\r\n\r\n--b\r\n", true, "multipart/related", "|one;|;"},
      {"not multipart", "text/plain; boundary=b", "--b--", false, "", "Wrong Content-Type: text/plain; boundary=b"},
      {"upper-case media type", "Multipart/mixed; boundary=b", "--b--", false, "",
       "Wrong Content-Type: Multipart/mixed; boundary=b"},
      {"empty boundary", "multipart/mixed; boundary=\"\"", "----", false, "",
       "Wrong Content-Type: multipart/mixed; boundary=\"\""},
      {"delimiter missing", "multipart/mixed; boundary=b", "text", false, "multipart/mixed",
       "No boundary in multipart body: --b"},
      {"corrupted", "multipart/mixed; boundary=b", "--b\r\n\r\nx--b--", false, "multipart/mixed",
       "Corrupted multipart body"},
      {"header CR without LF", "multipart/mixed; boundary=b", "--b\r\nA: 1\rB\r\n\r\n--b--", false,
       "multipart/mixed", "No \n after header end in multipart body: header_end=9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + S(GfPrintableA(B(c.body))));
    CTavHttpHeaders headers;
    headers.SetOutHeader("Content-Type", c.contentType);
    TAV::CTavArray<TavHttpMultipartBodyPart> parts;
    parts.Add(TavHttpMultipartBodyPart());
    Str sMedia = "stale";
    TavTermErr err;
    Str sErr;
    const bool bOk = TavHttpParseMultipartBody(headers, B(c.body), sMedia, parts, err, sErr);
    EXPECT_EQ(bOk, c.ok) << sErr.GetRawString();
    EXPECT_EQ(S(sMedia), c.media);
    EXPECT_EQ(c.ok ? Dump(parts) : S(sErr), c.result);
  }
}

TEST(MultipartWriteTest, ReadsBackAndEmptyArray) {
  TAV::CTavArray<TavHttpMultipartBodyPart> parts;
  Str sBody, sBoundary;
  TavHttpMakeMultipartBody(parts, sBody, sBoundary);
  EXPECT_EQ(sBoundary.GetLength(), 9 + 24) << sBoundary.GetRawString();
  EXPECT_EQ(S(sBody), "--" + S(sBoundary) + "--\r\n");

  TavHttpMultipartBodyPart part;
  part.m_headers.SetOutHeader("Content-Type", " text/plain ");
  part.m_headers.SetOutHeader("X-Id", "7");
  part.m_sContent = B(std::string("a\0\r\nb", 5));
  parts.Add(part);
  part = TavHttpMultipartBodyPart();
  parts.Add(part);
  TavHttpMakeMultipartBody(parts, sBody, sBoundary);
  EXPECT_EQ(S(sBody), "--" + S(sBoundary) + "\r\nContent-Type: text/plain\r\nX-Id: 7\r\n\r\n" +
                          std::string("a\0\r\nb", 5) + "\r\n--" + S(sBoundary) + "\r\n\r\n\r\n--" +
                          S(sBoundary) + "--\r\n");
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", "multipart/mixed; boundary=\"" + sBoundary + "\"");
  TAV::CTavArray<TavHttpMultipartBodyPart> back;
  Str sMedia;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(TavHttpParseMultipartBody(headers, sBody, sMedia, back, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(Dump(back), "Content-Type=text/plain,X-Id=7,|a&#0;\\r\\nb;|;");
}

// A part whose content holds the boundary makes it longer until it does
// not. The boundary depends on the clock's second, so the call is made
// again when the second changed in between.
TEST(MultipartWriteTest, BoundaryGrowsPastTheContent) {
  TAV::CTavArray<TavHttpMultipartBodyPart> parts;
  parts.Add(TavHttpMultipartBodyPart());
  for (int nTry = 0; nTry < 5; nTry++) {
    const time_t tBefore = time(nullptr);
    Str sBody, sFirst, sSecond;
    parts[0].m_sContent.Empty();
    TavHttpMakeMultipartBody(parts, sBody, sFirst);
    parts[0].m_sContent = "x" + sFirst + "-y" + sFirst + "z";
    TavHttpMakeMultipartBody(parts, sBody, sSecond);
    if (time(nullptr) != tBefore) continue;
    EXPECT_EQ(S(sSecond), S(sFirst) + "--");
    EXPECT_EQ(S(parts[0].m_sContent).find(S(sSecond)), std::string::npos);
    return;
  }
  FAIL() << "the clock's second changed in every try";
}

TEST(MultipartWriteTest, HeaderLinesTrimmedAndEmptyOnesLeftOut) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("B", "  two ");
  headers.SetOutHeader("a", "one");
  headers.SetOutHeader("C", "   ");
  EXPECT_EQ(S(TavHttpHeadersToStr(headers)), "a: one\r\nB: two\r\n");
  EXPECT_EQ(S(TavHttpHeadersToStr(CTavHttpHeaders())), "");
}

TEST(HttpResponseFromStrTest, StatusHeadersAndBody) {
  struct Case {
    const char* label;
    std::string text;
    bool ok;
    int status;
    const char* reason;
    const char* header;  // value of X-A
    const char* body;
    const char* error;
  } cases[] = {
      {"full", "HTTP/1.1 200 OK fine\r\nX-A: 1\r\nX-A: 2\r\n\r\nbody\r\n", true, 200, "OK fine",
       "2", "body\r\n", ""},
      {"no reason", "HTTP/1.1 204\r\n\r\n", true, 204, "", "", "", ""},
      {"no space", "garbage\r\nX-A: v\r\n\r\n", true, 0, "old", "v", "", ""},
      {"no CRLF", "HTTP/1.1 200 OK", false, 0, "", "", "",
       "Cannot parse server response: corrupted part of response"},
      {"CRLF first", "\r\nHTTP/1.1 200 OK\r\n\r\n", false, 0, "", "", "",
       "Cannot parse server response: corrupted part of response"},
      {"headers never end", "HTTP/1.1 200 OK\r\nX-A: 1", false, 0, "", "", "",
       "Cannot parse server response: No \r in header end in multipart body: header_end=-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TavHttpTxn txn;
    txn.m_sReasonA = "old";
    TavTermErr err;
    Str sErr;
    const bool bOk = TavHttpParseResponseFromStr(B(c.text), txn, err, sErr);
    ASSERT_EQ(bOk, c.ok) << sErr.GetRawString();
    if (!c.ok) {
      EXPECT_EQ(err, TavTErr_Closing);
      EXPECT_EQ(S(sErr), c.error);
      continue;
    }
    EXPECT_EQ(txn.m_nStatus, c.status);
    EXPECT_EQ(S(txn.m_sReasonA), c.reason);
    EXPECT_EQ(S(txn.GetRecvHeader("x-a")), c.header);
    EXPECT_EQ(S(txn.m_sRecvBodyStrA), c.body);
    EXPECT_TRUE(txn.m_bRespBodyComplete);
    EXPECT_EQ(txn.m_nRespBodyLen, static_cast<int64_t>(strlen(c.body)));
  }
}

// Our bodies read by Python's email parser: every part's headers and
// content arrive as we wrote them.
TEST(MultipartWriteTest, PythonEmailParserReadsOurBody) {
  if (!zemo::test::HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"text/plain", "first line\r\nsecond line"},
      {"application/octet-stream", std::string("\0\x01\xff--\r\n-- x\r\n", 13)},
      {"text/html", ""},
  };
  TAV::CTavArray<TavHttpMultipartBodyPart> parts;
  for (size_t i = 0; i < contents.size(); i++) {
    TavHttpMultipartBodyPart part;
    part.m_headers.SetOutHeader("Content-Type", contents[i].first.c_str());
    part.m_headers.SetOutHeader("Content-Transfer-Encoding", "binary");
    part.m_headers.SetOutHeader("Content-ID", ("<part" + std::to_string(i) + ">").c_str());
    part.m_sContent = B(contents[i].second);
    parts.Add(part);
  }
  Str sBody, sBoundary;
  TavHttpMakeMultipartBody(parts, sBody, sBoundary);
  CTempDir dir;
  dir.Write("msg", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
                       S(sBoundary) + "\"\r\n\r\n" + S(sBody));
  dir.Write("read.py",
            "import email, email.policy, sys\n"
            "msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(),"
            " policy=email.policy.HTTP)\n"
            "out = open(sys.argv[2], 'w')\n"
            "assert msg.is_multipart() and not msg.defects, msg.defects\n"
            "for p in msg.iter_parts():\n"
            "    out.write('%s %s %s\\n' % (p['Content-ID'], p.get_content_type(),"
            " p.get_payload(decode=True).hex()))\n");
  ASSERT_TRUE(zemo::test::RunToEnd(
      {"/usr/bin/python3", dir.File("read.py"), dir.File("msg"), dir.File("out")}));
  std::string sExpected;
  for (size_t i = 0; i < contents.size(); i++) {
    std::string sHex;
    for (unsigned char ch : contents[i].second) {
      static const char kHex[] = "0123456789abcdef";
      sHex += kHex[ch >> 4];
      sHex += kHex[ch & 15];
    }
    sExpected += "<part" + std::to_string(i) + "> " + contents[i].first + " " + sHex + "\n";
  }
  EXPECT_EQ(dir.Read("out"), sExpected);
}

}  // namespace
