// Tests of the file information record: its Tic and JSON forms, equality,
// the attribute word's conversions and the diagnostic texts.

#include "portable/files/tav-file-info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <sstream>
#include <string>

#include "portable/formats/tav-json-write.h"
#include "testsupport/assert-capture.h"
#include "testsupport/env-scope.h"

namespace {

using TAV::CStringT;
using namespace std::string_literals;

// Passes the length along, because names may hold zero bytes and a plain conversion would stop at
// the first one.
std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }
CStringT<char> Tav(const std::string& s) {
  return CStringT<char>(s.data(), static_cast<int>(s.size()));
}

// Every field of the record, for whole-record comparisons.
std::string Fields(const CFileInfo& fi) {
  // Returning text instead of a bool makes a failed comparison show which field differs. A field
  // added to the record must be added here too, or the round trips below will not notice its loss.
  // The checksum kind is cast to int so that it prints as a number, and the switch back to decimal
  // is needed because std::hex stays in force on the stream.
  std::ostringstream o;
  o << "name=" << Std(fi.sNameA) << " F" << fi.bIsFolder << " L" << fi.bIsLink << " f" << fi.bIsFile
    << " np" << fi.bLinkTargetNotPath << " rc" << fi.rc << " ckt=" << int(fi.nCkSumType)
    << " attrs=" << std::hex << fi.dwBitAttrs << std::dec << " mod=" << fi.tMod_s
    << " cre=" << fi.tCre_s << " ab=" << fi.dwAbilities << " size=" << fi.size
    << " id=" << fi.file_id << " cks=" << Std(fi.sCheckSumA) << " dsp=" << Std(fi.sDisplayName)
    << " cmt=" << Std(fi.sComment) << " eErr=" << fi.eErr.m_eErr << " sErr=" << Std(fi.sErr)
    << " tgt=" << Std(fi.sLinkTarget) << " own=" << Std(fi.sOwner) << " acl=" << Std(fi.sAcl);
  return o.str();
}

// A record with every field away from its empty value.
CFileInfo FullRecord() {
  CFileInfo fi;
  // Holds both Tic delimiters and a zero byte, so a reader that searched for the delimiter instead
  // of using the length would cut the name short.
  fi.sNameA = Tav("na|me:\0x"s);
  fi.bIsFile = true;
  fi.bIsLink = true;
  // The empty value of rc is true, so false is the value that shows a loss.
  fi.rc = false;
  fi.nCkSumType = 200;
  // One below 0xFFFFFFFF, which the attribute code treats as an invalid word, so this is the
  // largest ordinary value.
  fi.dwBitAttrs = 0xFFFFFFFE;
  fi.tMod_s = 4000000000u;
  fi.tCre_s = 1;
  fi.dwAbilities = 0x12345678;
  // The two 64-bit fields sit at their upper limits, to catch a reader that goes through a
  // narrower or signed type.
  fi.size = INT64_MAX;
  fi.file_id = UINT64_MAX;
  fi.sCheckSumA = "d41d8cd98f00b204e9800998ecf8427e";
  fi.sDisplayName = "Display \xC3\xA9";
  fi.sComment = "a \"comment\"\n";
  fi.eErr = TavTerr_NotFound;
  fi.sErr = "not there";
  fi.sLinkTarget = "/target";
  fi.sOwner = "user:group";
  fi.sAcl = "acl";
  return fi;
}

// Writes records to text and reads them back through string streams. m_err and m_sMsg are shared
// by the helpers and hold the outcome of the latest call, so a test must look at them before it
// calls another helper.
class FileInfoStreams : public ::testing::Test {
 protected:
  std::string ToTic(const CFileInfo& fi) {
    CStringT<char> sOut;
    TavStrStream stream(sOut);
    stream.Open(false, m_err, m_sMsg);
    EXPECT_TRUE(fi.PutTic(stream, m_err, m_sMsg));
    return Std(sOut);
  }
  // Does not check the result itself, because the error tests expect false. Whatever fi held
  // before the call is left for GetTic to deal with, which several tests rely on.
  bool FromTic(const std::string& sText, CFileInfo& fi) {
    CStringT<char> sData = Tav(sText);
    TavStrStream stream(sData);
    stream.Open(true, m_err, m_sMsg);
    return fi.GetTic(stream, m_err, m_sMsg);
  }
  std::string ToJson(const CFileInfo& fi, int nIndent, bool bAll, unsigned int nFlags) {
    CStringT<char> sOut;
    TavStrStream stream(sOut);
    stream.Open(false, m_err, m_sMsg);
    EXPECT_TRUE(fi.PutJson(stream, nIndent, bAll, nFlags, m_err, m_sMsg));
    return Std(sOut);
  }
  // bSkipOnly is handed to GetJson, which then checks the text without taking its values.
  bool FromJson(const std::string& sText, CFileInfo& fi, bool bSkipOnly = false) {
    CStringT<char> sData = Tav(sText);
    TavStrStream stream(sData);
    stream.Open(true, m_err, m_sMsg);
    return fi.GetJson(stream, 0, bSkipOnly, m_err, m_sMsg);
  }

  TavTermErr m_err;
  CStringT<char> m_sMsg;
};

// ---------------------------------------------------------------------------
// Tic form

TEST_F(FileInfoStreams, TicOfTheEmptyRecord) {
  // Two empty values are not zero: an unknown size is -1 and r, the tag of rc, is 1. Strings are
  // written as tag, length and bytes, numbers as tag and value, and empty fields are not left out.
  EXPECT_EQ(ToTic(CFileInfo()),
            "[n:0:|A=0|b=0|c=0|m=0|s=-1|d:0:|e:0:|f=0|F=0|L=0|r=1|i=0|y=0|z:0:|R:0:|t=0|1:0:|2:0:|"
            "3:0:|]");
}

TEST_F(FileInfoStreams, TicRoundTripKeepsEveryField) {
  CFileInfo folder;
  folder.sNameA = "docs";
  folder.SetFolder();
  folder.dwBitAttrs = QzAttr_UnixBits | 0755;
  CFileInfo link;
  link.SetLink(true, false);
  for (const CFileInfo& fi : {FullRecord(), folder, link, CFileInfo()}) {
    // Starting from a full record means that a tag the writer or the reader forgot leaves an old
    // value behind and fails the comparison.
    CFileInfo back = FullRecord();    // every field must be overwritten
    back.bLinkTargetNotPath = false;  // the one field the Tic form does not carry
    ASSERT_TRUE(FromTic(ToTic(fi), back)) << Std(m_sMsg);
    EXPECT_EQ(Fields(back), Fields(fi));
  }
}

TEST_F(FileInfoStreams, TicEmptyBracketsResetOnlyTheAsideFields) {
  // Reading does not clear the record first. Without tags the ordinary fields keep their old
  // values, and just these three change, the attribute word becoming 0xFFFFFFFF rather than 0.
  // Callers that want a fresh record must pass an empty one.
  CFileInfo fi = FullRecord();
  ASSERT_TRUE(FromTic("[]", fi));
  CFileInfo expected = FullRecord();
  expected.dwBitAttrs = 0xFFFFFFFF;
  expected.nCkSumType = 0;
  expected.eErr = TavTErr_None;
  EXPECT_EQ(Fields(fi), Fields(expected));
}

TEST_F(FileInfoStreams, TicLegacyAttributeWord) {
  // The old tag "a" carries a Windows attribute word that also sets the kind: 1040 is 1024 + 16,
  // so link and folder. For a plain file the bits are kept and the record's own flags added: 3 is
  // 1 + 2 and gives 0x50000003. If "A" is present, in either order, "a" is ignored altogether,
  // kinds included; "A=-1" counts as absent.
  struct {
    const char* pszText;
    bool bFolder, bLink, bFile;
    uint32_t dwAttrs;
  } cases[] = {
      {"[a=16|]", true, false, false, 0},
      {"[a=32|]", false, false, true, 0x800020},
      {"[a=1024|]", false, true, false, 0},
      {"[a=1040|]", true, true, false, 0},
      {"[a=3|]", false, false, true, 0x50000003},
      {"[a=-1|]", false, false, false, 0xFFFFFFFF},
      {"[a=32|A=5|]", false, false, false, 5},
      {"[A=5|a=16|]", false, false, false, 5},
      {"[a=16|A=-1|]", true, false, false, 0},
      // A peer's word wider than 16 bits is cut, not reported as a
      // programming error: 0x10020 carries the archive bit only.
      {"[a=65568|]", false, false, true, 0x800020},
  };
  // The strict Windows conversion asserts on words wider than 16 bits, so the empty capture proves
  // that the reader cuts the word before converting it.
  zemo::test::CAssertCapture capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CFileInfo fi;
    ASSERT_TRUE(FromTic(c.pszText, fi)) << Std(m_sMsg);
    EXPECT_EQ(fi.bIsFolder, c.bFolder);
    EXPECT_EQ(fi.bIsLink, c.bLink);
    EXPECT_EQ(fi.bIsFile, c.bFile);
    EXPECT_EQ(fi.dwBitAttrs, c.dwAttrs);
  }
  EXPECT_TRUE(capture.Exprs().empty());
}

TEST_F(FileInfoStreams, TicTagsInAnyOrderAndUnknownTagsSkipped) {
  CFileInfo expected;
  expected.sNameA = "x";
  expected.size = 12;
  expected.tMod_s = 99;
  expected.bIsFile = true;
  expected.nCkSumType = 3;
  expected.eErr = TavTerr_NotFound;
  CFileInfo fi;
  // Z, Y, X and W are unknown tags of different shapes: a number too long for 64 bits, a string
  // with a delimiter inside, a nested list and a nested structure. Each must be skipped by its
  // shape up to its true end, or the known tags after it would be misread.
  ASSERT_TRUE(
      FromTic("[t=17|Z=123456789012345678901|f=1|Y:3:a|b|m=99|X[q(\n:1:a|)]s=12|"
              "W{=1|=2||}y=3|n:1:x|A=0|]",
              fi))
      << Std(m_sMsg);
  EXPECT_EQ(Fields(fi), Fields(expected));
  CFileInfo repeated;
  ASSERT_TRUE(FromTic("[n:1:a|n:1:b|]", repeated));
  EXPECT_STREQ(repeated.sNameA, "b") << "the last value of a repeated tag wins";
  CFileInfo negative;
  // For this tag the sign is dropped, so -7 is read as 7, whereas the error table below refuses a
  // negative value for "y" and "i".
  ASSERT_TRUE(FromTic("[m=-7|]", negative)) << "other writers store negative unsigned times";
  EXPECT_EQ(negative.tMod_s, 7);
}

TEST_F(FileInfoStreams, TicErrors) {
  // Posn counts the bytes taken so far. In "[m=4294967296|]" the value is one more than 32 bits
  // can hold, and the error is raised after the closing delimiter, the 14th byte. Text that ends
  // before the bracket gives TavTErr_EndOfData instead of TavTErr_Failure, so a caller can tell
  // cut-off data from malformed data.
  struct {
    const char* pszText;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {"x", TavTErr_Failure, "GetTicPrefix: Posn 1: bad type 'x' (78), '[' expected"},
      {"[A=x|]", TavTErr_Failure, "Posn 4: @A: bad char x after Int number. '|' expected."},
      {"[n:5:ab|]", TavTErr_Failure, "Posn 5: @n: string length 5 beyond the end of the data"},
      {"[n:1:ab|]", TavTErr_Failure, "Posn 7: @n: string delimiter wrong: b"},
      {"[n:-3:|]", TavTErr_Failure, "Posn 6: @n: bad string length -3"},
      {"[?;]", TavTErr_Failure, "Cannot skip: Posn 2: type='3B' name='3F'"},
      {"[m=4294967296|]", TavTErr_Failure, "Posn 14: @m: number too large for UInt32"},
      {"[s=99999999999999999999|]", TavTErr_Failure, "Posn 24: @s: number too large for Int64"},
      {"[i=-1|]", TavTErr_Failure, "Posn 4: @i: bad char 2D after UInt64 number. '|' expected"},
      {"[y=-2|]", TavTErr_Failure, "Posn 6: @y: negative number 2 where unsigned expected."},
      {"[f=5|]", TavTErr_Failure, "Posn 4: @f: bad char 5, '0/1' expected"},
      {"[n:0:|", TavTErr_EndOfData, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CFileInfo fi;
    EXPECT_FALSE(FromTic(c.pszText, fi));
    EXPECT_EQ(m_err, c.eErr);
    EXPECT_EQ(Std(m_sMsg), c.pszMsg);
  }
}

// ---------------------------------------------------------------------------
// JSON form

TEST_F(FileInfoStreams, JsonLeavesOutEmptyValuesUnlessAllAreAsked) {
  EXPECT_EQ(ToJson(CFileInfo(), 0, false, 0), "{}");
  EXPECT_EQ(ToJson(CFileInfo(), 3, false, enJsonPutPretty), "{}");
  // With all fields asked for, size and file_id are still written as strings, which keeps 64-bit
  // values exact for readers that hold numbers as doubles; the narrower numbers stay bare.
  EXPECT_EQ(ToJson(CFileInfo(), 0, true, 0),
            R"({"sNameA":"","dwBitAttrs":0,"dwAbilities":0,"tCre_s":0,"tMod_s":0,"size":"-1",)"
            R"("sDisplayName":"","sComment":"","bIsFile":false,"bIsFolder":false,)"
            R"("bIsLink":false,"rc":true,"file_id":"0","nCkSumType":0,"sCheckSumA":"",)"
            R"("sErr":""})");
  // A member is left out when it equals its empty value, not when it is zero. SetFolder makes the
  // size 0 while the empty value is -1, so "size" is written.
  CFileInfo folder;
  folder.sNameA = "docs";
  folder.SetFolder();
  folder.tMod_s = 1700000000;
  EXPECT_EQ(ToJson(folder, 0, false, 0),
            R"({"sNameA":"docs","tMod_s":1700000000,"size":"0","bIsFolder":true})");
  // The indent argument is a nesting level of four spaces: at level 1 the members stand at eight
  // and the closing brace at four. Bare names drop the quotes from the keys but not from the
  // values.
  EXPECT_EQ(ToJson(folder, 1, false, enJsonPutPretty | enJsonPutBareNames),
            "{\n        sNameA: \"docs\",\n        tMod_s: 1700000000,\n        size: \"0\",\n"
            "        bIsFolder: true\n    }");
}

TEST_F(FileInfoStreams, JsonRoundTripKeepsItsFields) {
  CFileInfo fi = FullRecord();
  for (bool bAll : {false, true}) {
    for (unsigned int nFlags : {0u, unsigned(enJsonPutPretty), unsigned(enJsonPutBareNames)}) {
      SCOPED_TRACE(nFlags);
      // Unlike the Tic reader, the JSON reader clears the record first. The full record used here
      // must therefore lose the four fields that the text does not carry.
      CFileInfo back = FullRecord();
      ASSERT_TRUE(FromJson(ToJson(fi, 0, bAll, nFlags), back)) << Std(m_sMsg);
      CFileInfo expected = fi;  // the fields the JSON form does not carry
      expected.eErr = TavTErr_None;
      expected.sLinkTarget.Empty();
      expected.sOwner.Empty();
      expected.sAcl.Empty();
      EXPECT_EQ(Fields(back), Fields(expected));
    }
  }
}

TEST_F(FileInfoStreams, JsonReadTakesOnlyKnownKeysOfTheirKind) {
  struct {
    const char* pszLabel;
    const char* pszText;
    // Applied to an empty record, so a row that does nothing says that the value was skipped and
    // the field holds its empty value, not the one from FullRecord.
    std::function<void(CFileInfo&)> expect;  // sets the expected fields
  } cases[] = {
      {"size as a number is skipped", R"({"size": 5})", [](CFileInfo&) {}},
      {"folder flag as a number is skipped", R"({"bIsFolder": 1})", [](CFileInfo&) {}},
      {"number key given a string", R"({"tMod_s": "12"})", [](CFileInfo&) {}},
      {"boolean key given another word", R"({"rc": null})", [](CFileInfo&) {}},
      {"keys in other case", R"({"SNAMEA": "a", "Size": "3"})", [](CFileInfo&) {}},
      {"trailing comma", R"({"sNameA": "a",})", [](CFileInfo& e) { e.sNameA = "a"; }},
      {"last value wins", R"({"sNameA": "a", "sNameA": "b"})",
       [](CFileInfo& e) { e.sNameA = "b"; }},
      {"checksum kind keeps its low byte", R"({"nCkSumType": 257})",
       [](CFileInfo& e) { e.nCkSumType = 1; }},
      {"lenient dialect",
       "{'sNameA': 'x', bIsLink: true, rc: false, // note\n dwAbilities: +7, size: '-5'}",
       [](CFileInfo& e) {
         e.sNameA = "x";
         e.bIsLink = true;
         e.rc = false;
         e.dwAbilities = 7;
         e.size = -5;
       }},
      {"unknown nested values", R"({"extra": {"deep": [1, {"x": null}]}, "file_id": "42"})",
       [](CFileInfo& e) { e.file_id = 42; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // A value of the wrong kind is passed over without an error, so success alone does not mean
    // that a field was taken. The kind is what counts: size must be a string and tMod_s a number.
    // A checksum kind of 257 is 0x101 and keeps 1.
    CFileInfo fi = FullRecord();
    ASSERT_TRUE(FromJson(c.pszText, fi)) << Std(m_sMsg);
    CFileInfo expected;
    c.expect(expected);
    EXPECT_EQ(Fields(fi), Fields(expected));
  }
}

TEST_F(FileInfoStreams, JsonReadErrors) {
  // A value of the right kind with bad contents is an error, not a skip: "5x" fails although a
  // bare 5 would be passed over. 18446744073709551616 is one more than 64 bits can hold. Positions
  // count from 0 here: in the row with the missing comma the second key's quote is at 8.
  struct {
    const char* pszText;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {R"({"size": "5x"})", TavTErr_Failure, "bad Int64(A) number in size: 5x char=x"},
      {R"({"file_id": "18446744073709551616"})", TavTErr_Failure,
       "uinteger overflow 64-bit: 18446744073709551616"},
      {R"({"dwBitAttrs": 4294967296})", TavTErr_Failure,
       "JSON read error: Integer value out of range, at position 25, line 0"},
      {R"({"rc": tru})", TavTErr_Failure,
       "JSON read error: Expecting 'true' or 'false', got 'tru', at position 10, line 0"},
      {R"(["x"])", TavTErr_Failure,
       "JSON syntax error: unexpected char '['(5b) at position 0, line 0"},
      {R"({"a": 1 "b": 2})", TavTErr_Failure,
       "JSON syntax error: unexpected char '\"'(22) at position 8, line 0"},
      {R"({"a": 1,)", TavTErr_EndOfData, "GetChar: end of string"},
      {R"({"sNameA": "x)", TavTErr_EndOfData, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CFileInfo fi;
    EXPECT_FALSE(FromJson(c.pszText, fi));
    EXPECT_EQ(m_err, c.eErr);
    EXPECT_EQ(Std(m_sMsg), c.pszMsg);
  }
}

TEST_F(FileInfoStreams, JsonSkipOnlyChecksAndLeavesTheRecordEmpty) {
  // Skipping still clears the record, so the full one ends up empty rather than unchanged. The
  // syntax is checked all the same, as the missing comma in the last call shows.
  CFileInfo fi = FullRecord();
  ASSERT_TRUE(FromJson(R"({"sNameA": "a", "size": "7", "x": [1, 2]})", fi, true));
  EXPECT_EQ(Fields(fi), Fields(CFileInfo()));
  EXPECT_FALSE(FromJson(R"({"sNameA": "a" "size": "7"})", fi, true));
}

// ---------------------------------------------------------------------------
// Equality and kinds

TEST(FileInfoEquality, KindNameSizeAndTimeOnly) {
  auto make = [](const char* pszName, bool bFolder, bool bLink, bool bFile, int64_t nSize,
                 uint32_t tMod) {
    CFileInfo fi;
    fi.sNameA = pszName;
    fi.bIsFolder = bFolder;
    fi.bIsLink = bLink;
    fi.bIsFile = bFile;
    fi.size = nSize;
    fi.tMod_s = tMod;
    return fi;
  };
  // Differs from its partner in the table only in fields that equality leaves out, so the pair
  // must compare equal.
  CFileInfo withOtherFields = make("a", false, false, true, 5, 9);
  withOtherFields.dwBitAttrs = 7;
  withOtherFields.tCre_s = 3;
  withOtherFields.sComment = "c";
  // Two records without a kind are equal whatever else they hold, which is why the first row
  // passes with different names, sizes and times. When either has a kind, the kinds must agree
  // first. The link flag takes no part for a folder: a link to a folder equals the folder itself.
  struct {
    const char* pszLabel;
    CFileInfo a, b;
    bool bEqual;
  } cases[] = {
      {"no kinds, different names", make("a", 0, 0, 0, 1, 1), make("b", 0, 0, 0, 2, 2), true},
      {"link to folder and folder", make("a", 1, 1, 0, 0, 9), make("a", 1, 0, 0, 0, 9), true},
      {"folder and file", make("a", 1, 0, 0, 0, 9), make("a", 0, 0, 1, 0, 9), false},
      {"kind against none", make("a", 0, 0, 1, 0, 9), make("a", 0, 0, 0, 0, 9), false},
      {"name case matters", make("a", 0, 0, 1, 5, 9), make("A", 0, 0, 1, 5, 9), false},
      {"size differs", make("a", 0, 0, 1, 5, 9), make("a", 0, 0, 1, 6, 9), false},
      {"time differs", make("a", 0, 0, 1, 5, 9), make("a", 0, 0, 1, 5, 8), false},
      {"other fields ignored", make("a", 0, 0, 1, 5, 9), withOtherFields, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Both orders are tried because the rule for records without a kind could easily be written
    // for one side only.
    EXPECT_EQ(c.a == c.b, c.bEqual);
    EXPECT_EQ(c.b == c.a, c.bEqual);
    EXPECT_EQ(c.a != c.b, !c.bEqual);
  }
}

TEST(FileInfoKinds, SettersAndIsEmpty) {
  CFileInfo attrsOnly;
  // Neither an attribute word nor the file flag alone makes a record non-empty; a folder flag, a
  // link flag or a name does.
  attrsOnly.dwBitAttrs = 5;
  CFileInfo file;
  file.SetFile();
  // Starts from a full record to show what SetFolder takes away: the link and file flags, the
  // size, the checksum and its kind.
  CFileInfo folder = FullRecord();
  folder.SetFolder();
  CFileInfo link;
  // The first argument marks a link to a folder, the second a link to a file. IsFolderOrLinkToAny
  // accepts this link although its target is a file, whereas IsFolderOrLinkToFolder does not.
  link.SetLink(false, true);
  CFileInfo named;
  named.sNameA = "n";
  EXPECT_TRUE(CFileInfo().IsEmpty());
  EXPECT_TRUE(attrsOnly.IsEmpty());
  EXPECT_TRUE(file.IsEmpty());
  EXPECT_FALSE(folder.IsEmpty());
  EXPECT_FALSE(link.IsEmpty());
  EXPECT_FALSE(named.IsEmpty());

  EXPECT_TRUE(folder.IsFolderNotLink());
  EXPECT_EQ(folder.size, 0);
  EXPECT_TRUE(folder.sCheckSumA.IsEmpty());
  EXPECT_EQ(folder.nCkSumType, 0);
  EXPECT_FALSE(folder.IsFileOrLinkToAny());
  EXPECT_TRUE(link.IsLink() && link.IsFileOrLinkToFile() && !link.IsFileNotLink());
  EXPECT_TRUE(link.IsFolderOrLinkToAny() && !link.IsFolderOrLinkToFolder());

  CFileInfo full = FullRecord();
  // Has to bring back the non-zero empty values too, such as true for rc and -1 for size, so
  // clearing the memory would not do.
  full.Empty();
  EXPECT_EQ(Fields(full), Fields(CFileInfo()));
}

// ---------------------------------------------------------------------------
// The attribute word

TEST(FileAttributes, ConversionsToOtherForms) {
  // Each word is converted in both directions. Without any Windows flag the result is 0x80, the
  // Windows value for a normal file, because 0 is not used for that. Without Unix bits the mode
  // falls back to 0644, or 0755 with the exec flag. The row of own flags adds up 0x1, 0x4 and 0x20
  // to 0x25.
  struct {
    const char* pszLabel;
    uint32_t dwIn;
    uint32_t dwWindows;  // QzAttrTavToWindowsPartial
    uint32_t dwUnix;     // QzAttrTavToUnix
  } cases[] = {
      {"zero", 0, 0x80, 0644},
      {"exec flag", QzAttr_Exec755, 0x80, 0755},
      {"unix bits", 0x800001ED, 0x80, 0755},
      {"unix bits, all twelve", 0x80000FFF, 0x80, 07777},
      {"unix hidden", QzAttr_UnixBits | QzAttr_Hidden | 0644, 0x2, 0644},
      {"windows bits kept", 0x2021, 0x2021, 0644},
      {"windows directory dropped", 0x10, 0x80, 0644},
      {"own flags", QzAttr_ReadOnly | QzAttr_Archive | QzAttr_System, 0x25, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(QzAttrTavToWindowsPartial(c.dwIn), c.dwWindows);
    EXPECT_EQ(QzAttrTavToUnix(c.dwIn), c.dwUnix);
  }
  CFileInfo fi;
  fi.SetLink(true, false);
  // The full conversion adds the kind from the record's flags: 0x400 for the link and 0x10 for the
  // folder, on top of 0x80 for a word without flags.
  EXPECT_EQ(fi.QzAttrTavToWindowsFull(), 0x490u);
}

TEST(FileAttributes, ConversionsIntoTheWord) {
  // Names the conversion that a row runs. Unix and Windows words must be told apart by the caller,
  // while Normalize picks the form from the word itself.
  enum EConv { Unix, WinStrict, WinLoose, Normalize };
  // A Unix mode keeps its low twelve bits, so 0x41ED loses the directory type and becomes
  // 0x800001ED. The strict Windows form drops bits such as directory and compressed; the loose one
  // keeps the bits given and adds flags, turning 0x4800 into 0x604800. Normalize goes by the top
  // bit. A word wider than 16 bits is asserted on but still converted.
  struct {
    const char* pszLabel;
    EConv eConv;
    uint32_t dwIn;
    uint32_t dwOut;
    bool bAsserts;
  } cases[] = {
      {"directory mode", Unix, 0x41ED, 0x800001ED, false},
      {"file mode", Unix, 0100644, 0x800001A4, false},
      {"too wide mode", Unix, 0x141ED, 0x800001ED, true},
      {"hidden archive", WinStrict, 0x22, 0x40800022, false},
      {"strict drops directory", WinStrict, 0x10, 0, false},
      {"strict drops compressed, encrypted", WinStrict, 0x4800, 0, false},
      {"strict keeps not-indexed and normal", WinStrict, 0x2080, 0x2080, false},
      {"strict too wide", WinStrict, 0x10007, 0x70000007, true},
      {"loose compressed, encrypted", WinLoose, 0x4800, 0x604800, false},
      {"loose only adds", WinLoose, QzAttr_Temp | 0x1, QzAttr_Temp | QzAttr_ReadOnly | 0x1, false},
      {"normalize windows", Normalize, 0x2, 0x40000002, false},
      {"normalize unix", Normalize, 0x800041ED, 0x800001ED, false},
      {"normalize keeps high flags", Normalize, 0xC000F1ED, 0xC00001ED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Created anew for each row, so that an assertion is counted for the conversion that raised
    // it.
    zemo::test::CAssertCapture capture;
    // The conversions change their argument in place, so each works on a copy of the constant row.
    uint32_t dw = c.dwIn;
    switch (c.eConv) {
      case Unix:
        QzAttrUnixToTav(dw);
        break;
      case WinStrict:
        QzAttrWindowsToTav(dw, true);
        break;
      case WinLoose:
        QzAttrWindowsToTav(dw, false);
        break;
      case Normalize:
        QzAttrNormalize(dw);
        break;
    }
    EXPECT_EQ(dw, c.dwOut);
    EXPECT_EQ(capture.Levels(), c.bAsserts ? std::vector<int>{0} : std::vector<int>{});
  }
}

TEST(FileAttributes, TextForm) {
  // bLow adds what the low bits say: an octal mode when the Unix bit is set, else names with a
  // leading W. The mode follows the flag names without a comma, as in "Hidden644". With bLow
  // false, 0x22 gives an empty text, because its two bits exist in the low part alone.
  struct {
    uint32_t dw;
    bool bLow;
    const char* pszText;
  } cases[] = {
      {0xFFFFFFFF, true, "-(invalid)-"},
      {0, true, ""},
      {QzAttr_UnixBits | QzAttr_Hidden | 0644, true, "Hidden644"},
      {QzAttr_UnixBits | QzAttr_Hidden | 0644, false, "Hidden"},
      {0x800001ED, true, "755"},
      {0x22, true, "WArchive,WHidden"},
      {0x22, false, ""},
      {QzAttr_Archive | 0x20, true, "Archive,WArchive"},
      {QzAttr_Archive | QzAttr_System | QzAttr_Hidden | QzAttr_ReadOnly | QzAttr_Temp |
           QzAttr_Disregard,
       false, "Disregard,Temp,ReadOnly,Hidden,System,Archive"},
      {0x7F67, true,
       "WArchive,WSystem,WHidden,WReadOnly,WDevice,WTemp,WSparse,WCompressed,"
       "WEncrypted,WNotIdexed,WOffline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    EXPECT_STREQ(TavFileAttrToStrA(c.dw, c.bLow), c.pszText);
  }
}

// ---------------------------------------------------------------------------
// Diagnostic texts

TEST(FileInfoText, DiagnosticLines) {
  // The texts show local time, so the zone is fixed to make them the same on every machine. tzset
  // must follow the change, because the C library may go on using the zone it read earlier.
  zemo::test::CEnvVarScope env({"TZ"});
  env.Set("TZ", "UTC");
  tzset();
  CFileInfo fi;
  EXPECT_STREQ(fi.StrA(),
               "name= folder=0 link=0 file=0 attrs=0 size=-1 mod-time=(null-time) "
               "cre-time=(null-time) ab=0 ckt=0 cks= dsply= cmnt=");
  fi.rc = false;
  // rfind with position 0 can match at the start only, so this checks the prefix and leaves the
  // rest of the line open.
  EXPECT_EQ(Std(fi.StrA()).rfind("BAD-rc: name= folder=0", 0), 0u);

  CFileInfo file;
  // Bytes outside ASCII are written one by one as decimal entities, C3 as 195 and A9 as 169, and
  // the tab as a backslash and t, which keeps the text on one printable line.
  file.sNameA = "r\xC3\xA9\tport";
  file.SetFile();
  file.dwBitAttrs = 0x800001A4;
  file.size = 1234567;
  file.tMod_s = 1710493953;  // 2024-03-15 09:12:33 UTC
  // Abilities and attributes are printed in hex without a prefix, unlike the size and the checksum
  // kind.
  file.dwAbilities = 0xAB;
  file.nCkSumType = 2;
  file.sCheckSumA = "ck";
  EXPECT_STREQ(file.StrA(),
               "name=r&#195;&#169;\\tport folder=0 link=0 file=1 attrs=800001A4 size=1234567 "
               "mod-time=2024-03-15 09:12:33 cre-time=(null-time) ab=ab ckt=2 cks=ck dsply= cmnt=");
  // The short form groups the digits of the size by thousands, while the long form above keeps
  // them plain.
  EXPECT_STREQ(file.StrShortA(), "size=1,234,567 time=2024-03-15 09:12:33");
}

}  // namespace
