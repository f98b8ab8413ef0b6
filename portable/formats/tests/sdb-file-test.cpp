// sdb-file-test.cpp: the key-value tree file: variant and tree encodings,
// chunks and their checks, depth limits, the header and reloading only on
// change.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "portable/core/tav-garble.h"
#include "portable/formats/tav-sdb-file.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;
using Tree = CTavKeyValueTree;
using Var = CTavKeyValueTree::CVariant;
using Val = CTavKeyValueTree::CValue;

std::string Hex(const CStr& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < s.GetLength(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The encoding of a root holding only the value `v`, without its flags byte.
std::string ValueBytes(const Var& v) {
  Tree tree;
  tree.m_value.m_var = v;
  const std::string s = Hex(CTavKeyValueTreeStorage::EncodeTree(tree));
  return s.size() > 3 ? s.substr(3) : "";
}

TEST(KeyValueTreeFile, VariantEncodings) {
  const struct {
    int64_t n;
    const char* pszHex;
  } ints[] = {
      {1, "08"},
      {15, "78"},
      {16, "80 01"},
      {-1, "0C"},
      {-16, "84 01"},
      {300, "E0 12"},
      {INT64_MAX, "F8 FF FF FF FF FF FF FF FF 07"},
      {INT64_MIN, "84 80 80 80 80 80 80 80 80 F8 01"},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(ValueBytes(Var(c.n)), c.pszHex) << c.n;
    // Each reads back.
    Tree tree;
    tree.m_value.m_var = Var(c.n);
    Tree back;
    ASSERT_TRUE(
        CTavKeyValueTreeStorage::ParseTree(CTavKeyValueTreeStorage::EncodeTree(tree), 8, back));
    EXPECT_EQ(back.m_value.m_var.m_n, c.n);
  }
  EXPECT_EQ(ValueBytes(Var(CWStr(u"abc"), false)).substr(0, 2), "0F");
  EXPECT_EQ(ValueBytes(Var(CWStr(u"abc"), true)).substr(0, 2), "0E");
  EXPECT_EQ(ValueBytes(Var("\x01\x02", 2)).substr(0, 2), "09");
  std::u16string s40(40, u'x');
  EXPECT_EQ(ValueBytes(Var(CWStr(s40.c_str()), true)).substr(0, 5), "A2 01");
  // The plain node: value 0, no attribute word, no children.
  EXPECT_EQ(Hex(CTavKeyValueTreeStorage::EncodeTree(Tree())), "00");
}

TEST(KeyValueTreeFile, TreesRoundTripWithDepthLimits) {
  Tree tree;
  tree.m_value = Val(7, Var("root"));
  tree[Var(1)].m_value = Val(int64_t{-2});
  tree[Var("name")][Var(CWStr(u"Case"), true)].m_value = Val(0, Var("\xFF\x00", 2));
  tree[Var("name")][Var(CWStr(u"Case"), true)][Var(3)].m_value = Val(3);
  tree[Var("empty")].m_value = Val(0, Var(""));
  const CStr sPayload = CTavKeyValueTreeStorage::EncodeTree(tree);
  Tree full;
  ASSERT_TRUE(CTavKeyValueTreeStorage::ParseTree(sPayload, 100, full));
  EXPECT_EQ(CTavKeyValueTreeStorage::EncodeTree(full), sPayload);
  EXPECT_EQ(full.m_value.m_nAttr, 7u);
  // An empty value reads back as the integer 0.
  EXPECT_EQ(full[Var("empty")].m_value.m_var.m_nType, Var::kInt);
  Tree two;
  ASSERT_TRUE(CTavKeyValueTreeStorage::ParseTree(sPayload, 2, two));
  EXPECT_TRUE(two.Lookup(Var("name")) != nullptr);
  EXPECT_FALSE(two[Var("name")].HaveChildren());
  Tree one;
  ASSERT_TRUE(CTavKeyValueTreeStorage::ParseTree(sPayload, 1, one));
  EXPECT_FALSE(one.HaveChildren());
  EXPECT_EQ(one.m_value.m_nAttr, 7u);
  // Cut data never parses.
  for (int n = 0; n < sPayload.GetLength(); ++n) {
    Tree cut;
    EXPECT_FALSE(CTavKeyValueTreeStorage::ParseTree(sPayload.Left(n), 100, cut)) << n;
  }
}

TEST(KeyValueTreeFile, ChildCountLimit) {
  for (int n : {32767, 32768}) {
    Tree tree;
    for (int i = 0; i < n; ++i) tree[Var(i)];
    Tree back;
    EXPECT_EQ(
        CTavKeyValueTreeStorage::ParseTree(CTavKeyValueTreeStorage::EncodeTree(tree), 8, back),
        n == 32767)
        << n;
  }
}

class KeyValueTreeFileOnDisk : public ::testing::Test {
 protected:
  zemo::test::CTempDir m_dir;
  CStr m_sPath = CStr(m_dir.File("tree.sdb").c_str());
};

TEST_F(KeyValueTreeFileOnDisk, EmptyTreeLayoutAndChecks) {
  CTavKeyValueTreeFile file("MAGIC", 3, 8);
  CStr sErr;
  ASSERT_TRUE(file.Store(m_sPath, sErr)) << sErr.GetRawString();
  std::string s = m_dir.Read("tree.sdb");
  ASSERT_EQ(s.size(), 16u + 24 + 1 + 4);
  EXPECT_EQ(s.substr(0, 8), std::string("MAGIC\0\0\0", 8));
  EXPECT_EQ(s.substr(8, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(s.substr(16, 16), std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 16));
  unsigned char b = static_cast<unsigned char>(s[40]);
  GfSimpleGarble(&b, 1);
  EXPECT_EQ(b, 0);  // the payload, unscrambled, is the single byte 00
  // The check value is zlib's CRC-32 from 0x55AA55AA over header and payload.
  const uLong crc = crc32_z(0x55AA55AA, reinterpret_cast<const Bytef*>(s.data() + 16), 25);
  EXPECT_EQ(static_cast<unsigned char>(s[41]), crc & 0xFF);
  EnLoadErrorCode code = enLoadBadData;
  ASSERT_TRUE(file.Load(m_sPath, code, sErr)) << sErr.GetRawString();
  EXPECT_EQ(code, enLoadNoError);

  const struct {
    const char* pszLabel;
    std::string sData;
    const char* pszErr;
    EnLoadErrorCode eCode;
  } bad[] = {
      {"wrong check", s.substr(0, s.size() - 1) + static_cast<char>(s.back() ^ 1), "corrupted data",
       enLoadNoError},
      {"extra bytes", s + std::string(5, 'x'), "corrupted file", enLoadNoError},
      {"23 extra bytes", s + std::string(23, 'x'), "corrupted file", enLoadNoError},
      {"cut check", s.substr(0, s.size() - 2), "corrupted file", enLoadNoError},
      {"no chunk", s.substr(0, 16), "premature end of file", enLoadNoError},
      {"short header", s.substr(0, 10), "bad file header", enLoadBadFormat},
      {"wrong version", s.substr(0, 8) + "\x04" + s.substr(9), "unknown format version",
       enLoadBadFormat},
      {"foreign magic", "OTHER\x01\0\0" + s.substr(8), "unknown file format OTHER&#1;",
       enLoadBadFormat},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.pszLabel);
    m_dir.Write("bad.sdb", c.sData);
    CTavKeyValueTreeFile other("MAGIC", 3, 8);
    EXPECT_FALSE(other.Load(CStr(m_dir.File("bad.sdb").c_str()), code, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()).substr(0, strlen(c.pszErr)), c.pszErr);
    EXPECT_EQ(code, c.eCode);
  }
  // Two good chunks in a row both load (non-strict reads to the end).
  m_dir.Write("two.sdb", s + s.substr(16));
  EXPECT_TRUE(file.Load(CStr(m_dir.File("two.sdb").c_str()), code, sErr)) << sErr.GetRawString();
}

TEST_F(KeyValueTreeFileOnDisk, StoreLoadAndUpdateOnlyOnChange) {
  CTavKeyValueTreeFile file("ZEMO", 1, 3);
  CStr sErr;
  EnLoadErrorCode code = enLoadNoError;
  // A missing file loads as empty and records nothing.
  ASSERT_TRUE(file.Load(m_sPath, code, sErr));
  EXPECT_TRUE(file.GetPath().IsEmpty());
  file.m_tree[Var("a")][Var("b")][Var("c")].m_value = Val(1);
  file.m_tree[Var("a")].m_value = Val(5);
  ASSERT_TRUE(file.Store(m_sPath, sErr)) << sErr.GetRawString();

  CTavKeyValueTreeFile reader("ZEMO", 1, 3);
  ASSERT_TRUE(reader.Load(m_sPath, code, sErr)) << sErr.GetRawString();
  EXPECT_EQ(reader.m_tree[Var("a")].m_value.m_var.m_n, 5);
  EXPECT_TRUE(reader.m_tree[Var("a")][Var("b")].Lookup(Var("c")) == nullptr);  // depth 3

  // Unchanged: not read again (a mark set in memory survives).
  reader.m_tree[Var("mark")];
  ASSERT_TRUE(reader.Update(m_sPath, code, sErr));
  EXPECT_TRUE(reader.m_tree.Lookup(Var("mark")) != nullptr);
  // Changed size: read again.
  file.m_tree[Var("more")].m_value = Val(9);
  ASSERT_TRUE(file.Store(m_sPath, sErr));
  ASSERT_TRUE(reader.Update(m_sPath, code, sErr));
  EXPECT_TRUE(reader.m_tree.Lookup(Var("mark")) == nullptr);
  EXPECT_EQ(reader.m_tree[Var("more")].m_value.m_var.m_n, 9);
  // Cleared objects load again.
  reader.Clear();
  EXPECT_TRUE(reader.GetPath().IsEmpty());
}

}  // namespace
