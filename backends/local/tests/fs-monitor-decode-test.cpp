// fs-monitor-decode-test.cpp: the folder monitor's event decoder, fed with
// made-up inotify records: what each event sequence means, how the watch
// table follows renames and removals, the noise filter and the mount table
// lookup.
#include <sys/inotify.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/local/fs-monitor-decode.h"

namespace {

using CStr = TAV::CStringT<char>;
using Type = CFsItemChange::fsChangeType;

// These stand in for the descriptors inotify_add_watch returns. FillTable ties them to paths; -1
// is left free because the overflow record carries it and the table uses it for "no root".
constexpr int kRootWd = 1;
constexpr int kSubWd = 2;    // "/sub"
constexpr int kDeepWd = 3;   // "/sub/deep"
constexpr int kOtherWd = 4;  // "/other"

// One made-up event. An empty sName means the event is about the watched folder itself, not an
// item in it; nCookie ties the two halves of a move together.
struct CEv {
  int nWd;
  uint32_t nMask;
  uint32_t nCookie;
  std::string sName;
};

// The bytes the kernel would write: records with names padded by NULs.
std::string Bytes(const std::vector<CEv>& evs) {
  std::string s;
  for (const CEv& e : evs) {
    inotify_event ev{};
    ev.wd = e.nWd;
    ev.mask = e.nMask;
    ev.cookie = e.nCookie;
    // The length is rounded up so that at least one NUL follows the name: 5 characters give (5 +
    // 16) / 16 * 16 = 16, and 16 characters give 32. An empty name gives a bare header with len 0.
    ev.len = e.sName.empty() ? 0 : static_cast<uint32_t>((e.sName.size() + 16) / 16 * 16);
    s.append(reinterpret_cast<const char*>(&ev), sizeof(ev));
    std::string sName = e.sName;
    // ev.len is larger than any non-empty name, so this only pads and never cuts.
    sName.resize(ev.len, '\0');
    s += sName;
  }
  return s;
}

// "/sub/deep" lies under "/sub", so moving "/sub" has to affect two entries, while "/other" has to
// stay as it is. The root's path is empty, which makes an item in it "/name".
void FillTable(CFsMonWatchTable& table) {
  table.Set(kRootWd, "");
  table.m_nRootWd = kRootWd;
  table.Set(kSubWd, "/sub");
  table.Set(kDeepWd, "/sub/deep");
  table.Set(kOtherWd, "/other");
}

// One line per action: "change /a Created", "watch /d contents", "unwatch 3", ...
std::vector<std::string> Decode(const std::vector<CEv>& evs, CFsMonWatchTable& table,
                                bool bMetadata = false) {
  std::string s = Bytes(evs);
  TAV::CTavList<CFsMonAction> actions;
  // The whole sequence goes in as one batch, so both halves of a rename are in the same call. The
  // table is changed in place, and the tests look at it afterwards. The size is passed because the
  // bytes are full of NULs.
  FsMonDecodeEvents(s.data(), s.size(), bMetadata, table, actions);
  std::vector<std::string> out;
  for (__POSITION* pos = actions.GetHeadPosition(); pos != nullptr;) {
    const CFsMonAction& a = actions.GetNext(pos);
    std::string sPath = a.m_sPath.GetRawString();
    // A kind with no case here would add no line, and the comparison with the expected lines would
    // then fail.
    switch (a.m_eKind) {
      case CFsMonAction::kChange:
        out.push_back("change " + sPath + " " + CFsItemChange::GetTypeName(a.m_eType));
        break;
      case CFsMonAction::kWatchTree:
        // The flag is part of the line, so a new folder ("watch /sub/new contents Created")
        // differs from one moved in ("watch /in MovedTo").
        out.push_back("watch " + sPath + (a.m_bReportContents ? " contents " : " ") +
                      CFsItemChange::GetTypeName(a.m_eType));
        break;
      case CFsMonAction::kUnwatch:
        out.push_back("unwatch " + std::to_string(a.m_nWd));
        break;
      case CFsMonAction::kRootChanged:
        out.push_back("root changed");
        break;
      case CFsMonAction::kDisconnected:
        out.push_back("disconnected");
        break;
      case CFsMonAction::kOverflow:
        out.push_back("overflow");
        break;
    }
  }
  return out;
}

// "(none)" tells a missing entry from the root, whose stored path is the empty string.
std::string PathOf(const CFsMonWatchTable& table, int nWd) {
  const CStr* p = table.Find(nWd);
  return p != nullptr ? std::string(p->GetRawString()) : "(none)";
}

// The expected lines are compared as a whole, so their order and number matter as well as their
// text.
struct CDecodeCase {
  const char* pszLabel;
  std::vector<CEv> events;
  bool bMetadata;
  std::vector<std::string> expected;
};

TEST(FsMonitorDecode, EventSequences) {
  // Some cases turn on what is left out. With metadata on, three attribute records give two lines:
  // the one about "/sub" itself is dropped, while the root's own is kept. The overflow record has
  // descriptor -1, which is not in the table, and yet must not be skipped like the unknown 42. A
  // noisy folder is watched with type Unknown, so that the folder itself goes unreported.
  const CDecodeCase cases[] = {
      {"file created, written, deleted",
       {{kRootWd, IN_CREATE, 0, "a.txt"},
        {kRootWd, IN_MODIFY, 0, "a.txt"},
        {kSubWd, IN_DELETE, 0, "b"}},
       false,
       {"change /a.txt Created", "change /a.txt Modified", "change /sub/b Deleted"}},
      {"folder created: watched with its contents",
       {{kSubWd, IN_CREATE | IN_ISDIR, 0, "new"}},
       false,
       {"watch /sub/new contents Created"}},
      {"folder moved in from outside: watched, contents not reported",
       {{kRootWd, IN_MOVED_TO | IN_ISDIR, 7, "in"}},
       false,
       {"watch /in MovedTo"}},
      {"file renamed",
       {{kRootWd, IN_MOVED_FROM, 9, "old"}, {kSubWd, IN_MOVED_TO, 9, "new"}},
       false,
       {"change /old MovedFrom", "change /sub/new MovedTo"}},
      {"attributes ignored unless asked for",
       {{kRootWd, IN_ATTRIB, 0, "f"}, {kRootWd, IN_ATTRIB, 0, ""}},
       false,
       {}},
      {"attributes as metadata, the root itself with an empty path",
       {{kRootWd, IN_ATTRIB, 0, "f"}, {kRootWd, IN_ATTRIB, 0, ""}, {kSubWd, IN_ATTRIB, 0, ""}},
       true,
       {"change /f Metadata", "change  Metadata"}},
      {"root deleted",
       {{kRootWd, IN_DELETE_SELF, 0, ""}, {kRootWd, IN_IGNORED, 0, ""}},
       false,
       {"root changed"}},
      {"root moved; a sub-folder's own move is its parent's business",
       {{kSubWd, IN_MOVE_SELF, 0, ""}, {kRootWd, IN_MOVE_SELF, 0, ""}},
       false,
       {"root changed"}},
      {"kernel queue overflow",
       {{-1, IN_Q_OVERFLOW, 0, ""}, {kRootWd, IN_CREATE, 0, "after"}},
       false,
       {"overflow", "change /after Created"}},
      {"unmount of the root drops the rest of the batch",
       {{kRootWd, IN_CREATE, 0, "before"},
        {kRootWd, IN_UNMOUNT, 0, ""},
        {kRootWd, IN_CREATE, 0, "after"}},
       false,
       {"change /before Created", "disconnected"}},
      {"unmount of a file system mounted inside the tree is not the root's",
       {{kOtherWd, IN_UNMOUNT, 0, ""}, {kRootWd, IN_CREATE, 0, "after"}},
       false,
       {"change /after Created"}},
      {"events of unknown watches are skipped", {{42, IN_CREATE, 0, "x"}}, false, {}},
      {"noise is not reported, its folder is still watched",
       {{kRootWd, IN_CREATE, 0, ".DS_Store"},
        {kRootWd, IN_CREATE | IN_ISDIR, 0, "f.download"},
        {kRootWd, IN_MODIFY, 0, ".x-Spotlight"}},
       false,
       {"watch /f.download contents Unknown"}},
  };
  for (const CDecodeCase& c : cases) {
    // Decoding can remove or rename entries, so each case needs a table of its own.
    CFsMonWatchTable table;
    FillTable(table);
    EXPECT_EQ(Decode(c.events, table, c.bMetadata), c.expected) << c.pszLabel;
  }
}

TEST(FsMonitorDecode, FolderRenamedInsideTreeKeepsItsWatchesUnderTheNewName) {
  CFsMonWatchTable table;
  FillTable(table);
  // Both halves carry cookie 5, which makes them one rename and not a departure and an arrival.
  // The third record comes on the deep folder's old descriptor and must already get the new path,
  // so the table has to change while the batch is being decoded. No watch or unwatch line is
  // expected, because an inotify watch stays with the folder through a rename.
  auto out = Decode({{kRootWd, IN_MOVED_FROM | IN_ISDIR, 5, "sub"},
                     {kOtherWd, IN_MOVED_TO | IN_ISDIR, 5, "moved"},
                     {kDeepWd, IN_CREATE, 0, "f"}},
                    table);
  EXPECT_EQ(out, (std::vector<std::string>{"change /sub MovedFrom", "change /other/moved MovedTo",
                                           "change /other/moved/deep/f Created"}));
  EXPECT_EQ(PathOf(table, kSubWd), "/other/moved");
  EXPECT_EQ(PathOf(table, kDeepWd), "/other/moved/deep");
  EXPECT_EQ(PathOf(table, kOtherWd), "/other");
}

TEST(FsMonitorDecode, FolderMovedOutDropsItsWatches) {
  CFsMonWatchTable table;
  FillTable(table);
  table.Set(9, "/subway");  // shares a beginning with "/sub", not the folder
  // The same first half as in a rename, but with no partner in the batch: the folder has left the
  // tree.
  auto out = Decode({{kRootWd, IN_MOVED_FROM | IN_ISDIR, 5, "sub"}}, table);
  // An assertion, because out[0] and out.begin() + 1 below need the lines to be there.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "change /sub MovedFrom");
  std::vector<std::string> unwatched(out.begin() + 1, out.end());
  // The order in which the two watches are dropped is not part of the contract, so the lines are
  // sorted first.
  std::sort(unwatched.begin(), unwatched.end());
  EXPECT_EQ(unwatched, (std::vector<std::string>{"unwatch 2", "unwatch 3"}));
  EXPECT_EQ(PathOf(table, kSubWd), "(none)");
  EXPECT_EQ(PathOf(table, 9), "/subway");
  // Four entries from FillTable plus "/subway", less the two dropped, leaves three.
  EXPECT_EQ(table.GetCount(), 3u);
}

TEST(FsMonitorDecode, IgnoredWatchIsForgottenAndPartialRecordSkipped) {
  CFsMonWatchTable table;
  FillTable(table);
  std::string s = Bytes({{kDeepWd, IN_IGNORED, 0, ""}, {kRootWd, IN_CREATE, 0, "cut-off"}});
  // "cut-off" is padded to 16 bytes after a 16-byte header. Cutting 5 leaves the header whole,
  // with a len of 16 but only 11 bytes behind it, so checking for a complete header alone would
  // read past the end.
  s.resize(s.size() - 5);  // the second record is incomplete
  TAV::CTavList<CFsMonAction> actions;
  FsMonDecodeEvents(s.data(), s.size(), false, table, actions);
  EXPECT_TRUE(actions.IsEmpty());
  EXPECT_EQ(PathOf(table, kDeepWd), "(none)");

  // The same table goes on: when the root's own watch is ignored, the root descriptor must be
  // reset too, still without any action.
  auto out = Decode({{kRootWd, IN_IGNORED, 0, ""}}, table);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(table.m_nRootWd, -1);
}

// The pairs mark the edges of the filter: ".download" counts at the end of the name or of the
// direct parent folder, but not two levels up, and "-Spotlight" alone is not enough without a
// dot-name before it.
TEST(FsMonitorDecode, NoiseFilter) {
  const struct {
    const char* pszPath;
    bool bNoise;
  } cases[] = {
      {"/.DS_Store", true},       {"/a/b.DS_Store", true},       {"/x.download", true},
      {"/x.download/part", true}, {"/a/.store-Spotlight", true}, {"/-Spotlight", false},
      {"/download", false},       {"/a.download.txt", false},    {"/x.download/a/b", false},
      {"/notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FsMonIsNoise(c.pszPath), c.bNoise) << c.pszPath;
}

TEST(FsMonitorDecode, MountInfoLookup) {
  // Id 3 is a beginning of 36 and 360, and 35 appears only as a parent id, so the first field has
  // to match as a whole number. The octal escape \040 is 4 * 8 = 32, a space, and must be decoded.
  // The last line has no newline.
  CStr sText =
      "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
      "36 35 98:0 /mnt1 /mnt/with\\040space rw,noatime master:1 - ext3 /dev/root rw\n"
      "360 35 0:50 / /tmp/x rw - tmpfs none rw";
  const struct {
    uint64_t nId;
    bool bFound;
    const char* pszPoint;
  } cases[] = {{22, true, "/proc"},
               {36, true, "/mnt/with space"},
               {360, true, "/tmp/x"},
               {3, false, "unchanged"},
               {35, false, "unchanged"}};
  for (const auto& c : cases) {
    // The preset text shows that a failed lookup leaves the output untouched.
    CStr sPoint = "unchanged";
    EXPECT_EQ(FsMonFindMount(sText, c.nId, sPoint), c.bFound) << c.nId;
    EXPECT_STREQ(sPoint.GetRawString(), c.pszPoint) << c.nId;
  }
}

}  // namespace
