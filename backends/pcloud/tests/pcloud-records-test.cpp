// pcloud-records-test.cpp: the pCloud records read from the API's JSON
// and written to and read from the cache form, and the cache store: its
// lookups, updates, monitors and file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "backends/pcloud/pcloud-cache.h"
#include "backends/pcloud/pcloud-records.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/files/tav-file-stream.h"
#include "portable/streams/tav-stream.h"
#include "portable/streams/tav-zip-stream.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// The bare members without braces or a comma, so that a test can add them to an object or leave
// them out. Both dates are 784111777 in Unix seconds, the value MetadataTable expects.
constexpr char kDates[] =
    "\"created\":\"Sun, 06 Nov 1994 08:49:37 +0000\",\"modified\":\"Sun, 06 Nov 1994 08:49:37 "
    "+0000\"";

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A "/stat" answer around one metadata object.
bool ReadItem(const std::string& sMeta, pCloud_GetItemInfo& reply, TavTermErr& err, CStr& sErr) {
  // The result 0 marks success, so what a test sees depends on the metadata alone: {"fileid":9} is
  // sent as {"result":0,"metadata":{"fileid":9}}.
  return reply.GetJson(CStr(("{\"result\":0,\"metadata\":" + sMeta + "}").c_str()), err, sErr);
}

TEST(PCloudRecords, MetadataTable) {
  // The rows cover the root, which has no parent and gets -1; a file with only a folder ID, which
  // is refused; isfolder given as the number 1, which does not make a folder; missing dates, which
  // are refused; and an ordinary folder. For refused rows just the error text is compared, not the
  // IDs.
  struct Case {
    const char* pszMeta;  // without the dates
    bool bDates;
    bool bOk;
    int nType;
    long long nId, nParent;
    const char* pszErr;
  } const kCases[] = {
      {"\"isfolder\":true,\"folderid\":0", true, true, 1, 0, -1, ""},
      {"\"isfolder\":false,\"folderid\":5,\"name\":\"a\"", true, false, 0, -1, -1, "empty item ID"},
      {"\"isfolder\":1,\"fileid\":9,\"folderid\":3,\"parentfolderid\":3", true, true, 0, 9, 3, ""},
      {"\"fileid\":9,\"name\":\"x\"", false, false, 0, 9, -1, "cannot"},
      {"\"isfolder\":true,\"folderid\":4,\"parentfolderid\":0,\"name\":\"Docs\"", true, true, 1, 4,
       0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszMeta);
    std::string sMeta = std::string("{") + c.pszMeta;
    if (c.bDates) sMeta += std::string(",") + kDates;
    sMeta += "}";
    pCloud_GetItemInfo reply;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(ReadItem(sMeta, reply, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_NE(S(sErr).find(c.pszErr), std::string::npos) << S(sErr);
      continue;
    }
    EXPECT_EQ(reply.m_item.m_nType, c.nType);
    EXPECT_EQ(reply.m_item.m_nID, c.nId);
    EXPECT_EQ(reply.m_item.m_nParentID, c.nParent);
    CFileInfo info;
    reply.m_item.ToFileInfo(info);
    // The root alone carries the ability value 4; other items have none.
    EXPECT_EQ(info.dwAbilities, reply.m_item.IsRoot() ? 4u : 0u);
    EXPECT_EQ(info.tMod_s, 784111777u);
  }
}

// The service's code picks the error type and its text becomes the message: 2055 gives 17, the
// type the cache store also uses for a path it cannot find, and 2000 gives 9. A result of 0 is not
// enough for a link, for an empty host list is refused too.
TEST(PCloudRecords, ResultCodes) {
  pCloud_GetItemInfo notFound, expired;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(notFound.GetJson("{\"result\":2055,\"error\":\"gone\"}", err, sErr));
  EXPECT_EQ(err, static_cast<TavErrType>(17));
  EXPECT_EQ(S(sErr), "gone");
  EXPECT_FALSE(expired.GetJson("{\"result\":2000,\"error\":\"Log in failed.\"}", err, sErr));
  EXPECT_EQ(err, static_cast<TavErrType>(9));
  EXPECT_EQ(expired.m_nResult, 2000u);
  pCloud_GetFileLinkInfo link;
  EXPECT_FALSE(link.GetJson("{\"result\":0,\"path\":\"/x\",\"hosts\":[]}", err, sErr));
  EXPECT_EQ(S(sErr), "missing hosts");
}

TEST(PCloudRecords, DiffDropsUnknownEvents) {
  const std::string sMeta =
      std::string("{\"fileid\":7,\"parentfolderid\":0,\"name\":\"a\",") + kDates + "}";
  const std::string sText =
      "{\"result\":0,\"diffid\":12,\"entries\":[{\"event\":\"createfile\","
      "\"diffid\":10,\"metadata\":" +
      sMeta +
      "},{\"event\":\"sharerequest\",\"diffid\":11},{\"event\":"
      "\"deletefile\",\"diffid\":12,\"metadata\":" +
      sMeta + "}]}";
  TAV::CTavList<pCloudDiffEvent> events;
  // The events go into the caller's list, which must therefore outlive the reply object.
  pCloud_GetDiff diff(events);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(diff.GetJson(CStr(sText.c_str()), err, sErr)) << S(sErr);
  // The position is the reply's own diffid, so it moves past the dropped event 11 as well and that
  // event is not asked for again.
  EXPECT_EQ(diff.m_nDiffID, 12);
  ASSERT_EQ(events.GetCount(), 2u);
  EXPECT_EQ(events.GetHead().m_nKind, pCloudEv_File);
  EXPECT_EQ(events.GetHead().m_item.m_nDiffTag, 10u);
  EXPECT_EQ(events.GetTail().m_nKind, pCloudEv_DeleteFile);
}

// The marks for changed and deleted and the diff tag belong to the running program, so they are
// set here to show that they do not come back from the saved form.
TEST(PCloudRecords, TicRoundTripDropsMarks) {
  pCloudItem item;
  item.m_nType = 0;
  item.m_nID = 42;
  item.m_nParentID = 4;
  // The bar and the bracket also separate fields and records in the saved form, so they must be
  // escaped there. The accented letters check that UTF-8 bytes survive, and the size below does
  // not fit in 32 bits.
  item.m_sName = "r\xc3\xa9sum\xc3\xa9|:[.txt";
  item.m_nSize = 123456789012LL;
  item.m_tModified = 1700000000;
  item.m_tCreated = 1600000000;
  item.m_bChanged = item.m_bDeleted = true;
  item.m_nDiffTag = 9;
  CStr sTic;
  TavTermErr err;
  CStr sErr;
  {
    // The inner scope ends the writing stream before sTic is read back.
    TavStrStream out(sTic);
    ASSERT_TRUE(out.Open(false, err, sErr) && item.PutTic(out, err, sErr));
  }
  TavStrStream in(sTic);
  pCloudItem back;
  ASSERT_TRUE(in.Open(true, err, sErr) && back.GetTic(in, err, sErr)) << S(sErr);
  EXPECT_EQ(back.m_nType, 0);
  EXPECT_EQ(back.m_nID, 42);
  EXPECT_EQ(back.m_nParentID, 4);
  EXPECT_EQ(S(back.m_sName), S(item.m_sName));
  EXPECT_EQ(back.m_nSize, item.m_nSize);
  EXPECT_EQ(back.m_tModified, item.m_tModified);
  EXPECT_EQ(back.m_tCreated, item.m_tCreated);
  EXPECT_FALSE(back.m_bChanged || back.m_bDeleted);
  EXPECT_EQ(back.m_nDiffTag, 0u);
}

// ---- the cache store -------------------------------------------------------

pCloudItem Item(int nType, int64_t nId, int64_t nParent, const char* pszName) {
  pCloudItem item;
  item.m_nType = nType;
  item.m_nID = nId;
  item.m_nParentID = nParent;
  item.m_sName = pszName;
  // Type 1 is a folder and has no size; files get 10 bytes.
  item.m_nSize = nType == 1 ? 0 : 10;
  item.m_tModified = item.m_tCreated = 1700000000;
  return item;
}

// The tree for the store's tests: under the root, 0, are Docs (1) and Docs2 (2); Docs holds
// report.txt (3), x (4) and X (5), and Docs2 holds a (6). The names are chosen to differ only in
// case, or to start alike.
class PCloudCache : public ::testing::Test {
 protected:
  void SetUp() override {
    g_QzFs_sProfileFolder = m_dir.Path().c_str();
    // Has to come before the inserts, since Docs and Docs2 need the root as their parent. For the
    // same reason the folders are inserted ahead of their files.
    ASSERT_TRUE(m_store.Initialize());
    for (const pCloudItem& item :
         {Item(1, 1, 0, "Docs"), Item(1, 2, 0, "Docs2"), Item(0, 3, 1, "report.txt"),
          Item(0, 4, 1, "x"), Item(0, 5, 1, "X"), Item(0, 6, 2, "a")})
      ASSERT_TRUE(m_store.InsertOrUpdateItem(item, m_err, m_sErr)) << S(m_sErr);
  }
  void TearDown() override { g_QzFs_sProfileFolder.Empty(); }

  // Gives -1 when the path is not found; the reason stays in m_err and m_sErr, where the tests
  // read it.
  int64_t IdOf(const char* pszPath) {
    pCloudItem item;
    return m_store.GetItemByPath(pszPath, item, m_err, m_sErr) ? item.m_nID : -1;
  }

  zemo::test::CTempDir m_dir;
  pCloudCacheStore m_store;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(PCloudCache, PathLookups) {
  EXPECT_EQ(IdOf(""), 0);
  EXPECT_EQ(IdOf("/"), 0);
  // Repeated and trailing slashes do not count, while case does: x and X are two items.
  EXPECT_EQ(IdOf("//Docs///report.txt/"), 3);
  EXPECT_EQ(IdOf("/Docs/x"), 4);
  EXPECT_EQ(IdOf("/Docs/X"), 5);
  EXPECT_EQ(IdOf("/Docs/none"), -1);
  EXPECT_EQ(S(m_sErr), "item not found (no match)");
  // A file in the middle of a path ends the lookup as not found.
  EXPECT_EQ(IdOf("/Docs/x/deeper"), -1);
  EXPECT_EQ(m_err, static_cast<TavErrType>(17));
  CStr sPath;
  pCloudItem item;
  ASSERT_TRUE(m_store.GetItemByID(3, item, m_err, m_sErr));
  ASSERT_TRUE(m_store.GetRelativePath(item, sPath, m_err, m_sErr));
  EXPECT_EQ(S(sPath), "/Docs/report.txt");
}

// A folder cannot hold two items with the same name, so inserting ID 9 as x removes ID 4, which
// the lookup by ID confirms.
TEST_F(PCloudCache, SameNameReplacesOlderItem) {
  ASSERT_TRUE(m_store.InsertOrUpdateItem(Item(0, 9, 1, "x"), m_err, m_sErr));
  EXPECT_EQ(IdOf("/Docs/x"), 9);
  pCloudItem item;
  EXPECT_FALSE(m_store.GetItemByID(4, item, m_err, m_sErr));
}

TEST_F(PCloudCache, DeleteAndMove) {
  // Deleting an item the store does not know succeeds, so a repeated delete does no harm; only the
  // root is refused.
  EXPECT_TRUE(m_store.DeleteItem(Item(0, 77, 1, "nothing"), m_err, m_sErr));
  EXPECT_FALSE(m_store.DeleteItem(Item(1, 0, -1, ""), m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "cache item remove: cannot remove root");
  ASSERT_TRUE(
      m_store.MoveItem(Item(0, 3, 1, "report.txt"), Item(0, 3, 2, "moved.txt"), m_err, m_sErr));
  EXPECT_EQ(IdOf("/Docs/moved.txt"), 3);
  EXPECT_EQ(IdOf("/Docs2/moved.txt"), 3);
  EXPECT_TRUE(m_store.IsFolderChanged(2));
}

TEST_F(PCloudCache, MonitorPathsAndOverflow) {
  const int64_t nMon = m_store.AddChangeMonitor("/Docs");
  ASSERT_TRUE(m_store.InsertOrUpdateItem(Item(0, 3, 1, "report.txt"), m_err, m_sErr));
  ASSERT_TRUE(m_store.InsertOrUpdateItem(Item(0, 6, 2, "a"), m_err, m_sErr));
  ASSERT_TRUE(m_store.InsertOrUpdateItem(Item(1, 1, 0, "Docs"), m_err, m_sErr));
  TAV::CTavList<CFsItemChange> changes;
  ASSERT_TRUE(m_store.GetChangesFromMonitor(nMon, changes, m_err, m_sErr));
  // Of three updates just one is reported. Item 6 lies in /Docs2, which merely starts with the
  // same letters as /Docs, and the monitored folder itself does not count as a change inside it.
  ASSERT_EQ(changes.GetCount(), 1u);
  EXPECT_EQ(S(changes.GetHead().m_sPath), "/report.txt");
  EXPECT_EQ(changes.GetHead().m_eType, CFsItemChange::fsModified);
  // More changes than a monitor keeps. They are replaced by a single overflow entry for "/", which
  // tells the reader to list the folder again, and reading that entry leaves the monitor empty.
  for (int i = 0; i < 1002; ++i) {
    ASSERT_TRUE(m_store.InsertOrUpdateItem(Item(0, 100 + i, 1, ("f" + std::to_string(i)).c_str()),
                                           m_err, m_sErr));
  }
  changes.RemoveAll();
  ASSERT_TRUE(m_store.GetChangesFromMonitor(nMon, changes, m_err, m_sErr));
  ASSERT_EQ(changes.GetCount(), 1u);
  EXPECT_EQ(changes.GetHead().m_eType, CFsItemChange::fsOverflow);
  EXPECT_EQ(S(changes.GetHead().m_sPath), "/");
  changes.RemoveAll();
  ASSERT_TRUE(m_store.GetChangesFromMonitor(nMon, changes, m_err, m_sErr));
  EXPECT_EQ(changes.GetCount(), 0u);
}

TEST_F(PCloudCache, FileRoundTripAndRefusals) {
  m_store.m_nDiffID = 55;
  ASSERT_TRUE(m_store.WriteToFile("bob@example.org", m_err, m_sErr)) << S(m_sErr);
  pCloudCacheStore loaded;
  ASSERT_TRUE(loaded.LoadFromFile("bob@example.org", false, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(loaded.m_nDiffID, 55);
  // A loaded store is only as new as its file, so it is marked for an update, which can start from
  // the saved position 55.
  EXPECT_TRUE(loaded.m_bNeedsUpdate);
  pCloudItem item;
  ASSERT_TRUE(loaded.GetItemByPath("/Docs/report.txt", item, m_err, m_sErr));
  EXPECT_EQ(item.m_nID, 3);
  // A second write keeps the first as the backup.
  ASSERT_TRUE(m_store.WriteToFile("bob@example.org", m_err, m_sErr));
  EXPECT_TRUE(loaded.LoadFromFile("bob@example.org", true, m_err, m_sErr)) << S(m_sErr);

  // Each record breaks one rule: a count of 5 with 4 items, version 0, and no root ID. The texts
  // are compared in full, so the order of the checks matters too.
  struct Case {
    const char* pszTic;
    const char* pszErr;
  } const kBad[] = {
      {"[v=1|t=5|r=0|d=0|m<[t=1|i=0|][t=0|i=1|p=0|][t=0|i=2|p=0|][t=0|i=3|p=0|]>]",
       "bad cache file: item count (5 != 4)"},
      {"[v=0|t=1|r=0|d=0|m<[t=1|i=0|]>]", "bad cache file: bad version 0"},
      {"[v=1|t=1|d=0|m<[t=1|i=0|]>]", "bad cache file: empty root ID"},
  };
  for (const Case& c : kBad) {
    SCOPED_TRACE(c.pszTic);
    const CStr sPath = pCloudCacheStore::GetCacheFilePath("eve", false);
    // Writes a good file first, so that the bad record replaces one that exists at the store's own
    // path.
    ASSERT_TRUE(m_store.WriteToFile("eve", m_err, m_sErr));
    // Replace the file with a gzip of the bad record.
    CStr sTic(c.pszTic);
    {
      // Written through the same gzip layer as a real file, so the refusal comes from the record
      // and not from unpacking. The Close has to succeed before the load, as it completes the gzip
      // data.
      TAV::CTavAutoPtr<TavStream> pFile(new TavFileStream(sPath)), pZip;
      ASSERT_TRUE(pFile->Open(false, m_err, m_sErr) &&
                  TavOpenZipStreamWrite(pFile, pZip, m_err, m_sErr) &&
                  pZip->PutStr(sTic, m_err, m_sErr) && pZip->Close(m_err, m_sErr));
    }
    pCloudCacheStore bad;
    EXPECT_FALSE(bad.LoadFromFile("eve", false, m_err, m_sErr));
    EXPECT_EQ(S(m_sErr), c.pszErr);
  }
}

}  // namespace
