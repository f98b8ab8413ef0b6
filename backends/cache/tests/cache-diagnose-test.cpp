// cache-diagnose-test.cpp: the diagnostics record of a mount point: the
// rendered text (whole texts for a fresh and a full record, the padding of
// the lists, the number formats), open counts, command numbers, the
// changed flag, and updates from several threads.
#include "backends/cache/cache-diagnose.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using CStr = TAV::CStringT<char>;
using CStrList = TAV::CTavList<CStr>;

// The explicit length makes the copy independent of a terminating zero, so a zero byte inside a
// text would show up in a comparison.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Takes the record by non-const reference because rendering also raises its changed flag, which
// the end of the ChangedFlag test relies on.
std::string Render(CQztpDiagnose& diag) {
  CStr sText;
  diag.updateDiagnose(sText);
  return S(sText);
}

// Appends and does not clear, so a list filled twice would hold both sets in order.
void Fill(CStrList& list, const std::vector<const char*>& items) {
  for (const char* psz : items) list.AddTail(CStr(psz));
}

// The lines of `sText` between the line `sHeader` and the next line that
// is not part of that section's list (the header of the next section),
// each without its "\r\n".
std::vector<std::string> SectionLines(const std::string& sText, const std::string& sHeader,
                                      const std::string& sNextHeader) {
  // The header has to be followed by a line break, while the next header is matched by its
  // beginning alone. Callers can therefore pass "Read ahead" or "Cleanup" for a longer line.
  const size_t nStart = sText.find(sHeader + "\r\n");
  // This is the position of the break just before the next header, which is the separator between
  // sections. The loop stops there, so an empty list of four breaks plus the separator gives four
  // lines, not five.
  const size_t nEnd = sText.find("\r\n" + sNextHeader);
  std::vector<std::string> lines;
  // A missing header gives an empty result, which differs from an empty list: that one still has
  // its four padding lines.
  if (nStart == std::string::npos || nEnd == std::string::npos) return lines;
  size_t nPos = nStart + sHeader.size() + 2;
  while (nPos < nEnd) {
    // The text has a break at nEnd itself, so while nPos is below nEnd this search finds one there
    // at the latest and never returns npos.
    const size_t nBreak = sText.find("\r\n", nPos);
    lines.push_back(sText.substr(nPos, nBreak - nPos));
    nPos = nBreak + 2;
  }
  return lines;
}

// The padding of a list without entries: four empty lines, the smallest size a list has.
const std::string kFour = "\r\n\r\n\r\n\r\n";

// Pins the text before any update: the section headers are present even with nothing to list, and
// read ahead starts out as disabled.
TEST(CacheDiagnoseText, FreshRecord) {
  CQztpDiagnose diag;
  const std::string sExpected = "Open files:\r\n" + kFour + "\r\n" + "In Command List:\r\n" +
                                kFour + "\r\n" + "Read ahead on the way:\r\n" + "disabled\r\n" +
                                kFour + "\r\n" + "Write behind on the way:\r\n" +
                                "total write behinds: 0\r\n" + kFour + "\r\n" +
                                "\r\n" +  // no cleanup line yet
                                "Disk cache busy: 0 MB\r\n"
                                "disk speed 0.00MB/sec, network speed 0.00MB/sec";
  EXPECT_EQ(Render(diag), sExpected);
}

// Every section is filled once and the whole text compared, so a change in order, spacing or
// number format fails here. The sleep block comes first and the info text last, and each appears
// only because it was set.
TEST(CacheDiagnoseText, FullRecord) {
  CQztpDiagnose diag;
  diag.sleepMountPoint("network down");
  diag.openFile("/b/two.bin");
  // Opened second but expected first in the text: the list does not follow the order of opening.
  diag.openFile("/a/one.txt");
  // The last argument is a block count and shows as bytes: 3 * 32768 = 98304. The 7 leaves no
  // trace in the text.
  diag.readFile("/a/one.txt", 7, 3);
  diag.setMemoryCacheStat("/b/two.bin", 4, 2);
  diag.readFile("/b/two.bin", 0, 1);
  // Adds to the values set before: 4 + 1 = 5 used and 2 - 1 = 1 unused blocks. The readFile
  // between the two calls must leave them alone.
  diag.updateMemoryCacheStat("/b/two.bin", 1, -1);
  // Counts for a path that is not open must not bring it into the list of open files.
  diag.updateMemoryCacheStat("/not/open", 9, 9);
  EXPECT_EQ(diag.commandEnter("read", "/a/one.txt"), 1);
  EXPECT_EQ(diag.commandEnter("getattr", "/b"), 2);
  // Read ahead is off in a fresh record, and its section would then say "disabled" in place of the
  // figures below.
  diag.disableReadAhead(false);
  CStrList readAheads, writeBehinds;
  Fill(readAheads, {"/a/one.txt block 3", "/c"});
  Fill(writeBehinds, {"/w"});
  // The total is the number passed in, not the length of the list: 7 is shown above two entries.
  diag.readAheadsOnTheWay(readAheads, 7);
  // The rate is given in thousandths: 2048000 / 1000 / 1024 = 2.00 kb. The two amounts on the way
  // are plain bytes: 65536 / 1024 = 64.00 kb.
  diag.readAheadPingVsRequests(25, 37, 30, 2048000, 65536, 10240);
  diag.writeBehindOnTheWay(writeBehinds, 2);
  diag.cleanupItem("/x/y", "delete");
  // One byte short of 6 MB, to show that the size is cut down to 5 and not rounded.
  diag.setSizeBusy(5 * 1048576 + 1048575);
  // Speeds are divided by 1000000 and rounded, so 12345678 shows as 12.35, unlike the busy size,
  // which counts 1048576 bytes to the MB.
  diag.updateDiskNetworkSpeed(1500000, 12345678, false);
  diag.setInfoText("hello");
  const std::string sExpected =
      "Sleep:\r\nnetwork down\r\n\r\n"
      "Open files:\r\n"
      "/a/one.txt; ahead_size 98304\r\n"
      "/b/two.bin; ahead_size 32768, used_blk = 5, unused_blk = 1\r\n"
      "\r\n\r\n"
      "\r\n"
      "In Command List:\r\n"
      "read:/a/one.txt\r\n"
      "getattr:/b\r\n"
      "\r\n\r\n"
      "\r\n"
      "Read ahead on the way:\r\n"
      "total read aheads: 7\r\n"
      "ping = 25 limitPing = 37 increasePing = 30 rate = 2.00 kb/s\r\n"
      "OnTheWay = 64.00 kb OnTheWayLimit = 10.00 kb\r\n"
      "/a/one.txt block 3\r\n"
      "/c\r\n"
      "\r\n\r\n"
      "\r\n"
      "Write behind on the way:\r\n"
      "total write behinds: 2\r\n"
      "/w\r\n"
      "\r\n\r\n\r\n"
      "\r\n"
      "Cleanup: delete /x/y\r\n"
      "Disk cache busy: 5 MB\r\n"
      "disk speed 1.50MB/sec, network speed 12.35MB/sec"
      "\r\n\r\nInfo:\r\nhello";
  EXPECT_EQ(Render(diag), sExpected);
}

TEST(CacheDiagnoseText, SwitchesAndSpecialLines) {
  // Says how the expected text is compared: as the whole text, as its beginning, or as a part
  // found anywhere in it.
  enum EWhere { kWhole, kAtStart, kInside };
  struct {
    const char* label;
    std::function<void(CQztpDiagnose&)> setUp;
    EWhere where;
    std::string expected;
  } cases[] = {
      {"cache off is the whole text",
       [](CQztpDiagnose& d) {
         // Gives the record something to list, so the row shows that switching the cache off hides
         // it.
         d.openFile("/a");
         d.disableCache(true);
       },
       kWhole, "cache disabled"},
      {"cleanup stage with an empty item keeps the space",
       [](CQztpDiagnose& d) { d.cleanupItem("", "folder structure: collect"); }, kInside,
       "\r\nCleanup: folder structure: collect \r\nDisk cache busy"},
      {"cleanup without a stage", [](CQztpDiagnose& d) { d.cleanupItem("/ignored", ""); }, kInside,
       "\r\nCleanup: none\r\nDisk cache busy"},
      {"disk cache off", [](CQztpDiagnose& d) { d.disableDiskCache(true); }, kInside,
       "\r\ndisk cache disabled\r\ndisk speed"},
      {"disk cache off for speed",
       [](CQztpDiagnose& d) { d.updateDiskNetworkSpeed(1, 12345678, true); }, kInside,
       "\r\ndisk cache disable, network speed 12.35MB/sec"},
      {"megabytes truncate", [](CQztpDiagnose& d) { d.setSizeBusy(1048575); }, kInside,
       "Disk cache busy: 0 MB\r\n"},
      {"pings not measured show as -1, rates stay",
       [](CQztpDiagnose& d) {
         d.disableReadAhead(false);
         // The rates that must survive the next call: 5000000 / 1000 / 1024 = 4.88 kb, and 20480
         // and 40960 bytes as 20.00 and 40.00 kb.
         d.readAheadPingVsRequests(1, 2, 3, 5000000, 20480, 40960);
         // kDiagnoseKeep works differently by position: as a rate it leaves the earlier value in
         // place, as the ping it shows as -1. The two zeros are ordinary values and replace the 2
         // and 3.
         d.readAheadPingVsRequests(kDiagnoseKeep, 0, 0, kDiagnoseKeep, kDiagnoseKeep,
                                   kDiagnoseKeep);
       },
       kInside,
       "ping = -1 limitPing = 0 increasePing = 0 rate = 4.88 kb/s\r\n"
       "OnTheWay = 20.00 kb OnTheWayLimit = 40.00 kb\r\n"},
      {"a restart shows one line and no queue",
       [](CQztpDiagnose& d) {
         d.disableReadAhead(false);
         CStrList paths;
         Fill(paths, {"/p1", "/p2"});
         d.readAheadsOnTheWay(paths, 12);
         // Comes after the report because it has to wipe it: the total of 12 falls to 0 and both
         // paths give way to the one message, which is padded like a list of one entry.
         d.readAheadRestart("cancel read ahead");
         d.writeBehindOnTheWay(paths, 3);
         d.writeBehindRestart("start connect");
       },
       kInside,
       "total read aheads: 0\r\nping = 0 limitPing = 0 increasePing = 0 rate = 0.00 b/s\r\n"
       "OnTheWay = 0.00 b OnTheWayLimit = 0.00 b\r\ncancel read ahead\r\n\r\n\r\n\r\n\r\n"
       "Write behind on the way:\r\ntotal write behinds: 0\r\nstart connect\r\n\r\n\r\n\r\n\r\n"},
      {"awake again: no sleep block",
       [](CQztpDiagnose& d) {
         d.sleepMountPoint("sleeping");
         // An empty reason means awake and removes the whole block, header included.
         d.sleepMountPoint("");
       },
       kAtStart, "Open files:"},
  };
  for (const auto& c : cases) {
    CQztpDiagnose diag;
    c.setUp(diag);
    const std::string sText = Render(diag);
    if (c.where == kWhole) {
      EXPECT_EQ(sText, c.expected) << c.label;
    } else if (c.where == kAtStart) {
      // Position 0 is required, so a sleep block left in front of the expected text fails the row.
      EXPECT_EQ(sText.find(c.expected), 0u) << c.label << "\n" << sText;
    } else {
      EXPECT_NE(sText.find(c.expected), std::string::npos) << c.label << "\n" << sText;
    }
  }
}

// A list of n entries takes 5 * ((n + 1) / 5) + 4 lines in whole-number division: 3 entries give 4
// lines, 4 give 9, 8 give 9 and 9 give 14. At least one empty line thus follows the entries.
TEST(CacheDiagnoseText, ListsGrowInStepsOfFiveLines) {
  struct {
    int entries;
    size_t lines;  // entry lines plus empty lines
  } cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 9}, {5, 9}, {8, 9}, {9, 14}, {10, 14}};
  for (const auto& c : cases) {
    CQztpDiagnose diag;
    CStrList paths;
    for (int i = 0; i < c.entries; i++) {
      // Each path is different, since opening one path again would only raise its open count and
      // add no line.
      const std::string sPath = "/f" + std::to_string(10 + i);
      diag.openFile(sPath.c_str());
      diag.commandEnter("read", sPath.c_str());
      paths.AddTail(CStr(sPath.c_str()));
    }
    diag.disableReadAhead(false);
    diag.readAheadsOnTheWay(paths, c.entries);
    diag.writeBehindOnTheWay(paths, c.entries);
    // Without a cleanup stage that line is empty, and the write behind section would have no
    // "Cleanup" after it to end at.
    diag.cleanupItem("", "stage");
    const std::string sText = Render(diag);
    const std::vector<std::vector<std::string>> sections = {
        SectionLines(sText, "Open files:", "In Command List:"),
        SectionLines(sText, "In Command List:", "Read ahead on the way:"),
        SectionLines(sText, "Read ahead on the way:", "Write behind on the way:"),
        SectionLines(sText, "Write behind on the way:", "Cleanup"),
    };
    // Lines ahead of the entries in each section: the total, ping and OnTheWay lines for read
    // ahead, the total for write behind.
    const size_t anHeaderLines[] = {0, 0, 3, 1};
    for (size_t s = 0; s < sections.size(); s++) {
      const std::vector<std::string>& lines = sections[s];
      // Stops the test on a wrong count, so the loop below works on the layout it assumes.
      ASSERT_EQ(lines.size(), anHeaderLines[s] + c.lines)
          << "section " << s << ", " << c.entries << " entries\n"
          << sText;
      for (size_t i = anHeaderLines[s]; i < lines.size(); i++) {
        // Entries come first and padding after them; an empty line between two entries fails.
        const bool bEntry = i < anHeaderLines[s] + static_cast<size_t>(c.entries);
        EXPECT_EQ(lines[i].empty(), !bEntry) << "section " << s << ", line " << i;
      }
    }
  }
}

// Values are thousandths of a byte. The unit changes only above 1024, not at it: 1024000 stays
// "1024.00 b", while 1025024 is 1025.02 bytes and becomes "1.00 kb".
TEST(CacheDiagnoseText, FormatRate) {
  struct {
    // The last row is 3145728000, too large for a 32-bit int, hence the ull in its product.
    uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0.00 b"},
      {999000, "999.00 b"},
      {1024000, "1024.00 b"},
      {1025024, "1.00 kb"},
      {2048000, "2.00 kb"},
      {1048576000, "1024.00 kb"},
      {3ull * 1048576 * 1000, "3.00 mb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(CQztpDiagnose::formatRate(c.value)), c.text) << c.value;
  }
}

TEST(CacheDiagnoseRecord, OpenCountsPerPath) {
  CQztpDiagnose diag;
  diag.closeFile("/never");  // ignored
  diag.openFile("/f");
  diag.openFile("/f");
  // Two opens and one close leave one open, so the file stays listed until the second close.
  diag.closeFile("/f");
  EXPECT_EQ(SectionLines(Render(diag), "Open files:", "In Command List:")[0], "/f; ahead_size 0");
  diag.closeFile("/f");
  EXPECT_EQ(SectionLines(Render(diag), "Open files:", "In Command List:")[0], "");
  // One close too many must not push the count below zero, or the next open would only bring it
  // back to zero and the file would stay hidden.
  diag.closeFile("/f");
  diag.openFile("/f");
  EXPECT_EQ(SectionLines(Render(diag), "Open files:", "In Command List:")[0], "/f; ahead_size 0");
}

// A new command gets the highest number in use plus one. Leaving 3 of 1, 2, 3 frees 3 for the
// next, leaving 1 does not free 1, and once all have left counting starts at 1 again.
TEST(CacheDiagnoseRecord, CommandNumbers) {
  {
    CQztpDiagnose diag;
    EXPECT_EQ(diag.commandEnter("a", "1"), 1);
    EXPECT_EQ(diag.commandEnter("b", "2"), 2);
    EXPECT_EQ(diag.commandEnter("c", "3"), 3);
    diag.commandLeave(3);
    EXPECT_EQ(diag.commandEnter("d", "4"), 3);
    diag.commandLeave(99);  // unknown: ignored
    // The 4 here is the command's argument; its number is 3, and numbers are not shown.
    EXPECT_EQ(SectionLines(Render(diag), "In Command List:", "Read ahead")[2], "d:4");
  }
  {
    CQztpDiagnose diag;
    diag.commandEnter("a", "1");
    diag.commandEnter("b", "2");
    diag.commandEnter("c", "3");
    diag.commandLeave(1);
    EXPECT_EQ(diag.commandEnter("d", ""), 4);
    const std::vector<std::string> lines =
        SectionLines(Render(diag), "In Command List:", "Read ahead");
    // Entries keep the order of their numbers, an empty argument still leaves the colon, and the
    // fourth line is padding.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"b:2", "c:3", "d:", ""}));
    diag.commandLeave(2);
    diag.commandLeave(3);
    diag.commandLeave(4);
    EXPECT_EQ(diag.commandEnter("e", ""), 1);
  }
}

// The flag tells that an updating call was made, not that a value differs: disableCache(false) on
// a fresh record and commandLeave of an unknown number both raise it. The rows expecting false are
// the exceptions.
TEST(CacheDiagnoseRecord, ChangedFlag) {
  // Declared before the rows because two of their functions hold it by reference.
  CStrList paths;
  Fill(paths, {"/p"});
  struct {
    const char* label;
    std::function<void(CQztpDiagnose&)> op;
    bool changed;
  } cases[] = {
      {"disableCache", [](CQztpDiagnose& d) { d.disableCache(false); }, true},
      {"disableDiskCache", [](CQztpDiagnose& d) { d.disableDiskCache(false); }, true},
      {"disableReadAhead", [](CQztpDiagnose& d) { d.disableReadAhead(true); }, true},
      {"readAheadsOnTheWay", [&](CQztpDiagnose& d) { d.readAheadsOnTheWay(paths, 1); }, true},
      {"writeBehindOnTheWay", [&](CQztpDiagnose& d) { d.writeBehindOnTheWay(paths, 1); }, true},
      {"readAheadPingVsRequests",
       [](CQztpDiagnose& d) { d.readAheadPingVsRequests(1, 2, 3, 4, 5, 6); }, true},
      {"readAheadRestart", [](CQztpDiagnose& d) { d.readAheadRestart("x"); }, true},
      {"writeBehindRestart", [](CQztpDiagnose& d) { d.writeBehindRestart("x"); }, true},
      {"openFile of a known path", [](CQztpDiagnose& d) { d.openFile("/open"); }, false},
      {"openFile of a new path", [](CQztpDiagnose& d) { d.openFile("/new"); }, true},
      {"closeFile of one of two opens", [](CQztpDiagnose& d) { d.closeFile("/open"); }, false},
      {"closeFile of an unknown path", [](CQztpDiagnose& d) { d.closeFile("/none"); }, false},
      {"readFile", [](CQztpDiagnose& d) { d.readFile("/r", 0, 1); }, true},
      {"cleanupItem", [](CQztpDiagnose& d) { d.cleanupItem("", ""); }, true},
      {"setSizeBusy", [](CQztpDiagnose& d) { d.setSizeBusy(1); }, false},
      {"commandEnter", [](CQztpDiagnose& d) { d.commandEnter("c", "a"); }, true},
      {"commandLeave", [](CQztpDiagnose& d) { d.commandLeave(7); }, true},
      {"updateMemoryCacheStat", [](CQztpDiagnose& d) { d.updateMemoryCacheStat("/m", 1, 1); },
       true},
      {"setMemoryCacheStat", [](CQztpDiagnose& d) { d.setMemoryCacheStat("/m", 1, 1); }, true},
      {"sleepMountPoint", [](CQztpDiagnose& d) { d.sleepMountPoint(""); }, true},
      {"setInfoText", [](CQztpDiagnose& d) { d.setInfoText(""); }, true},
      {"updateDiskNetworkSpeed", [](CQztpDiagnose& d) { d.updateDiskNetworkSpeed(1, 2, false); },
       true},
      {"updateDiagnose with the lock held",
       [](CQztpDiagnose& d) {
         // This overload takes the caller's lock object as an argument. The lock ends with the
         // function, before the flag is read below.
         QzCritSecLock held(d.GetLock(), "test");
         d.updateDiagnose(held);
       },
       true},
  };
  for (const auto& c : cases) {
    CQztpDiagnose diag;
    EXPECT_FALSE(diag.isDiagnosisChanged()) << c.label;
    // Opened twice so that the closeFile row leaves one open behind and the list unchanged.
    diag.openFile("/open");
    diag.openFile("/open");
    EXPECT_TRUE(diag.isDiagnosisChanged()) << c.label;
    // The first address clears the flag raised by the two opens, so what is read after the
    // operation comes from the operation alone.
    diag.SetUrl("qztps://comp/");
    ASSERT_FALSE(diag.isDiagnosisChanged()) << c.label;
    c.op(diag);
    EXPECT_EQ(diag.isDiagnosisChanged(), c.changed) << c.label;
    EXPECT_EQ(diag.isDiagnosisChanged(), c.changed) << c.label << ": reading clears nothing";
  }
  // Only the first address resets the flag.
  {
    CQztpDiagnose diag;
    diag.SetUrl("qztps://comp/");
    diag.setInfoText("x");
    diag.SetUrl("qztps://other/");
    EXPECT_TRUE(diag.isDiagnosisChanged());
  }
  // A rendered text of a disabled cache counts as a change too.
  CQztpDiagnose diag;
  // Done before the address is set, so that its own change is cleared and only rendering can raise
  // the flag again.
  diag.disableCache(true);
  diag.SetUrl("qztps://comp/");
  Render(diag);
  EXPECT_TRUE(diag.isDiagnosisChanged());
}

// Two threads share each path, so lost updates, mixed-up command numbers or wrong open counts show
// in the final text.
TEST(CacheDiagnoseRecord, UpdatesFromSeveralThreads) {
  CQztpDiagnose diag;
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // The thread number is captured by value, since the loop changes its variable while the
    // threads run.
    threads.emplace_back([&diag, t] {
      const CStr sPath = t % 2 == 0 ? "/shared" : "/other";
      for (int i = 0; i < kRounds; i++) {
        diag.openFile(sPath);
        // Each thread leaves with the number it was given. If two running commands shared a
        // number, an entry could be left in the list checked at the end.
        const int n = diag.commandEnter("read", sPath);
        diag.updateMemoryCacheStat(sPath, 1, 0);
        CStr sText;
        // Renders ten times per thread, so that reading the record overlaps with the updates of
        // the others.
        if (i % 50 == 0) diag.updateDiagnose(sText);
        diag.commandLeave(n);
        diag.closeFile(sPath);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Setting counts for a closed path must not list it; the open files are expected to be empty
  // right after.
  diag.setMemoryCacheStat("/shared", 0, 0);
  const std::string sText = Render(diag);
  EXPECT_EQ(SectionLines(sText, "Open files:", "In Command List:"),
            (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(SectionLines(sText, "In Command List:", "Read ahead"),
            (std::vector<std::string>{"", "", "", ""}));
  // Block counts outlive the last close: opening the path again shows the sum of its two threads,
  // 2 * 500 = 1000. A lost update would make it smaller.
  diag.openFile("/other");
  EXPECT_EQ(SectionLines(Render(diag), "Open files:", "In Command List:")[0],
            "/other; ahead_size 0, used_blk = " + std::to_string(2 * kRounds) + ", unused_blk = 0");
}

}  // namespace
