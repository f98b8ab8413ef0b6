// file-service-transfer-test.cpp: block transfers, paged listings and the
// lifetime of connected instances.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "fileservices/tests/file-service-test-util.h"
#include "portable/crypto/tav-digest.h"

namespace zemo::test {
namespace {

// Moves large amounts of data through the service and compares what arrives with what was sent,
// then checks paging, the limits on connected instances and the JSON form of the records. A
// transfer runs as open, blocks in order, then close, all on one handle, and its content is
// compared by digest. Where a test needs an instance itself, it locks it by its handle and must
// unlock it before other calls can use that handle. Idle times are tested with a clock the test
// sets, so nothing has to wait.
std::string Md5(const std::string& s) {
  return S(QzMd5HashAsHexStr2(s.data(), static_cast<unsigned int>(s.size())));
}

// An xorshift generator with a fixed start, so the same length always gives the same bytes. The
// start must not be zero, since shifts and exclusive-ors of zero stay zero. Blocks that were
// swapped, lost or repeated would change the digest, which uniform content would not show.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

TEST_F(FileServiceTest, DownloadAndUpload100MiBByDigest) {
  const std::string sData = Pattern(100u << 20);
  Put("root/big.bin", sData);
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  svc.Limiter().LimitFileSystems({"file://"});
  const std::string sH = Connect(svc, "file://" + m_dir.File("root"));
  ASSERT_FALSE(sH.empty());
  const std::string sHandle = "\"filesys_handle\":\"" + sH + "\"";

  OpenDownloadResult od;
  CReply r = Call(svc, "OpenDownload", "{" + sHandle + ",\"path\":\"/big.bin\"}", &od);
  ASSERT_TRUE(r.bOk) << r.sText;
  EXPECT_EQ(od.m_info.size, static_cast<int64_t>(sData.size()));
  EXPECT_EQ(od.m_nPreferredBufSize, 262144);  // the local disk's block size, below 16 MiB
  std::string sGot;
  // A block of size 0 is the only sign of the end. Each request asks for 16777216 bytes, the
  // largest size allowed, so 100 MiB takes at least seven blocks with data before the empty one.
  for (;;) {
    BufferTransferData block;
    r = Call(svc, "DownloadBuf", "{" + sHandle + ",\"size\":16777216}", &block);
    ASSERT_TRUE(r.bOk) << r.sMsg;
    if (block.m_nBufSize == 0) break;
    sGot.append(reinterpret_cast<const char*>(block.m_buf.GetData()), block.m_nBufSize);
  }
  TimeStampResult closed("closed_at");
  r = Call(svc, "CloseDownload", "{" + sHandle + ",\"commit\":true}", &closed);
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_GT(closed.m_tTime, 0);
  EXPECT_EQ(sGot.size(), sData.size());
  EXPECT_EQ(Md5(sGot), Md5(sData));

  OpenUploadResult ou;
  r = Call(svc, "OpenUpload",
           "{" + sHandle +
               ",\"path\":\"/copy.bin\",\"file_info\":{\"sNameA\":\"copy.bin\",\"size\":\"" +
               std::to_string(sData.size()) + "\",\"bIsFile\":true}}",
           &ou);
  ASSERT_TRUE(r.bOk) << r.sText;
  EXPECT_EQ(ou.m_nPreferredBufSize, 262144);
  // Blocks of 4 MiB are well above the preferred 262144 bytes, so the preferred size is advice and
  // not a limit. The 100 MiB make exactly 25 blocks. The requests carry no offset, so they must be
  // sent in file order.
  const size_t nBlock = 4u << 20;
  for (size_t nAt = 0; nAt < sData.size(); nAt += nBlock) {
    BufferTransferData up;
    up.m_sHandle = C(sH);
    const size_t n = std::min(nBlock, sData.size() - nAt);
    ASSERT_TRUE(up.m_buf.SetCount(n));
    memcpy(up.m_buf.GetData(), sData.data() + nAt, n);
    up.m_nBufSize = static_cast<uint32_t>(n);
    r = Call(svc, "UploadBuf", Json(up, false));
    ASSERT_TRUE(r.bOk) << r.sMsg;
  }
  r = Call(svc, "CloseUpload", "{" + sHandle + ",\"commit\":true}");
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_NE(r.sText.find("\"result\":{}"), std::string::npos) << r.sText;
  EXPECT_EQ(Md5(m_dir.Read("root/copy.bin")), Md5(sData));
}

// 50,000 entries page by page, through the disk's own paged listing and
// through the emulation kept for file systems that list only whole.
TEST_F(FileServiceTest, PagedListingOf50000Entries) {
  const std::string sFolder = m_dir.File("many");
  ASSERT_EQ(mkdir(sFolder.c_str(), 0755), 0);
  for (int i = 0; i < 50000; i++) {
    const std::string s = sFolder + "/f" + std::to_string(i);
    const int fd = open(s.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  const std::string sH = Connect(svc, "file://" + sFolder);
  ASSERT_FALSE(sH.empty());
  // A set counts distinct names, so an entry listed twice cannot make up for one that was left
  // out. With pages capped at 1000, the 50,000 entries need at least 50 pages, and the bound of
  // 200 ends the loop if the tokens never run out.
  std::set<std::string> names;
  std::string sToken;
  int nPages = 0;
  do {
    ListDirResult page;
    std::string sParams = "{\"filesys_handle\":\"" + sH + "\",\"path\":\"/\",\"max_items\":5000";
    if (!sToken.empty()) sParams += ",\"page_token\":\"" + sToken + "\"";
    const CReply r = Call(svc, "ListDir", sParams + "}", &page);
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_LE(page.m_items.GetCount(), 1000u);  // capped
    for (__POSITION* pos = page.m_items.GetHeadPosition(); pos != nullptr;)
      names.insert(S(page.m_items.GetNext(pos).sNameA));
    sToken = S(page.m_sNextPageToken);
    nPages++;
  } while (!sToken.empty() && nPages < 200);
  EXPECT_EQ(names.size(), 50000u);
  EXPECT_GE(nPages, 50);

  // The emulation: same token, same page; the tokens die with the end.
  QzFileService::FileSysInstance* pInst = nullptr;
  int32_t nCode = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(svc.FindAndLockFileSystem(C(sH), "Test", pInst, nCode, err, sErr));
  TAV::CTavList<CFileInfo> items;
  CStr sNext, sFirst, sSecond;
  ASSERT_TRUE(svc.ListDirPagedEmulated(pInst, "/", false, 1000, "", items, sFirst, err, sErr));
  EXPECT_EQ(items.GetCount(), 1000u);
  ASSERT_TRUE(svc.ListDirPagedEmulated(pInst, "/", false, 1000, sFirst, items, sSecond, err, sErr));
  const std::string sName = S(items.GetHead().sNameA);
  ASSERT_TRUE(svc.ListDirPagedEmulated(pInst, "/", false, 1000, sFirst, items, sNext, err, sErr));
  EXPECT_EQ(S(items.GetHead().sNameA), sName);
  // The first two pages are already counted, 1000 entries each; the repeat of the second page is
  // not. The loop goes on from the third page and must find the remaining 48,000.
  size_t nSeen = 2000;
  for (CStr sTok = sSecond; !sTok.IsEmpty();) {
    ASSERT_TRUE(svc.ListDirPagedEmulated(pInst, "/", false, 1000, sTok, items, sNext, err, sErr));
    nSeen += items.GetCount();
    sTok = sNext;
  }
  EXPECT_EQ(nSeen, 50000u);
  EXPECT_FALSE(svc.ListDirPagedEmulated(pInst, "/", false, 1000, sFirst, items, sNext, err, sErr));
  EXPECT_EQ(err.m_eErr, TavTErr_BadPageToken);
  EXPECT_EQ(S(sErr), "bad page token");
  pInst->BumpAndUnlock();
}

TEST_F(FileServiceTest, BusyIdleAndAtMostFortyInstances) {
  ASSERT_EQ(mkdir(m_dir.File("d").c_str(), 0755), 0);
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  time_t tNow = 1700000000;
  // The clock reads the variable by reference, so adding to it moves the service's time forward.
  svc.SetClock([&] { return tNow; });
  const std::string sUrl = "file://" + m_dir.File("d");
  std::vector<std::string> handles;
  for (int i = 0; i < 40; i++) handles.push_back(Connect(svc, sUrl));
  for (const std::string& h : handles) ASSERT_EQ(h.size(), 32u);
  CReply r;
  EXPECT_TRUE(Connect(svc, sUrl, &r).empty());
  EXPECT_EQ(r.err.m_eErr, TavErrType(12));
  EXPECT_NE(r.sMsg.find("maximum number of File System Instances reached"), std::string::npos);

  // A handle in use is busy for every other call, DisconnectFS included.
  QzFileService::FileSysInstance* pInst = nullptr;
  int32_t nCode = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(svc.FindAndLockFileSystem(C(handles[0]), "Test", pInst, nCode, err, sErr));
  const std::string sP = "{\"filesys_handle\":\"" + handles[0] + "\"";
  r = Call(svc, "DownloadBuf", sP + ",\"size\":1}");
  EXPECT_EQ(r.err.m_eErr, TavErrType(12));
  EXPECT_NE(r.sMsg.find("File System instance is busy"), std::string::npos);
  r = Call(svc, "DisconnectFS", sP + "}");
  EXPECT_NE(r.sMsg.find("File System instance is busy"), std::string::npos);
  pInst->BumpAndUnlock();

  // 299 seconds on, the first handle was used a moment ago; the rest
  // expire at 300 and go with the next ConnectFS.
  tNow += 299;
  ASSERT_TRUE(Call(svc, "GetInfo", sP + ",\"path\":\"/\"}").bOk);
  tNow += 1;
  EXPECT_FALSE(Connect(svc, sUrl).empty());
  // The two left are the first handle, idle for one second, and the one just connected. The other
  // 39 had been idle for the full 300 seconds, and their handles now fail with the same error type
  // as a disconnected one.
  EXPECT_EQ(svc.InstanceCount(), 2u);
  EXPECT_TRUE(Call(svc, "GetInfo", sP + ",\"path\":\"/\"}").bOk);
  r = Call(svc, "GetInfo", "{\"filesys_handle\":\"" + handles[1] + "\",\"path\":\"/\"}");
  EXPECT_EQ(r.err.m_eErr, TavErrType(14));
}

TEST(FileServiceRecordsTest, JsonForms) {
  TavCryptoInstallHooks();
  // Sizes travel as text, and -1 means unknown. On reading, a bare number or an empty text gives
  // -1 even though the record held 500 before, while 12ab gives 12 from its leading digits.
  GetFreeDiskSpaceResult free;
  free.m_nTotal = 1000;
  free.m_nFree = 500;
  EXPECT_EQ(Json(free, false), "{\"available\":\"-1\",\"total\":\"1000\",\"free\":\"500\"}");
  ASSERT_TRUE(Read(free, "{\"available\":5,\"total\":\"12ab\",\"free\":\"\"}"));
  EXPECT_EQ(free.m_nAvailable, -1);
  EXPECT_EQ(free.m_nTotal, 12);
  EXPECT_EQ(free.m_nFree, -1);

  ConnectFSResult cr;
  EXPECT_EQ(Json(cr, true).find("root_free_space_info"), std::string::npos);
  ASSERT_TRUE(Read(cr, "{\"root_free_space_info\":{}}"));
  EXPECT_EQ(cr.m_pFreeSpace, nullptr);
  ASSERT_TRUE(Read(cr, "{\"root_free_space_info\":{\"free\":\"0\"}}"));
  ASSERT_NE(cr.m_pFreeSpace, nullptr);
  EXPECT_EQ(cr.m_pFreeSpace->m_nFree, 0);

  // The buffer holds 20 bytes but the size says 3, so only abc is written. Unlike the disk sizes,
  // buf_size must be a bare number, and a quoted one counts as missing. With size 0 the text is
  // not decoded, so even !! is accepted.
  BufferTransferData b;
  ASSERT_TRUE(b.m_buf.SetCount(20));
  memcpy(b.m_buf.GetData(), "abcdefghijklmnopqrst", 20);
  b.m_nBufSize = 3;
  EXPECT_EQ(Json(b, true), "{\"buf_size\":3,\"buf\":\"YWJj\"}");
  std::string sErr;
  EXPECT_FALSE(Read(b, "{\"buf\":\"YWJj\"}", &sErr));
  EXPECT_EQ(sErr, "missing buf_size");
  EXPECT_FALSE(Read(b, "{\"buf_size\":\"3\",\"buf\":\"YWJj\"}", &sErr));
  EXPECT_EQ(sErr, "missing buf_size");
  ASSERT_TRUE(Read(b, "{\"buf_size\":0,\"buf\":\"!!\"}"));
  ASSERT_TRUE(Read(b, "{\"buf_size\":3,\"buf\":\"YW\\nJj\"}", &sErr)) << sErr;
  EXPECT_EQ(b.m_nBufSize, 3u);

  ThumbnailResult t;
  t.m_sData = C(std::string(301, 'x'));
  const std::string sThumb = Json(t, false);
  // 301 bytes make 101 groups of three, the last one padded, and so 404 Base64 characters. The
  // exact length also rules out line breaks in the text.
  EXPECT_EQ(sThumb.size(), std::string("{\"thumbnail_data\":\"\"}").size() + 404);

  ListDirParams lp;
  EXPECT_NE(Json(lp, false).find("\"max_items\":100"), std::string::npos);
  // A negative limit is left out of the JSON altogether. On reading, 2.5 is cut to 2, and .5
  // brings back the default of 100 instead of keeping the earlier 2.
  lp.m_nMaxItems = -1;
  EXPECT_EQ(Json(lp, false), "{}");
  ASSERT_TRUE(Read(lp, "{\"max_items\":2.5}"));
  EXPECT_EQ(lp.m_nMaxItems, 2);
  ASSERT_TRUE(Read(lp, "{\"max_items\":.5}"));
  EXPECT_EQ(lp.m_nMaxItems, 100);

  TimeStampResult ts("closed_at");
  ASSERT_TRUE(Read(ts, "{\"closed_at\":\"5\"}"));
  EXPECT_EQ(ts.m_tTime, 0);
  ASSERT_TRUE(Read(ts, "{\"closed_at\":-5}"));
  EXPECT_EQ(ts.m_tTime, -5);

  ListServersResult ls;
  // Array elements that are not objects are skipped without an error, so two of the four remain. A
  // private key path in the text is not taken over.
  ASSERT_TRUE(Read(
      ls, "{\"servers\":[{\"sUrlA\":\"a\"},5,\"x\",{\"sUrlA\":\"b\",\"sPrivateKeyPath\":\"k\"}]}"));
  EXPECT_EQ(ls.m_servers.GetCount(), 2u);
  EXPECT_TRUE(ls.m_servers.GetTail().m_sPrivateKeyPath.IsEmpty());
  ListServersResult one;
  one.m_servers.AddTail(QzConnectInfo());
  one.m_servers.GetTail().m_sUrlA = "qztps://x/";
  EXPECT_EQ(Json(one, false).find("{\"servers\":[{\"sUrlA\":\"qztps:\\/\\/x\\/\"}],\"out_conn\":{"),
            0u)
      << Json(one, false);

  FileSystemDescription d;
  CStr s = "{\"properties\": {\"local\": 1, \"can_links\": \"1\"}}", sE;
  TavStrStream in(s);
  TavTermErr err;
  ASSERT_TRUE(in.Open(true, err, sE));
  ASSERT_TRUE(d.GetJson(in, 0, false, err, sE));
  EXPECT_EQ(d.m_props.m_props.size(), 1u);
  EXPECT_EQ(d.m_props.m_props.count("can_links"), 1u);
}

}  // namespace
}  // namespace zemo::test
