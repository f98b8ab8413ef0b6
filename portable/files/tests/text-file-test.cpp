// Covers the text readers and writers: byte-order-mark detection, line
// ends, character reads, whole-text reads and the written forms.
#include "portable/files/tav-text-file.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;
using Dec = CTavStringReaderDecoder;

// Expected values are written as UTF-8 bytes, so lines read as UTF-16 go through here before they
// are compared.
std::string U8(const CWStr& s) { return GfUnicodeToUtf8(s).GetRawString(); }

struct CReadCase {
  const char* pszLabel;
  std::string sBytes;
  std::vector<std::string> lines;
  Dec::Encoding found;
};

TEST(TextReader, AutomaticReaderFindsTheEncoding) {
  // The UTF-16 rows pass a length because their zero bytes would end a plain C string: FF FE, then
  // A, line feed and B at two bytes each make 8. The first literal is split after \xFE since the A
  // would otherwise be read as another hex digit. In the "only cr" row, both carriage returns and
  // the line feed end one empty line, leaving "" and "x".
  const CReadCase cases[] = {
      {"utf16le",
       std::string("\xFF\xFE"
                   "A\0\n\0B\0",
                   8),
       {"A", "B"},
       Dec::enUtf16LE},
      {"utf16be", std::string("\xFE\xFF\0A\0\n", 6), {"A"}, Dec::enUtf16BE},
      {"utf8", "\xEF\xBB\xBFZ\xC3\xAB", {"Z\xC3\xAB"}, Dec::enUtf8},
      {"two bytes", "AB", {"AB"}, Dec::enAscii},
      {"crlf", "A\r\nB", {"A", "B"}, Dec::enAscii},
      {"only cr", "\r\r\nx", {"", "x"}, Dec::enAscii},
      {"empty", "", {}, Dec::enAscii},
  };
  for (const auto& c : cases) {
    CTavMemoryStream ms(c.sBytes.data(), c.sBytes.size());
    Dec rd(&ms);
    CWStr sLine;
    CStr sMsg;
    std::vector<std::string> got;
    while (rd.ReadLine(sLine, sMsg)) got.push_back(U8(sLine));
    // A last line without a line end still counts, as "B" does, while empty input gives no line at
    // all.
    EXPECT_EQ(c.lines, got) << c.pszLabel;
    EXPECT_EQ(c.found, rd.GetEncoding()) << c.pszLabel;
    EXPECT_TRUE(rd.EndOfFile()) << c.pszLabel;
  }
}

TEST(TextReader, LineCountCharsAndUnread) {
  std::string s = "A\r\nB";
  CTavMemoryStream ms(s.data(), s.size());
  Dec rd(&ms);
  CWStr sLine;
  CStr sMsg;
  ASSERT_TRUE(rd.ReadLine(sLine, sMsg));
  EXPECT_EQ(1, rd.GetLineCount());

  std::string t = "ab\nc";
  CTavMemoryStream ms2(t.data(), t.size());
  Dec chars(&ms2, Dec::enAscii);
  std::u16string got;
  char16_t ch;
  while (chars.ReadChar(ch, sMsg)) {
    got += ch;
    // This holds just once: the character read again is compared but not appended, so the next
    // pass makes got "ab\n". Unreading must step back exactly one character for the final text to
    // come out whole.
    if (got == u"ab") {
      chars.UnreadChar();
      ASSERT_TRUE(chars.ReadChar(ch, sMsg));
      EXPECT_EQ(u'b', ch);
    }
  }
  EXPECT_EQ(u"ab\nc", got);
}

TEST(TextReader, ReadAllDetectsMarks) {
  std::string s(
      "\xFF\xFE"
      "h\0i\0",
      6);
  CTavMemoryStream ms(s.data(), s.size());
  Dec rd(&ms);
  CWStr sText;
  CStr sMsg;
  ASSERT_TRUE(rd.ReadAll(sText, sMsg));
  EXPECT_EQ("hi", U8(sText));
  EXPECT_EQ(Dec::enUtf16LE, rd.GetEncoding());
  std::string t = "\xEF\xBB\xBFok";
  CTavMemoryStream ms2(t.data(), t.size());
  Dec rd2(&ms2, Dec::enAscii);  // an explicit encoding keeps the mark as text
  ASSERT_TRUE(rd2.ReadAll(sText, sMsg));
  // The three mark bytes become one character each, and "ok" adds two.
  EXPECT_EQ(5, sText.GetLength());
}

TEST(TextWriter, MarksNewLinesAndFiles) {
  TAV::CTavArray<unsigned char> arr;
  CTavMemoryStream ms(arr, true, false);
  CTavStringWriterEncoder wr(&ms);
  CStr sMsg;
  ASSERT_TRUE(wr.WriteLine(u"A", sMsg));
  ASSERT_TRUE(wr.WriteLine(u"B\n", sMsg));  // already ends with a line feed
  // Ten bytes: the mark takes two, then A, line feed, B and line feed take two each. The mark
  // comes once, not per line, and "B\n" gains no second line feed.
  EXPECT_EQ(std::string("\xFF\xFE"
                        "A\0\n\0B\0\n\0",
                        10),
            std::string(reinterpret_cast<const char*>(arr.GetData()), arr.GetCount()));
  // Reopening at 0 drops the ten earlier bytes, so the array then holds just the three bytes of
  // "x\r\n".
  ms.OpenMemToWrite(0);
  wr.UseByteOrderMarker(false);
  wr.SetNewLineSequence("\r\n");
  wr.SetEncoding(Dec::enMBCS);
  ASSERT_TRUE(wr.WriteLine(u"x", sMsg));
  EXPECT_EQ("x\r\n", std::string(reinterpret_cast<const char*>(arr.GetData()), arr.GetCount()));

  zemo::test::CTempDir dir;
  CWStr sPath = GfUtf8ToUnicode(CStr(dir.File("t.txt").c_str()));
  {
    // The block ends the writer's life before the file is read back.
    CTavOutputTextFile out;
    ASSERT_TRUE(out.CreateTextFile(sPath, Dec::enUtf8, sMsg)) << sMsg.GetRawString();
    ASSERT_TRUE(out.WriteLine(u"", sMsg));
    ASSERT_TRUE(out.WriteLine(u"\u00e9", sMsg));
  }
  EXPECT_EQ("\xEF\xBB\xBF\n\xC3\xA9\n", dir.Read("t.txt"));
  CTavInputTextFile in;
  ASSERT_TRUE(in.OpenTextFile(sPath, Dec::enAuto, sMsg));
  CWStr sLine;
  ASSERT_TRUE(in.ReadLine(sLine, sMsg));
  EXPECT_TRUE(sLine.IsEmpty());
  ASSERT_TRUE(in.ReadLine(sLine, sMsg));
  EXPECT_EQ("\xC3\xA9", U8(sLine));
  // The line feed that ends the second line does not open a third, empty one.
  EXPECT_FALSE(in.ReadLine(sLine, sMsg));
  EXPECT_TRUE(in.EndOfFile());
}

}  // namespace
