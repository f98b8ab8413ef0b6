// blob-test.cpp: the byte blob's buffer, copies, log forms and the data
// coding of its Tic text form (the stream side is tested with the Tic
// records in filesys/tests/blob-tic-test.cpp).
#include "portable/core/tav-blob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"

namespace {

using S = TAV::CStringT<char>;

// Built from the length, so a zero byte inside the text does not cut the comparison short.
std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
// The vector is often a temporary that is gone after the statement, so the tests rely on the blob
// owning its bytes.
CTavBlob Blob(const std::vector<unsigned char>& v) { return CTavBlob(v.data(), v.size()); }
std::vector<unsigned char> Bytes(const CTavBlob& b) {
  return std::vector<unsigned char>(b.GetData(), b.GetData() + b.GetLength());
}

TEST(Blob, BufferAndCopies) {
  CTavBlob empty;
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetLength(), 0u);

  CTavBlob a = Blob({1, 2, 3});
  CTavBlob b(a);
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.GetData(), b.GetData()) << "a copy has a buffer of its own";
  b.GetData()[0] = 9;
  EXPECT_EQ(Bytes(a), (std::vector<unsigned char>{1, 2, 3}));
  b = a;
  EXPECT_TRUE(a == b);
  b = b;  // assigning a blob to itself leaves it unchanged
  EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{1, 2, 3}));
  b = empty;
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_TRUE(b == empty);

  // A zero length does not imply a null buffer: SetLen(0) returns a real pointer, while
  // SetLenCopy(0) in the next test leaves null. Test for emptiness with GetLength().
  uint8_t* p = a.SetLen(0);
  EXPECT_NE(p, nullptr) << "length 0 still allocates";
  EXPECT_EQ(a.GetLength(), 0u);
  EXPECT_THROW(a.SetLen(-1), TAV::CTavMemoryException);
  EXPECT_EQ(a.GetData(), p) << "a refused length leaves the blob as it was";
}

TEST(Blob, SetLenCopy) {
  CTavBlob b = Blob({1, 2, 3});
  b.SetLenCopy(2);
  EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{1, 2}));
  // Shrinking to 2 has dropped the 3, and growing to 4 keeps 1 and 2. The test makes no claim
  // about the values of the two added bytes.
  b.SetLenCopy(4);
  ASSERT_EQ(b.GetLength(), 4u);
  EXPECT_EQ(b.GetData()[0], 1);
  EXPECT_EQ(b.GetData()[1], 2);
  b.SetLenCopy(0);
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_THROW(b.SetLenCopy(-3), TAV::CTavMemoryException);
}

TEST(Blob, LogForms) {
  // BytesA writes two lower-case hex digits and a dash for each byte, the last one included.
  EXPECT_EQ(Std(Blob({0x00, 0xAB}).BytesA()), "00-ab-");
  EXPECT_EQ(Std(CTavBlob().BytesA()), "");
  // StrA turns the line feed into a backslash and an n, and the byte 0xE9 into its decimal value,
  // 233, as a character reference.
  EXPECT_EQ(Std(Blob({'a', '\n', 0xE9}).StrA()), "a\\n&#233;");
  EXPECT_EQ(Std(CTavBlob().StrA()), "");
}

TEST(Blob, TicDataCoding) {
  // An escape is a backslash and two upper-case hex digits. The backslash must itself be escaped,
  // as 5C, or a reader would take it for the start of an escape.
  struct {
    const char* label;
    std::vector<unsigned char> bytes;
    const char* escaped;
  } const cases[] = {
      {"empty", {}, ""},
      {"backslash, line feed, high byte", {0x41, 0x5C, 0x0A, 0xFF}, "A\\5C\\0A\\FF"},
      {"printable ASCII as itself", {' ', '~', '<', '>', '!'}, " ~<>!"},
      {"DEL and zero", {0x7F, 0x00}, "\\7F\\00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(Blob(c.bytes).TicEscaped()), c.escaped) << c.label;
  }
  // Returns the digit's value, or -1 for a character that is no digit. Only upper case counts,
  // which is the case TicEscaped writes.
  EXPECT_EQ(CTavBlob::TicHexValue('F'), 15);
  EXPECT_EQ(CTavBlob::TicHexValue('9'), 9);
  EXPECT_EQ(CTavBlob::TicHexValue('a'), -1) << "lower-case digits are not hex here";
  EXPECT_EQ(CTavBlob::TicHexValue('G'), -1);
}

// The ordered map from names to blobs copies each blob's bytes.
TEST(Blob, InOrderedMap) {
  TAV::CRBMap<S, CTavBlob> map(10);
  map.SetAt("b", Blob({2}));
  map.SetAt("a", Blob({1, 1}));
  ASSERT_NE(map.Lookup("a"), nullptr);
  EXPECT_EQ(map.Lookup("a")->m_value.GetLength(), 2u);
  // "b" was inserted first, so finding "a" at the head shows that the order is that of the keys
  // and not of insertion.
  EXPECT_EQ(map.GetKeyAt(map.GetHeadPosition()), S("a"));
  EXPECT_TRUE(map.RemoveKey("b"));
  int n = 0;
  // GetNext advances pos itself, which is why the loop has no other step.
  for (__POSITION* pos = map.GetHeadPosition(); pos != nullptr; map.GetNext(pos)) ++n;
  EXPECT_EQ(n, 1);
}

}  // namespace
