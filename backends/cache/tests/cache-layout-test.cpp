// cache-layout-test.cpp: the names of cached files in the cache folder,
// against the real file server through the fault proxy: remote names that
// end in one of the cache's own suffixes (".table", ".tmp", ...) have
// their own cache files, and a cache folder written before they were
// escaped (made here by hand, as FORMAT.md describes it) is still read:
// its unsent blocks are sent, and an item whose old name was also another
// item's table is kept aside and reported, never read as the other's;
// names up to the longest the server takes (255 bytes), whose cache files
// with the cache's suffixes would not fit the local disk, are written,
// read, renamed and listed through the cache, and their unsent writes
// survive a remount.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "backends/cache/tests/cache-test-mount.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"

namespace zemo::test {
namespace {

class CacheLayout : public CacheE2E {
 protected:
  std::string Folder() const { return m_sCache + ".zemo.cache/alice"; }
  std::string ServerFile(const std::string& sName) {
    return ReadFile(m_dir.File("alice/" + sName));
  }
  // A server file of `sData` whose time lies well in the past.
  time_t ServerFileAt(const std::string& sName, const std::string& sData) {
    WriteFile(m_dir.File("alice/" + sName), sData);
    const time_t t = time(nullptr) - 1000;
    const struct timeval tv[2] = {{t, 0}, {t, 0}};
    EXPECT_EQ(utimes(m_dir.File("alice/" + sName).c_str(), tv), 0);
    return t;
  }
  // The ".table" record of FORMAT.md for a cached file of `nLocal` bytes
  // whose first `nBlocks` blocks are valid, `nUnsent` of them unsent, of
  // the server's version of time `t` and size `nRemote`.
  static std::string Table(uint64_t nLocal, time_t t, int nBlocks, int nUnsent, uint64_t nRemote) {
    auto bits = [](int n) {
      char s[8];
      snprintf(s, sizeof s, "\\%02X", (1 << n) - 1);
      return std::string("!1<") + s + ">";
    };
    std::string s = "[a=" + std::to_string(nLocal) + "|b=" + std::to_string(t) + "|c" +
                    bits(nBlocks) + "g!1<\\00>d=" + std::to_string(t) + "|e{=0|}";
    if (nUnsent > 0) s += "h" + bits(nUnsent);
    return s + "i=" + std::to_string(nRemote) + "|]";
  }
  // The single data file of a cached file: whole blocks.
  static std::string DataFile(const std::string& sData) {
    std::string s = sData;
    s.resize((sData.size() + 32767) / 32768 * 32768, '\0');
    return s;
  }
  std::vector<std::string> Names(const std::string& sFolder) {
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr text;
    std::vector<std::string> out;
    if (!QzListDir(C(sFolder), list, err, text)) return out;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
      out.push_back(S(list.GetNext(pos).sNameA));
    return out;
  }
  // The blocks the cache holds of `sPath` once it is open (from its table
  // and data files when it was closed).
  int64_t CachedBlocks(CTestMount& m, const std::string& sPath) {
    CFileInfo info;
    EXPECT_TRUE(m.front.OpenFile(51, C(sPath), 8, info, m_err, m_sErr)) << S(m_sErr);
    const int64_t n = m.data.numberOfCachedBlocks(C(sPath));
    EXPECT_TRUE(m.front.CloseFile(51, m_err, m_sErr)) << S(m_sErr);
    return n;
  }
  std::string ReadThroughCache(CTestMount& m, const std::string& sPath, uint32_t nSize) {
    CFileInfo info;
    std::string s;
    EXPECT_TRUE(m.front.OpenFile(50, C(sPath), 8, info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(Read(m.front, 50, 0, nSize, s)) << S(m_sErr);
    EXPECT_TRUE(m.front.CloseFile(50, m_err, m_sErr)) << S(m_sErr);
    return s;
  }
};

// Regression: "x.bin.table" was the cache file of the remote file of that
// name and the table of "x.bin" at once: written with the server
// unreachable, it never reached the server after a remount, and every
// later mount failed to read its blocks ("wrong size").
TEST_F(CacheLayout, FilesNamedLikeTheCachesOwnFilesKeepTheirUnsentWritesApart) {
  struct {
    const char* name;
    std::string data;
  } const kFiles[] = {
      {"x.bin", Pattern(2 * 32768 + 10, 1)},
      {"x.bin.table", Pattern(3 * 32768 + 20, 2)},
      {"x.bin.tmp", Pattern(32768 + 30, 3)},
      {"x.bin.table.tmp", Pattern(40, 4)},
      {"x.bin.conflict-1766150000", Pattern(32768, 5)},
  };
  {
    auto m = Mount();
    uint64_t nDescr = 1;
    for (const auto& f : kFiles) {
      CFileInfo info;
      ASSERT_TRUE(m->front.OpenFile(nDescr++, C(std::string("/alice/") + f.name), 16 | 2, info,
                                    m_err, m_sErr))
          << f.name << ": " << S(m_sErr);
    }
    NetworkDown();
    nDescr = 1;
    for (const auto& f : kFiles) ASSERT_TRUE(Write(m->front, nDescr++, 0, f.data)) << S(m_sErr);
    const std::string sErrors = m->Unmount();
    EXPECT_NE(sErrors.find("unsent changes of /alice/x.bin.table kept"), std::string::npos)
        << sErrors;
  }
  NetworkUp();
  {
    auto m = Mount();  // the recovery walk sends them
    for (const auto& f : kFiles) EXPECT_TRUE(SameBytes(ServerFile(f.name), f.data)) << f.name;
    EXPECT_EQ(m->Errors(), "");
    EXPECT_EQ(m->Unmount(), "");
  }
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE(n == 0 ? "the next mount" : "the one after");
    auto m = Mount();
    for (const auto& f : kFiles) {
      EXPECT_TRUE(SameBytes(ReadThroughCache(*m, std::string("/alice/") + f.name,
                                             static_cast<uint32_t>(f.data.size())),
                            f.data))
          << f.name;
    }
    EXPECT_EQ(m->Unmount(), "");
  }
}

// A cache folder of the earlier layout, made from FORMAT.md: remote files
// named like the cache's own files, each with unsent blocks under its old
// name. The next mount gives them their new names and sends the blocks.
TEST_F(CacheLayout, UnsentBlocksOfACacheFolderOfTheEarlierLayoutAreSent) {
  const std::string sLong = std::string(238, 'l') + ".table";  // 244 bytes
  const struct {
    std::string label;
    std::string remote;  // below "/alice"
    std::string old;     // its data file then, in the cache folder of "/alice"
    std::string now;     // and now
    std::string data;
  } kItems[] = {
      {"a table's name", "o.table", "o.table", "o%2Etable", Pattern(40000, 6)},
      {"in a folder of a temporary file's name", "d.tmp/f.bin", "d.tmp/f.bin", "d%2Etmp/f.bin",
       Pattern(32768 + 5, 7)},
      {"a moved-aside folder's name, as a file", "v1.todel", "v1.todel", "v1%2Etodel",
       Pattern(100, 8)},
      {"a table's name that the rule makes too long", sLong, sLong, S(cacheKeyOfName(C(sLong))),
       Pattern(32768 + 9, 9)},
  };
  ASSERT_EQ(mkdir(m_dir.File("alice/d.tmp").c_str(), 0700), 0);
  ASSERT_EQ(std::system(("mkdir -p " + Folder() + "/d.tmp").c_str()), 0);
  for (const auto& i : kItems) {
    const std::string sServer = "older " + i.label;
    const time_t t = ServerFileAt(i.remote, sServer);
    WriteFile(Folder() + "/" + i.old, DataFile(i.data));
    const int nBlocks = static_cast<int>((i.data.size() + 32767) / 32768);
    WriteFile(Folder() + "/" + i.old + ".table",
              Table(i.data.size(), t, nBlocks, nBlocks, sServer.size()));
  }
  auto m = Mount();
  EXPECT_EQ(m->Errors(), "");
  for (const auto& i : kItems) {
    SCOPED_TRACE(i.label);
    EXPECT_TRUE(SameBytes(ServerFile(i.remote), i.data));
    EXPECT_TRUE(Exists(Folder() + "/" + i.now + ".table"));
    EXPECT_FALSE(Exists(Folder() + "/" + i.old + ".table"));
    EXPECT_TRUE(SameBytes(ReadThroughCache(*m, std::string("/alice/") + i.remote,
                                           static_cast<uint32_t>(i.data.size())),
                          i.data));
  }
  EXPECT_EQ(m->Unmount(), "");
}

// The earlier layout's shared file: "x.bin.table" is the table of the
// cached "x.bin" and the data that "x.bin.table.table" describes as the
// unsent blocks of the remote "x.bin.table". The table stays "x.bin"'s;
// the other is kept aside and reported, and nothing of it reaches the
// server's "x.bin.table".
TEST_F(CacheLayout, AFileThatTwoItemsSharedInTheEarlierLayoutIsKeptAsideAndReported) {
  const std::string sBin = Pattern(2 * 32768, 8);
  const time_t t = ServerFileAt("x.bin", sBin);
  const time_t t2 = ServerFileAt("x.bin.table", "the server's x.bin.table");
  ASSERT_EQ(mkdir(m_sCache.substr(0, m_sCache.rfind('/')).c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_sCache + ".zemo.cache").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  const std::string sShared = Table(sBin.size(), t, 2, 0, sBin.size());
  WriteFile(Folder() + "/x.bin", sBin);
  WriteFile(Folder() + "/x.bin.table", sShared);
  WriteFile(Folder() + "/x.bin.table.table", Table(100, t2, 1, 1, 24));
  {
    auto m = Mount();
    const std::string sErrors = m->Errors();
    EXPECT_NE(sErrors.find("the cache of /alice/x.bin.table from an earlier version of the cache "
                           "is kept in "),
              std::string::npos)
        << sErrors;
    EXPECT_NE(sErrors.find("also a file of the cache of /alice/x.bin"), std::string::npos)
        << sErrors;
    EXPECT_EQ(ServerFile("x.bin.table"), "the server's x.bin.table") << "nothing merged";
    EXPECT_TRUE(
        SameBytes(ReadThroughCache(*m, "/alice/x.bin", static_cast<uint32_t>(sBin.size())), sBin));
    EXPECT_EQ(ReadThroughCache(*m, "/alice/x.bin.table", 100), "the server's x.bin.table");
    std::string sAside;
    for (const std::string& s : Names(Folder())) {
      if (s.rfind("x.bin%2Etable.unreadable-", 0) == 0 && s.find(".table", 13) == std::string::npos)
        sAside = s;
    }
    ASSERT_FALSE(sAside.empty()) << "no copy kept aside";
    EXPECT_EQ(ReadFile(Folder() + "/" + sAside), sShared) << "the shared file's bytes";
    EXPECT_EQ(ReadFile(Folder() + "/" + sAside + ".table"), Table(100, t2, 1, 1, 24));
    m->Unmount();
  }
  auto m = Mount();
  EXPECT_EQ(m->Errors(), "") << "reported once";
  EXPECT_EQ(ServerFile("x.bin.table"), "the server's x.bin.table");
}

// Remote names of every length the server takes, some of them escaped to
// more than that in the cache folder ("%3A" for each ':'), as files and as
// folders: through the cache each is written, read from what the cache
// holds, renamed, listed and read again; a file made on the server is read
// too. No name in the cache folder is longer than the local disk takes.
TEST_F(CacheLayout, NamesOfEveryLengthTheServerTakesWorkThroughTheCache) {
  auto name = [](size_t n, char c) { return std::string(n, c); };
  std::string sUtf8;  // 127 two-byte letters and one byte: 255 bytes
  for (int i = 0; i < 127; i++) sUtf8 += "\xC3\xA9";
  sUtf8 += "z";
  struct Case {
    std::string label, folder, file, renamed;  // folder: below "/alice", may be empty
  };
  const std::vector<Case> cases = {
      {"1 byte", "", "a", "b"},
      {"245 bytes", "", name(245, 'c'), name(245, 'd')},
      {"246 bytes", "", name(246, 'e'), name(246, 'f')},
      {"250 bytes", "", name(250, 'g'), name(251, 'h')},
      {"255 bytes", "", name(255, 'i'), name(255, 'j')},
      {"255 bytes of two-byte letters", "", sUtf8, sUtf8.substr(0, 254) + "y"},
      {"escaped beyond 255 bytes", "", name(100, ':'), name(85, '?') + "k"},
      {"a 255-byte name in a 255-byte folder", name(255, 'm'), name(255, 'n'), name(255, 'o')},
      {"in a folder escaped beyond 255 bytes", name(90, '*'), name(255, 'p'), "q"},
  };
  auto m = Mount();
  uint64_t nDescr = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sFolder = c.folder.empty() ? "/alice" : "/alice/" + c.folder;
    if (!c.folder.empty()) {
      ASSERT_TRUE(m->front.MakeFolder(C(sFolder), m_err, m_sErr)) << S(m_sErr);
    }
    const std::string sPath = sFolder + "/" + c.file, sNew = sFolder + "/" + c.renamed;
    const std::string sData = Pattern(2 * 32768 + 100, static_cast<int>(nDescr));
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(nDescr, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, nDescr, 0, sData)) << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(nDescr, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(sPath.substr(1))), sData)) << "on the server";
    EXPECT_EQ(CachedBlocks(*m, sPath), 3) << "the cache does not hold the file";
    EXPECT_TRUE(SameBytes(ReadThroughCache(*m, sPath, 3 * 32768), sData));
    ASSERT_TRUE(m->front.MoveFile(C(sPath), C(sNew), m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(sNew.substr(1))), sData)) << "renamed on the server";
    TAV::CTavList<CFileInfo> items;
    ASSERT_TRUE(m->front.ListDir(C(sFolder), false, items, m_err, m_sErr)) << S(m_sErr);
    bool bListed = false, bOldListed = false;
    for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& fi = items.GetNext(pos);
      bListed = bListed || S(fi.sNameA) == c.renamed;
      bOldListed = bOldListed || S(fi.sNameA) == c.file;
    }
    EXPECT_TRUE(bListed);
    EXPECT_FALSE(bOldListed);
    EXPECT_EQ(CachedBlocks(*m, sNew), 3) << "the rename left the cache behind";
    EXPECT_TRUE(SameBytes(ReadThroughCache(*m, sNew, 3 * 32768), sData)) << "after the rename";
    // Made on the server: read through the cache, and again from it.
    const std::string sTheirs = Pattern(32768 + 7, 50 + static_cast<int>(nDescr));
    WriteFile(m_dir.File(sPath.substr(1)), sTheirs);
    m->front.cacheInvalidateItem(C(sPath), true);
    EXPECT_TRUE(SameBytes(ReadThroughCache(*m, sPath, 2 * 32768), sTheirs)) << "made there";
    EXPECT_TRUE(SameBytes(ReadThroughCache(*m, sPath, 2 * 32768), sTheirs)) << "again";
    nDescr++;
  }
  EXPECT_EQ(m->Unmount(), "");
  std::vector<std::string> walk = {m_sCache + ".zemo.cache"};
  while (!walk.empty()) {
    const std::string sAt = walk.back();
    walk.pop_back();
    for (const std::string& s : Names(sAt)) {
      EXPECT_LE(s.size(), 255u);
      if (TavIsFolder(C(sAt + "/" + s))) walk.push_back(sAt + "/" + s);
    }
  }
}

// Writes to a 255-byte name (alone, and in a 255-byte folder) made with
// the server out of reach: kept in the cache at the unmount, sent by the
// next mount, and read from the cache afterwards.
TEST_F(CacheLayout, UnsentWritesToTheLongestNamesSurviveARemount) {
  const std::string sFolder = "/alice/" + std::string(255, 'f');
  ASSERT_EQ(mkdir(m_dir.File(sFolder.substr(1)).c_str(), 0700), 0);
  const std::vector<std::string> paths = {"/alice/" + std::string(255, 'a'),
                                          sFolder + "/" + std::string(255, 'b'),
                                          "/alice/" + std::string(100, ':')};
  std::vector<std::string> data;
  {
    auto m = Mount();
    uint64_t nDescr = 1;
    for (const std::string& sPath : paths) {
      CFileInfo info;
      ASSERT_TRUE(m->front.OpenFile(nDescr++, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    }
    NetworkDown();
    nDescr = 1;
    for (size_t i = 0; i < paths.size(); i++) {
      data.push_back(Pattern(2 * 32768 + 40, static_cast<int>(i) + 20));
      ASSERT_TRUE(Write(m->front, nDescr++, 0, data.back())) << S(m_sErr);
    }
    const std::string sErrors = m->Unmount();
    EXPECT_NE(sErrors.find("unsent changes of " + paths[1] + " kept"), std::string::npos)
        << sErrors;
  }
  NetworkUp();
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE(n == 0 ? "the mount that sends them" : "the next one");
    auto m = Mount();
    for (size_t i = 0; i < paths.size(); i++) {
      EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(paths[i].substr(1))), data[i])) << i;
      EXPECT_TRUE(SameBytes(ReadThroughCache(*m, paths[i], 3 * 32768), data[i])) << i;
    }
    EXPECT_EQ(m->Unmount(), "");
  }
}

// Regression: a record forgets its blocks at the last close (its table
// holds them), so a file read or written whole and then closed was
// reported as not cached; the mount's self-tests failed whenever the
// kernel handed the close over before they asked.
TEST_F(CacheLayout, AClosedFileIsCachedCompletelyAsItsTableSays) {
  const std::string sRead = Pattern(3 * 32768 + 5, 7), sWritten = Pattern(2 * 32768 + 9, 8);
  ServerFileAt("read.bin", sRead);
  auto m = Mount();
  EXPECT_FALSE(m->data.isFileCachedCompletly("/alice/read.bin"));  // never read
  EXPECT_TRUE(SameBytes(ReadThroughCache(*m, "/alice/read.bin", 3 * 32768 + 5), sRead));
  EXPECT_TRUE(m->data.isFileCachedCompletly("/alice/read.bin"));
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(60, "/alice/written.bin", 16 | 2, info, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 60, 0, sWritten)) << S(m_sErr);
  EXPECT_TRUE(m->data.isFileCachedCompletly("/alice/written.bin"));  // open
  ASSERT_TRUE(m->front.CloseFile(60, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m->data.isFileCachedCompletly("/alice/written.bin"));  // closed
  EXPECT_EQ(m->Unmount(), "");
  EXPECT_TRUE(SameBytes(ServerFile("written.bin"), sWritten));
}

}  // namespace
}  // namespace zemo::test
