// Tests of Tix records: an example record type with a nested one that
// follows the record pattern exactly as the record types of the system do,
// written and read through the Tix primitives.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-tix.h"
#include "portable/formats/tests/tix-fake-stream.h"

namespace {

using TAV::CStringT;
using tixtest::CFakeStream;
using tixtest::Std;
using namespace std::string_literals;

// The length is compared too, because a token may contain a NUL: "x\0y" has three characters and
// must not pass for "x".
bool IsToken(const CStringT<char>& s, const char* psz) {
  return s.GetLength() == static_cast<int>(strlen(psz)) && s.Compare(psz) == 0;
}

// Returns false in all cases, so a caller can set the error and leave in one statement.
bool Fail(TavTermErr& err, CStringT<char>& sErr, const char* pszPrefix, const CStringT<char>& s) {
  err = TavTErr_Failure;
  sErr = pszPrefix;
  sErr += s;
  return false;
}

// The nested record of the example. It follows the same pattern as CExample and has to leave the
// stream right after its own closing token, because the outer record reads on from there.
struct CChild {
  int32_t nX = 0;
  CStringT<char> sLabel;

  // The opening and closing tokens are written even if no field is. Unless bAll is set, a field
  // with its default value is left out; a reader that starts from a new record then gets the same
  // value.
  bool PutTix(TavStream& s, bool bAll, int nLevel, TavTermErr& err, CStringT<char>& sErr) const {
    if (!s.PutStr("<Child>\n", err, sErr)) return false;
    if ((bAll || nX != 0) && !PutTixInt32No(s, "x", nLevel, nX, err, sErr)) return false;
    if ((bAll || !sLabel.IsEmpty()) && !PutTixCStringA(s, "label", nLevel, sLabel, err, sErr)) {
      return false;
    }
    return s.PutStr("</Child>\n", err, sErr);
  }
  bool GetTix(TavStream& s, TavTermErr& err, CStringT<char>& sErr) {
    if (!GetTixObjPrefix(s, "Child", err, sErr)) return false;
    for (;;) {
      CStringT<char> sTok;
      bool bQuoted;
      if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
      // Checked before the comparison with the closing token, so a quoted "</Child>" can never end
      // the record.
      if (bQuoted) return Fail(err, sErr, "string where token expected: ", sTok);
      bool bOk;
      if (IsToken(sTok, "</Child>")) return true;
      if (IsToken(sTok, "x")) {
        bOk = GetTixInt32No(s, nX, err, sErr);
      } else if (IsToken(sTok, "label")) {
        bOk = GetTixCStringA(s, sLabel, err, sErr);
      } else {
        // A field with an unknown name is passed over with its whole value, nested records
        // included, so texts with additional fields still read.
        bOk = GetTixSkip(s, sTok, err, sErr);
      }
      if (!bOk) return false;
    }
  }
  bool operator==(const CChild& o) const { return nX == o.nX && sLabel.IsEqual(o.sLabel); }
};

struct CExample {
  int32_t nCount = 0;
  int64_t nBig = 0;
  uint32_t nFlags = 0;
  // The one number whose default is not 0. A mode of 0 is therefore a changed value and gets
  // written, while 0644 is left out.
  uint32_t nMode = 0644;
  bool bOn = false;
  CStringT<char> sName;
  CStringT<char16_t> sTitle;
  CChild child;

  // Writes the fields in a fixed order and stops at the first failed write. nLevel sets the
  // indentation of the fields.
  bool PutTix(TavStream& s, bool bAll, int nLevel, TavTermErr& err, CStringT<char>& sErr) const {
    // A new record supplies the defaults, so the conditions below follow the member initializers
    // and need no numbers of their own.
    const CExample def;
    if (!s.PutStr("<Example>\n", err, sErr)) return false;
    if ((bAll || nCount != def.nCount) && !PutTixInt32No(s, "count", nLevel, nCount, err, sErr)) {
      return false;
    }
    if ((bAll || nBig != def.nBig) && !PutTixInt64No(s, "big", nLevel, nBig, err, sErr)) {
      return false;
    }
    if ((bAll || nFlags != def.nFlags) && !PutTixUInt32No(s, "flags", nLevel, nFlags, err, sErr)) {
      return false;
    }
    if ((bAll || nMode != def.nMode) &&
        !PutTixUInt32No_Octal(s, "mode", nLevel, nMode, err, sErr)) {
      return false;
    }
    // PutTixBool does not end its line, unlike the other field writers used here, so the line feed
    // is written separately. Without it the next field would land on the same line.
    if ((bAll || bOn != def.bOn) &&
        !(PutTixBool(s, "on", nLevel, bOn, err, sErr) && s.PutChar('\n', err, sErr))) {
      return false;
    }
    if ((bAll || !sName.IsEmpty()) && !PutTixCStringA(s, "name", nLevel, sName, err, sErr)) {
      return false;
    }
    if ((bAll || !sTitle.IsEmpty()) && !PutTixCString(s, "title", nLevel, sTitle, err, sErr)) {
      return false;
    }
    // An unchanged child is left out completely, name included. When it is written, its fields go
    // one level deeper, which gives the two blanks in front of "x = 1".
    if (bAll || !(child == def.child)) {
      if (!s.PutStr("child = ", err, sErr) || !child.PutTix(s, bAll, nLevel + 1, err, sErr)) {
        return false;
      }
    }
    return s.PutStr("</Example>\n", err, sErr);
  }

  // Called after the name was read; consumes the value that belongs to it. The name is passed to
  // GetTixBool as well, since its error text contains it: "Name on = Bool: bad value yes".
  bool ReadField(TavStream& s, const CStringT<char>& sTok, TavTermErr& err, CStringT<char>& sErr) {
    if (IsToken(sTok, "count")) return GetTixInt32No(s, nCount, err, sErr);
    if (IsToken(sTok, "big")) return GetTixInt64No(s, nBig, err, sErr);
    if (IsToken(sTok, "flags")) return GetTixUInt32No(s, nFlags, err, sErr);
    if (IsToken(sTok, "mode")) return GetTixUInt32No_Octal(s, nMode, err, sErr);
    if (IsToken(sTok, "on")) return GetTixBool(s, "on", bOn, err, sErr);
    if (IsToken(sTok, "name")) return GetTixCStringA(s, sName, err, sErr);
    if (IsToken(sTok, "title")) return GetTixCString(s, sTitle, err, sErr);
    // The child is read into the existing member without a reset, so fields missing from its text
    // keep their values.
    if (IsToken(sTok, "child")) return child.GetTix(s, err, sErr);
    return GetTixSkip(s, sTok, err, sErr);
  }
  // Returns at the first unquoted "</Example>" and reads nothing after it. The record is not
  // reset, and after a failure the fields read before it stay changed.
  bool GetTix(TavStream& s, TavTermErr& err, CStringT<char>& sErr) {
    if (!GetTixObjPrefix(s, "Example", err, sErr)) return false;
    for (;;) {
      CStringT<char> sTok;
      bool bQuoted;
      if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
      if (bQuoted) return Fail(err, sErr, "string where token expected: ", sTok);
      if (IsToken(sTok, "</Example>")) return true;
      if (!ReadField(s, sTok, err, sErr)) return false;
    }
  }
  bool operator==(const CExample& o) const {
    return nCount == o.nCount && nBig == o.nBig && nFlags == o.nFlags && nMode == o.nMode &&
           bOn == o.bOn && sName.IsEqual(o.sName) && sTitle.IsEqual(o.sTitle) && child == o.child;
  }
};

// A failed write is reported but the text so far is still returned, as a fatal gtest check cannot
// be used in a function that returns a value.
std::string WriteExample(const CExample& ex, bool bAll) {
  CFakeStream stream;
  TavTermErr err;
  CStringT<char> sMsg;
  EXPECT_TRUE(ex.PutTix(stream, bAll, 0, err, sMsg)) << Std(sMsg);
  return stream.m_sWritten;
}

struct CExampleRead {
  bool bOk;
  CExample ex;
  TavErrType eErr;
  std::string sMsg;
};

// Works on a copy of the starting record. A test can put a value there and see whether the read
// leaves it alone.
CExampleRead ReadExample(const std::string& sText, const CExample& start = CExample()) {
  CFakeStream stream(sText);
  TavTermErr err;
  CStringT<char> sMsg;
  CExampleRead r{false, start, TavTErr_None, ""};
  r.bOk = r.ex.GetTix(stream, err, sMsg);
  r.eErr = err.m_eErr;
  r.sMsg = Std(sMsg);
  return r;
}

// A value away from its default for each field, mostly at the edge of its range. The name holds
// all 256 byte values, NUL, quote, backslash and line feed among them, so the quoting has to cope
// with each.
CExample FullExample() {
  CExample ex;
  ex.nCount = INT32_MIN;
  ex.nBig = INT64_MAX;
  ex.nFlags = UINT32_MAX;
  ex.nMode = 0755;
  ex.bOn = true;
  for (int i = 255; i >= 0; i--) ex.sName.AppendChar(static_cast<char>(i));
  // The literal is split because a hex escape takes all hex digits that follow: in one piece, the
  // 'e' would be read as part of \x9F.
  ex.sTitle = GfUtf8ToUnicode(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80");
  ex.child.nX = -1;
  // The closing token of the outer record as a string value; it must come back as text and not end
  // the read.
  ex.child.sLabel = "</Example>";
  return ex;
}

// The fields big, flags, title and the child's label keep their defaults and so are missing from
// the text. The mode is written in octal with a leading 0, and a quote and a line feed in the name
// are escaped.
TEST(TixRecords, WriteTheDocumentedText) {
  CExample ex;
  ex.nCount = 3;
  ex.nMode = 0700;
  ex.bOn = true;
  ex.sName = "a \"b\"\n";
  ex.child.nX = 1;
  EXPECT_EQ(WriteExample(ex, false),
            "<Example>\n"
            "count = 3\n"
            "mode = 0700\n"
            "on = Yes\n"
            "name = \"a \\\"b\\\"\\n\"\n"
            "child = <Child>\n"
            "  x = 1\n"
            "</Child>\n"
            "</Example>\n");
  EXPECT_EQ(WriteExample(CExample(), false), "<Example>\n</Example>\n");
}

TEST(TixRecords, RoundTripKeepsEveryValue) {
  for (bool bAll : {true, false}) {
    SCOPED_TRACE(bAll ? "all fields" : "changed fields");
    for (const CExample& ex : {FullExample(), CExample()}) {
      std::string sText = WriteExample(ex, bAll);
      // Reads into a default record. The texts with changed fields only depend on this, because an
      // omitted field says nothing about its value.
      CExampleRead r = ReadExample(sText);
      ASSERT_TRUE(r.bOk) << r.sMsg << "\n" << sText;
      EXPECT_TRUE(r.ex == ex) << sText;
      // Writing the record just read must give the same text, so reading and saving a file again
      // does not alter it.
      EXPECT_EQ(WriteExample(r.ex, bAll), sText);
    }
  }
}

TEST(TixRecords, HandEditedTextsRead) {
  CExample start;
  start.nFlags = 9;  // not in the texts: must survive the read
  // In the case with a field inside the nested record, the unknown y holds a <Child> of its own.
  // Skipping has to match that inner closing token, or the outer child would end too early; x must
  // be 2 and not 5.
  struct {
    const char* pszLabel;
    std::string sText;
    int32_t nCount;
    int32_t nChildX;
    bool bOn;
  } cases[] = {
      {"comments, CR LF and indentation",
       "# settings\r\n<Example>\r\n\tcount = 4 # four\r\n   on = T\r\n</Example>\r\n", 4, 0, true},
      {"fields in any order, the later value wins",
       "<Example> on = Yes count = 1 on = No count = 2 </Example>", 2, 0, false},
      {"unknown fields of every form",
       "<Example>\n future = 12\n note = \"<b>\"\n sub = <Other> a = 1 </Other>\n"
       " list = ( 1 2 )\n count = 6\n</Example>",
       6, 0, false},
      {"nested record without =", "<Example> child <Child> x = 8 </Child> </Example>", 0, 8, false},
      {"unknown field inside the nested record",
       "<Example> child = <Child> y = <Child> x = 5 </Child> x = 2 </Child> </Example>", 0, 2,
       false},
      {"last token without line end", "<Example> count = 7 </Example>", 7, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CExampleRead r = ReadExample(c.sText, start);
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.ex.nCount, c.nCount);
    EXPECT_EQ(r.ex.child.nX, c.nChildX);
    EXPECT_EQ(r.ex.bOn, c.bOn);
    EXPECT_EQ(r.ex.nFlags, 9u);
  }
}

TEST(TixRecords, MalformedTextsFailWithTheirTexts) {
  // Names, '=' and values are separate tokens, so "mode=0755" is one unknown name. The skipper
  // then expects '=' and meets "count", which explains that message. The value "yes" fails
  // although "Yes" reads, so case matters.
  struct {
    const char* pszLabel;
    std::string sText;
    TavErrType eErr;
    std::string sMsg;
  } cases[] = {
      {"wrong type", "<Other>\n</Other>\n", TavTErr_Failure,
       "Bad object prefix '<Other>', '<Example>' expected"},
      {"quoted token for a name", "<Example>\n\"count\" = 1\n", TavTErr_Failure,
       "string where token expected: count"},
      {"no blanks around =: the next name is taken for =",
       "<Example>\nmode=0755\ncount = 1\n</Example>\n", TavTErr_Failure,
       "expected '=' when skipping, got count"},
      {"a value error ends the read", "<Example>\non = yes\n</Example>\n", TavTErr_Failure,
       "Name on = Bool: bad value yes"},
      {"closing token missing", "<Example>\ncount = 1\n", TavTErr_EndOfData,
       "GetChar: end of string"},
      {"nested record of the wrong type", "<Example> child = <Other> </Other> </Example>",
       TavTErr_Failure, "Bad object prefix '<Other>', '<Child>' expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CExampleRead r = ReadExample(c.sText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, c.eErr);
    EXPECT_EQ(r.sMsg, c.sMsg);
  }
}

// The examples of the format description: every "tix" block is one record
// of the example type there, and reads.
TEST(TixFormatDocument, EveryExampleReads) {
  std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path().parent_path();
  std::vector<std::string> blocks;
  {
    std::ifstream in(folder / "FORMAT.md");
    bool bInBlock = false;
    for (std::string sLine; std::getline(in, sLine);) {
      if (sLine.rfind("```", 0) == 0) {
        bInBlock = !bInBlock && sLine == "```tix";
        // The new entry is added together with the flag, so back() below always has a block to
        // append to.
        if (bInBlock) blocks.emplace_back();
      } else if (bInBlock) {
        // getline drops the line feed; it is put back so that the tokens of two lines do not run
        // together.
        blocks.back() += sLine + "\n";
      }
    }
  }
  // Guards against passing with no examples found.
  ASSERT_GE(blocks.size(), 2u);
  for (const std::string& s : blocks) {
    SCOPED_TRACE(s);
    CExampleRead r = ReadExample(s);
    EXPECT_TRUE(r.bOk) << r.sMsg;
  }
}

}  // namespace
