// The program options dialog on real widgets (offscreen, Fusion), driven
// by element id: the GUI action log's lines; the tabs loaded and saved in
// order through the client's options file (written, then read back from
// disk); Cancel leaving the file as it was; the General tab's language
// list (hidden files left out), restart note and need-restart flag, its
// start-at-login and prevent-sleep boxes; the Mounter tab's cache size
// table, cache folder refusal, the unmount question, Clear Cache and View
// Cache. ZEMO_SAVE_SHOTS=1 saves "options-general.png" and
// "options-mounter.png".
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/zm-localize.h"
#include "platform/zm-open-file.h"
#include "programs/zemo/options/zm-gui-log.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-support.h"
#include "programs/zemo/tests/options-test-support.h"

namespace {

// ---------------------------------------------------------------- GUI log

TEST(ZemoGuiLog, LinesNameTheWindowAndPlace) {
  zemo::test::CTempDir dir;
  // The log file and the level are globals shared with the rest of the test program, so the level
  // is put back and the log name cleared before the checks.
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
  g_lf.m_pLogFile->SetLogName("gui.log");
  const int nOldLevel = g_nLogLevel;
  // Level 2 is the lowest at which these calls write; the same kinds of call are repeated at level
  // 1 further down to show the other side of the limit.
  g_nLogLevel = 2;
  CZemoGuiLog log;
  EXPECT_EQ(S(log.GetLocation()), "");
  log.SetLocation("Zemo Program Options dialog", "");
  EXPECT_EQ(S(log.GetLocation()), "Zemo Program Options dialog");
  log.SetLocation("Zemo Program Options dialog", "Server");
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* pszLine;  // null: nothing written
  };
  // The place is put together from the window, the tab and, for list items, the list and item
  // names, joined by " -> ". The list item case with "Folders", "Music" and "on" thus ends in
  // Folders -> Music: "on", while an empty value drops the colon and the quotes. TavTErr_Failure
  // is printed as its number, 6.
  const Case cases[] = {
      {"action with value", [&] { log.WriteUserAction("button pushed", "Start"); },
       "Zemo Program Options dialog -> Server -> button pushed: \"Start\""},
      {"action alone", [&] { log.WriteUserAction("tab shown", ""); },
       "Zemo Program Options dialog -> Server -> tab shown"},
      {"list item", [&] { log.WriteListItemUserAction("Folders", "Music", "on"); },
       "Zemo Program Options dialog -> Server -> Folders -> Music: \"on\""},
      {"error", [&] { log.WriteError("disk full", true); },
       "Zemo Program Options dialog -> Server -> error: \"disk full\""},
      {"error not asked for", [&] { log.WriteError("quiet one", false); }, nullptr},
      {"function error", [&] { log.WriteFunctionError("Restart", TavTErr_Failure, "no unit"); },
       "Zemo Program Options dialog -> Server -> Restart error. eErr=6, sErr=\"no unit\""},
      {"list item function error",
       [&] { log.WriteListItemFunctionError("Folders", "Music", TavTErr_Failure, "gone"); },
       "Zemo Program Options dialog -> Server -> Folders -> Music error. eErr=6, sErr=\"gone\""},
  };
  // The entries hold functions, so nothing is logged while the table is built; all lines are
  // written here, at level 2, and looked up together once the file is complete.
  for (const Case& c : cases) c.write();
  // Below level 2 no operation writes.
  g_nLogLevel = 1;
  log.WriteUserAction("silent action", "x");
  log.WriteError("silent error", true);
  log.WriteFunctionError("Silent", TavTErr_Failure, "x");
  g_nLogLevel = nOldLevel;
  g_lf.m_pLogFile->SetLogName("");
  const std::string sLog = ReadFile(dir.File("gui.log"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pszLine != nullptr) {
      // The newline in the search pins the end of the line, so extra text after the expected part
      // fails, while whatever the log puts in front of it is accepted.
      EXPECT_NE(sLog.find(std::string(c.pszLine) + "\n"), std::string::npos) << sLog;
    }
  }
  // Entries with a null line are skipped by the loop, so what must be absent is checked here. The
  // search is case-sensitive, hence both spellings of "silent".
  EXPECT_EQ(sLog.find("quiet one"), std::string::npos);
  EXPECT_EQ(sLog.find("silent"), std::string::npos);
  EXPECT_EQ(sLog.find("Silent"), std::string::npos);
}

// ------------------------------------------------------------ the dialog

TEST_F(ProgramOptions, SaveWritesEveryTabToTheOptionsFileAndCancelWritesNothing) {
  // Known starting values make the result of each click certain: the two start boxes go from off
  // to on, prevent sleep and offline devices from on to off.
  m_host.opts.m_shell.m_bStartWithOS = false;
  m_host.opts.m_shell.m_bStartMinimized = false;
  m_host.opts.m_shell.m_bPreventSystemIdleSleep = true;
  m_host.opts.m_shell.m_bShowDeadDevices = true;
  // Cancel after changing every control: the file stays as it was (none).
  int nResult = RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    EXPECT_EQ(dlg.GetTabCount(), 5);
    // The start box comes first because the minimized box is disabled while it is unchecked, and a
    // click on a disabled box would change nothing.
    Click(dlg, "start-with-mac");
    Click(dlg, "start-minimized-mac");
    Click(dlg, "prevent-idle-sleep");
    dlg.ShowTab(1);
    Click(dlg, "show_offline_devices");
    Click(dlg, "disable_cache");
    dlg.SetText("cache_size", "77");
    Click(dlg, "btn-cancel");
  });
  // The dialog's result is 2 for Cancel and 1 for Save.
  EXPECT_EQ(nResult, 2);
  struct stat st;
  EXPECT_NE(stat(m_sTix.c_str(), &st), 0) << "nothing written on Cancel";
  EXPECT_TRUE(m_host.opts.m_shell.m_bShowDeadDevices);

  // Save: every change reaches the file, read back from disk.
  nResult = RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    // The second dialog must open with the starting values again, which shows that Cancel dropped
    // the clicks made before; the same clicks then flip the same way.
    EXPECT_TRUE(dlg.GetCheckBoxCheck("prevent-idle-sleep"));
    EXPECT_FALSE(dlg.GetCheckBoxCheck("start-with-mac"));
    Click(dlg, "start-with-mac");
    Click(dlg, "start-minimized-mac");
    Click(dlg, "prevent-idle-sleep");
    SelectTab(dlg, 1);
    EXPECT_EQ(dlg.GetShownTab(), 1);
    Click(dlg, "show_offline_devices");
    Click(dlg, "mount_smb_letters");
    Click(dlg, "disable_cache");
    Click(dlg, "btn-save");
  });
  EXPECT_EQ(nResult, 1);
  ZemoClientOptions back = Reread();
  EXPECT_TRUE(back.m_shell.m_bStartMinimized);
  EXPECT_FALSE(back.m_shell.m_bPreventSystemIdleSleep);
  EXPECT_FALSE(back.m_shell.m_bShowDeadDevices);
  EXPECT_TRUE(back.m_program.m_bDisableCache);
  // Starting at login is asked of the system entry itself and not of the reread options, since
  // that entry is what takes effect.
  EXPECT_TRUE(ZmLoadStartWithOS()) << "the autostart entry was written";
  EXPECT_TRUE(back.m_program.m_bMountSMBletters);
}

TEST_F(ProgramOptions, TheHelpLinkOpensTheShownTabsManualPage) {
  std::vector<std::string> urls;
  CNewOptionsHtmlDialog::SetHelpOpener([&](const CStr& s) { urls.push_back(S(s)); });
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    // The same event is fired twice with only a tab change between, so the shown tab alone
    // accounts for the two different page anchors.
    Fire(dlg, "OnClickDetailedHelp");
    SelectTab(dlg, 1);
    Fire(dlg, "OnClickDetailedHelp");
    Click(dlg, "btn-cancel");
  });
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0], "https://www.zemo.net/manual#program-general-tab");
  EXPECT_EQ(urls[1], "https://www.zemo.net/manual#program-mounter-tab");
}

// --------------------------------------------------------- General tab

TEST_F(ProgramOptions, GeneralTabLanguageListRestartNoteAndFlag) {
  SetLanguages({{"fr-french.gfs", "French"},
                {"de-zmgerman.gfs", "German"},  // an older hidden file: no option
                {"it-italian.gfs", "Italian"}});
  bool bQuitOffered = false;
  BoxAnswer box;
  // The answer is set before the dialog runs, because the question comes up during the Save click,
  // before RunOptions returns.
  box.Next("zemo-alert-cancel");  // "Quit ZEMO now?" No
  int nResult = RunOptions(
      m_host,
      [&](CNewOptionsHtmlDialog& dlg) {
        std::vector<std::string> items;
        const int nCount = dlg.GetItemCount("language_select");
        for (int i = 0; i < nCount; ++i) {
          // Each item is selected in turn and the tab asked for its file name, which tests the way
          // from list position to file and not just the titles shown.
          dlg.SetSelectedItem("language_select", i);
          CStr sName;
          dynamic_cast<CZemoGeneralOptionsTab*>(dlg.GetTab(0))->GetSelectedLanguage(sName);
          items.push_back(S(sName));
        }
        // English is not among the files given above, yet it heads the list as item 0. With the
        // hidden German file left out, French is item 1 and Italian item 2.
        EXPECT_EQ(items, (std::vector<std::string>{"en-English.gfs", "fr-french.gfs",
                                                   "it-italian.gfs"}));
        QWidget* pNote = View(dlg, "lang_need_restart_warning");
        // The pointer is used by the waits below. A failed ASSERT inside a lambda returns from the
        // lambda only, not from the test.
        ASSERT_NE(pNote, nullptr);
        // Another language shows the note; the loaded one again hides it.
        dlg.SetSelectedItem("language_select", 2);
        Fire(dlg, "OnChangeLanguage");
        EXPECT_TRUE(WaitFor([&] { return pNote->isVisible(); }));
        dlg.SetSelectedItem("language_select", 0);
        Fire(dlg, "OnChangeLanguage");
        EXPECT_TRUE(WaitFor([&] { return !pNote->isVisible(); }));
        // Italian comes after the hidden German file: its own name is stored.
        dlg.SetSelectedItem("language_select", 2);
        Fire(dlg, "OnChangeLanguage");
        WaitFor([&] { return pNote->isVisible(); });
        const QImage shot = dlg.GetWindow()->grab().toImage();
        const bool bOk = pNote->isVisible() && shot.width() >= 750 && shot.height() >= 480;
        EXPECT_TRUE(bOk) << shot.width() << "x" << shot.height();
        zemo::test::CheckShot(shot, "options-general", bOk);
        Click(dlg, "btn-save");
      },
      &bQuitOffered);
  EXPECT_EQ(nResult, 1);
  // Counting the hidden file would make position 2 the German one and store de-zmgerman.gfs, so
  // this value proves that positions are matched to visible files. The comparison is exact: the
  // file holds the bare name without a newline.
  EXPECT_EQ(ReadFile(s_sProfile + "/lang.opt"), "it-italian.gfs");
  ASSERT_EQ(box.texts.size(), 1u) << "the restart was offered";
  EXPECT_NE(box.texts[0].find("restarted"), std::string::npos);
  EXPECT_FALSE(bQuitOffered) << "answered No";

  // Saving the unchanged language offers nothing.
  g_sCurrLang = "it-italian.gfs";
  BoxAnswer none;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) { Click(dlg, "btn-save"); });
  EXPECT_TRUE(none.texts.empty());
}

TEST_F(ProgramOptions, GeneralTabStartBoxesAndPreventSleepWithSharingOff) {
  m_host.opts.m_shell.m_bStartWithOS = true;
  m_host.opts.m_shell.m_bStartMinimized = true;
  m_host.opts.m_shell.m_bPreventSystemIdleSleep = true;
  m_host.bSharingOff = true;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    QWidget* pMin = View(dlg, "start-minimized-mac");
    QWidget* pSleep = View(dlg, "prevent-idle-sleep");
    ASSERT_TRUE(pMin && pSleep);
    EXPECT_TRUE(pMin->isEnabled());
    EXPECT_FALSE(pSleep->isEnabled());
    // The box shows unchecked although the stored option is true, so Save must not take what the
    // disabled box shows as the user's choice.
    EXPECT_FALSE(dlg.GetCheckBoxCheck("prevent-idle-sleep"));
    // Unchecking the start box disables the minimized box, which keeps its
    // check.
    Click(dlg, "start-with-mac");
    EXPECT_FALSE(pMin->isEnabled());
    EXPECT_TRUE(dlg.GetCheckBoxCheck("start-minimized-mac"));
    Click(dlg, "btn-save");
  });
  ZemoClientOptions back = Reread();
  // A disabled box is not handled the same way everywhere: the minimized box is saved from its
  // check even while disabled, whereas the prevent-sleep option keeps its stored value.
  EXPECT_TRUE(back.m_shell.m_bStartMinimized);
  EXPECT_TRUE(back.m_shell.m_bPreventSystemIdleSleep) << "left alone while sharing is off";
  EXPECT_FALSE(ZmLoadStartWithOS());
}

// ------------------------------------------------------------ Logs tab

TEST_F(ProgramOptions, LogsTabLevelAndRetainDays) {
  struct Case {
    const char* name;
    int nLevel;         // item chosen
    const char* pszDays;  // typed
    int nStoredDays;
    bool bCleanUp;
  };
  // Days are held to 0 through 5000, so 9999 is stored as 5000 and -4 as 0. A clean-up is expected
  // once in each case that moves away from the starting 15 days, even when the new number is
  // larger, and not when nothing changed.
  const Case cases[] = {{"unchanged", 2, "15", 15, false},
                        {"fewer days", 3, "3", 3, true},
                        {"zero", 0, "0", 0, true},
                        {"beyond the range", 1, "9999", 5000, true},
                        {"negative", 1, "-4", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Save writes into the host's options, so every case has to start again from level 2 and 15
    // days; the checks on the opened tab rely on these values.
    m_host.opts.m_shell.m_llLogLevel = 2;
    m_host.opts.m_shell.m_nRetainLogsDays = 15;
    m_host.nLogCleanUps = 0;
    RunOptions(m_host, [&](CNewOptionsHtmlDialog& dlg) {
      SelectTab(dlg, 3);
      EXPECT_EQ(dlg.GetIndexOfSelectedItem("log-level"), 2);
      EXPECT_EQ(dlg.GetNumericValue("log-retain-days"), 15);
      EXPECT_EQ(dlg.GetItemCount("log-level"), 4);
      dlg.SetSelectedItem("log-level", c.nLevel);
      dlg.SetText("log-retain-days", c.pszDays);
      // Only one case chooses level 3, so the picture is taken once.
      if (c.nLevel == 3) {
        const QImage shot = dlg.GetWindow()->grab().toImage();
        zemo::test::CheckShot(shot, "options-logs", shot.width() >= 750);
      }
      Click(dlg, "btn-save");
    });
    const ZemoClientOptions back = Reread();
    EXPECT_EQ(back.m_shell.m_llLogLevel, c.nLevel);
    EXPECT_EQ(back.m_shell.m_nRetainLogsDays, c.nStoredDays);
    EXPECT_EQ(m_host.nLogCleanUps, c.bCleanUp ? 1 : 0);
  }
}

// --------------------------------------------------------- Mounter tab

TEST(MounterTab, CacheSizeFieldTable) {
  struct Case {
    const char* pszText;
    uint32_t nSize;
  };
  // Text that is not wholly a number, or is zero or negative, gives the default 20480; "12abc" is
  // not read as 12. Values from 1 to 4 are raised to the minimum of 5. Numbers too big for 32 bits
  // stop at UINT32_MAX: 4294967296 is just one above it.
  const Case cases[] = {{"", 20480},        {"   ", 20480},   {"0", 20480},
                        {"-3", 20480},      {"1", 5},         {"5", 5},
                        {"6", 6},           {"30000", 30000}, {"12abc", 20480},
                        {"abc", 20480},     {"99999999999999999999", UINT32_MAX},
                        {"4294967296", UINT32_MAX}};
  for (const Case& c : cases)
    EXPECT_EQ(CZemoMounterTab::CacheSizeFromText(c.pszText), c.nSize) << "'" << c.pszText << "'";
  // Units go in steps of 1000, not 1024, with one decimal: 999 is still bytes, 1000 becomes 1.0 K,
  // and 2500000 divided by a million gives 2.5 M.
  EXPECT_EQ(S(CZemoMounterTab::CleanedSizeText(999)), "999 byte(s)");
  EXPECT_EQ(S(CZemoMounterTab::CleanedSizeText(1000)), "1.0 K");
  EXPECT_EQ(S(CZemoMounterTab::CleanedSizeText(2500000)), "2.5 M");
  EXPECT_EQ(S(CZemoMounterTab::CleanedSizeText(3000000000ull)), "3.0 G");
}

TEST_F(ProgramOptions, MounterTabCacheFolderAndSizeAreSavedOrRefused) {
  const std::string sNew = m_dir.File("cache2");
  const std::string sBad = m_dir.File("missing");
  m_host.refusedPaths.insert(sBad);
  // Takes the place of the folder dialog. It checks that browsing starts from the folder now in
  // the field, and hands back a path with a trailing slash to see what Save makes of it.
  CZemoMounterTab::SetFolderChooser([&](QWidget*, const CStr& sPrompt, const CStr& sStart,
                                        CStr& sChosen) {
    EXPECT_EQ(S(sPrompt), "Select cache path");
    EXPECT_EQ(S(sStart), m_dir.Path());
    sChosen = (sNew + "/").c_str();
    return true;
  });
  RunOptions(m_host, [&](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 1);
    EXPECT_EQ(S(dlg.GetText("cache_path")), m_dir.Path());
    EXPECT_EQ(S(dlg.GetText("cache_size")), "20480");
    Click(dlg, "cache_path_browse");
    // The field keeps the slash as chosen; it is dropped only on Save, as the host's path shows
    // afterwards.
    EXPECT_EQ(S(dlg.GetText("cache_path")), sNew + "/");
    // Below the minimum of 5, so 5 is what must be stored.
    dlg.SetText("cache_size", "3");
    const QImage shot = dlg.GetWindow()->grab().toImage();
    QWidget* pGroup = View(dlg, "cache-options-group");
    const bool bOk = pGroup != nullptr && pGroup->isVisible();
    EXPECT_TRUE(bOk);
    zemo::test::CheckShot(shot, "options-mounter", bOk);
    Click(dlg, "btn-save");
  });
  EXPECT_EQ(S(m_host.sCachePath), sNew) << "without the trailing slash";
  ZemoClientOptions back = Reread();
  EXPECT_EQ(back.m_program.m_nCacheSize, 5u);
  EXPECT_EQ(S(back.m_program.m_sCachePath), sNew);

  // A folder the mounter refuses: the error box, the rest still saved.
  BoxAnswer box;
  box.Next("zemo-alert-default");
  RunOptions(m_host, [&](CNewOptionsHtmlDialog& dlg) {
    // The fields are filled without selecting the Mounter tab, so Save has to take values from a
    // tab that was not shown.
    dlg.SetText("cache_path", sBad.c_str());
    dlg.SetText("cache_size", "");
    Click(dlg, "btn-save");
  });
  ASSERT_EQ(box.texts.size(), 1u);
  EXPECT_EQ(box.texts[0], "Unable to set cache path: folder " + sBad + " is missing or not writable.");
  back = Reread();
  // The refused folder leaves the earlier one in the file, while the emptied size field still
  // becomes the default 20480: one refusal does not stop the other settings.
  EXPECT_EQ(S(back.m_program.m_sCachePath), sNew);
  EXPECT_EQ(back.m_program.m_nCacheSize, 20480u);
}

TEST_F(ProgramOptions, MounterTabDisablingTheCacheAsksToUnmountFirst) {
  struct Case {
    const char* name;
    bool bMounted;
    const char* pszAnswer;  // null: no question
    bool bStored;
    int nUnmounts;
  };
  const Case cases[] = {{"nothing mounted", false, nullptr, true, 0},
                        {"mounted, Yes", true, "zemo-alert-default", true, 1},
                        {"mounted, No", true, "zemo-alert-cancel", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case leaves the option on; without this reset the click would turn the cache back
    // on instead of disabling it, and no question would be due.
    m_host.opts.m_program.m_bDisableCache = false;
    m_host.bMounted = c.bMounted;
    m_host.nUnmounts = 0;
    m_host.nReviews = 0;
    BoxAnswer box;
    if (c.pszAnswer != nullptr) box.Next(c.pszAnswer);
    RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
      SelectTab(dlg, 1);
      Click(dlg, "disable_cache");
      Click(dlg, "btn-save");
    });
    EXPECT_EQ(box.texts.size(), c.pszAnswer != nullptr ? 1u : 0u);
    // The options in memory and the file on disk must agree; after No both still have the cache
    // enabled.
    EXPECT_EQ(m_host.opts.m_program.m_bDisableCache, c.bStored);
    EXPECT_EQ(Reread().m_program.m_bDisableCache, c.bStored);
    EXPECT_EQ(m_host.nUnmounts, c.nUnmounts);
    // The review is expected as often as the unmount, so the one column of the table serves both
    // counts.
    EXPECT_EQ(m_host.nReviews, c.nUnmounts);
  }
}

TEST_F(ProgramOptions, MounterTabClearCacheAndViewCache) {
  struct Case {
    const char* name;
    bool bMounted;
    const char* pszUnmountAnswer;
    bool bCleanOk;
    uint64_t nFiles, nBytes;
    const char* pszResult;  // null: no clean-up
  };
  // The 999 and 1000 byte cases sit on either side of the change of unit. "mounted, No" has a file
  // to delete, so a clean-up run in spite of the answer would show in the count.
  const Case cases[] = {
      {"empty", false, nullptr, true, 0, 0, "The cache folder is empty."},
      {"bytes", false, nullptr, true, 3, 999,
       "Cache cleanup complete. Deleted files: 3. Freed space: 999 byte(s)"},
      {"K", false, nullptr, true, 4, 1000,
       "Cache cleanup complete. Deleted files: 4. Freed space: 1.0 K"},
      {"failure", false, nullptr, false, 0, 0, "Cannot clean up cache: Permission denied"},
      {"mounted, No", true, "zemo-alert-cancel", true, 1, 1, nullptr},
      {"mounted, Yes", true, "zemo-alert-default", true, 0, 0, "The cache folder is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_host.bMounted = c.bMounted;
    m_host.bCleanOk = c.bCleanOk;
    m_host.nFiles = c.nFiles;
    m_host.nBytes = c.nBytes;
    m_host.nCleans = 0;
    BoxAnswer box;
    RunOptions(m_host, [&](CNewOptionsHtmlDialog& dlg) {
      SelectTab(dlg, 1);
      if (c.pszUnmountAnswer != nullptr) box.Next(c.pszUnmountAnswer);
      if (c.pszResult != nullptr && c.pszUnmountAnswer == nullptr) box.Next("zemo-alert-default");
      // Two boxes need two answers in order. The zero timer can fire only when an event loop runs,
      // after the click has begun, so the second answer is set behind the one for the question.
      // The box object outlives RunOptions, which makes the captured reference valid.
      if (c.pszUnmountAnswer != nullptr && c.pszResult != nullptr) {
        // The result box follows the question.
        QTimer::singleShot(0, [&box] { box.Next("zemo-alert-default"); });
      }
      Click(dlg, "clear_cache");
      // Cancel must wait until the message boxes have closed and the options dialog is the active
      // modal window again; a click before that would come while a box is still up.
      EXPECT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == dlg.GetWindow(); }));
      Click(dlg, "btn-cancel");
    });
    EXPECT_EQ(m_host.nCleans, c.pszResult != nullptr ? 1 : 0);
    if (c.pszResult != nullptr) {
      ASSERT_FALSE(box.texts.empty());
      // After a Yes the unmount question is recorded first, so the result is the last text, not
      // the only one.
      EXPECT_EQ(box.texts.back(), c.pszResult);
    }
  }

  // View Cache opens the cache folder through the desktop's opener.
  const std::string sScript = m_dir.File("opener.sh");
  const std::string sOut = m_dir.File("opened.txt");
  // The script stores its first argument without a newline, so the file can be compared exactly.
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run.
  std::ofstream(sScript) << "#!/bin/sh\nprintf '%s' \"$1\" > " << sOut << "\n";
  // A file made through a stream has no execute permission, which the opener needs.
  chmod(sScript.c_str(), 0700);
  ZmSetOpenFileProgram(sScript.c_str());
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 1);
    Click(dlg, "view_cache");
    Click(dlg, "btn-cancel");
  });
  // The opener is a program-wide setting and the script goes away with the temporary folder, so it
  // is cleared for the tests that follow.
  ZmSetOpenFileProgram("");
  EXPECT_EQ(ReadFile(sOut), S(m_host.sCachePath));
}

}  // namespace
