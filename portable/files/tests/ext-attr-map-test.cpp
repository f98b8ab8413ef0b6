// Covers the Tic forms of the extended-attribute map and of the extended
// file record, with the examples of their format.
#include "portable/files/tav-ext-attr-map.h"

#include <gtest/gtest.h>

#include "portable/files/tav-file-info-ex.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr Write(const CMapCStringAtoCTavBlob& map) {
  CStr sText;
  TavStrStream stream(sText);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(map.PutTic(stream, err, sErr)) << sErr.GetRawString();
  stream.Close(err, sErr);
  return sText;
}

bool Read(const char* pszText, CMapCStringAtoCTavBlob& map, CStr& sErr) {
  CStr sText = pszText;
  TavStrStream stream(sText);
  TavTermErr err;
  return stream.Open(true, err, sErr) && map.GetTic(stream, err, sErr);
}

TEST(ExtAttrMapTic, FormsFromTheFormat) {
  CMapCStringAtoCTavBlob map;
  EXPECT_EQ(CStr("[m()]"), Write(map));
  map.SetAt("k", CTavBlob("a\n", 2));
  EXPECT_EQ(CStr("[m(\n:1:k|!2<a\\0A>)]"), Write(map));
  CStr sErr;
  ASSERT_TRUE(Read("[]", map, sErr));
  EXPECT_EQ(1u, map.GetCount());  // "[]" leaves the map as it was
  ASSERT_TRUE(Read("[m()]", map, sErr));
  EXPECT_TRUE(map.IsEmpty());
  ASSERT_TRUE(Read("[m(:1:k|!1<x>:1:k|!1<y>)]", map, sErr));  // no line feeds, a repeated key
  ASSERT_NE(nullptr, map.Lookup("k"));
  EXPECT_EQ(std::string("y"),
            std::string(reinterpret_cast<const char*>(map.Lookup("k")->GetData()), 1));
  EXPECT_EQ(CStr("TIC_GET_OBJ_RBMAP_STRA: key already in map: k"), sErr);
}

TEST(ExtAttrMapTic, ExtendedRecordOuterTagsWin) {
  CFileInfoExStump stump;
  stump.m_info.sErr = "abc";
  stump.m_info.bLinkTargetNotPath = true;
  CStr sText;
  TavStrStream out(sText);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(out.Open(false, err, sErr));
  ASSERT_TRUE(stump.PutTic(out, err, sErr)) << sErr.GetRawString();
  out.Close(err, sErr);
  // The outer "d" follows the record part and replaces its "R".
  int iD = sText.Find("d:3:abc|");
  ASSERT_GT(iD, 0) << sText.GetRawString();
  sText = sText.Left(iD) + "d:3:xyz|" + sText.Mid(iD + 8);
  CFileInfoExStump back;
  TavStrStream in(sText);
  ASSERT_TRUE(in.Open(true, err, sErr));
  ASSERT_TRUE(back.GetTic(in, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(CStr("xyz"), back.m_info.sErr);
  EXPECT_TRUE(back.m_info.bLinkTargetNotPath);
}

}  // namespace
