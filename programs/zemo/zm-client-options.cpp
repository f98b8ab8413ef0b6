// zm-client-options.cpp: "Zemo.tix" and the option hooks (see
// zm-client-options.h).
#include "programs/zemo/zm-client-options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tix.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// Keeps the client's options in one in-memory set and converts them to and from a tagged text
// file. Loading installs the hooks, parses the file into a local object and only then swaps that
// into g_clientOptions. The hooks and ZmClientOptions work on that shared set from other threads,
// so every access to it holds this mutex. Saving replaces the set, writes the file outside the
// mutex and then brings the autostart entry into line. ZmLoadClientOptions has to run before
// ZmSaveClientOptions, because it supplies the path. The mutex is not recursive, so code holding
// it must not call ZmClientOptions or a hook.
std::mutex g_optionsLock;
ZemoClientOptions g_clientOptions;
// Empty until ZmLoadClientOptions sets it, and ZmSaveClientOptions refuses to write while it is
// empty. Guarded by g_optionsLock like the options.
CStr g_sOptionsPath;

// The constant false result lets a caller record the error and leave in one return statement.
bool Fail6(TavTermErr& err, CStr& sErr, const CStr& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

// One token that must be `psz`.
bool Expect(TavStream& s, const char* psz, TavTermErr& err, CStr& sErr) {
  // The quoted flag matters as much as the text: a quoted string "(" holds the same character as
  // the bracket but must not pass for it.
  CStr sTok;
  bool bQuoted = false;
  if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
  if (bQuoted || sTok != psz)
    return Fail6(err, sErr, CStr("TIX_GET_OBJ_LIST expecting ") + psz + " getting " + sTok);
  return true;
}

// A list "= ( <Item> ... </Item> ... )": `readItem` reads one item after
// its opening tag was seen.
template <typename F>
bool GetList(TavStream& s, const char* pszItem, F readItem, TavTermErr& err, CStr& sErr) {
  // Items follow one another without a separator, and "= ( )" is a valid empty list. The opening
  // tag is consumed here, so readItem must read on through the closing tag; otherwise the next
  // token would be taken for an item or the list's end. When readItem returns false it must have
  // filled err and sErr, since nothing is added here.
  if (!Expect(s, "=", err, sErr) || !Expect(s, "(", err, sErr)) return false;
  const CStr sOpen = CStr("<") + pszItem + ">";
  for (;;) {
    CStr sTok;
    bool bQuoted = false;
    if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return false;
    if (!bQuoted && sTok == ")") return true;
    if (bQuoted || sTok != sOpen) return Fail6(err, sErr, "TIX_GET_OBJ_LIST unexpected " + sTok);
    if (!readItem()) return false;
  }
}

bool GetColumn(TavStream& s, CDashboardColumnState& c, TavTermErr& err, CStr& sErr) {
  // GetList has already taken the opening tag, so no prefix is read here, unlike in GetWindow and
  // GetMount, which start right after their key.
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    // The closing tag arrives through GetTixKey like any key, so it is tested before the field
    // names; otherwise it would fall through to the skip branch.
    if (sKey == "</DashboardColumnState>") return true;
    bool bOk = true;
    if (sKey == "ColumnId") {
      CStr v;
      bOk = GetTixCStringA(s, v, err, sErr);
      c.ColumnId = v.GetRawString();
    } else if (sKey == "Width") {
      bOk = GetTixInt32No(s, c.Width, err, sErr);
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

bool GetTab(TavStream& s, CDashboardTabState& t, TavTermErr& err, CStr& sErr) {
  // Same loop as GetColumn, one level up. Fields may come in any order, and a repeated "Columns"
  // adds to the columns already read.
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</DashboardTabState>") return true;
    bool bOk = true;
    if (sKey == "TabId") {
      CStr v;
      bOk = GetTixCStringA(s, v, err, sErr);
      t.TabId = v.GetRawString();
    } else if (sKey == "Columns") {
      bOk = GetList(
          s, "DashboardColumnState",
          [&] {
            // A new object for each item, so a column that lacks "Width" gets 0 and not the width
            // of the column before it.
            CDashboardColumnState c;
            if (!GetColumn(s, c, err, sErr)) return false;
            // An unusable column is dropped without failing the load, so one bad width does not
            // cost the user the other options. Width 10 is below the minimum of 20, so that column
            // is logged and left out; the tab keeps its others.
            if (c.IsValid()) {
              t.Columns.push_back(c);
            } else {
              g_lf.WriteDateLogFmtA("CDashboardState: ignoring invalid width for column '%s': %d\n",
                                    c.ColumnId.c_str(), c.Width);
            }
            return true;
          },
          err, sErr);
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

// Fills the caller's window directly, and a field missing from the text keeps its earlier value.
// Sizes are not range-checked here as SetFrame does, so users of the loaded frame need
// HasValidOrigin and HasValidSize.
bool GetWindow(TavStream& s, CDashboardWindowState& w, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "DashboardWindowState", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</DashboardWindowState>") return true;
    bool bOk = true;
    if (sKey == "X") bOk = GetTixInt32No(s, w.X, err, sErr);
    else if (sKey == "Y") bOk = GetTixInt32No(s, w.Y, err, sErr);
    else if (sKey == "Width") bOk = GetTixInt32No(s, w.Width, err, sErr);
    else if (sKey == "Height") bOk = GetTixInt32No(s, w.Height, err, sErr);
    else bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    if (!bOk) return false;
  }
}

CStr AutostartPath() {
  const char* p = getenv("XDG_CONFIG_HOME");
  CStr sBase;
  // Only an absolute XDG_CONFIG_HOME counts, as the XDG base directory rules demand. With "conf"
  // or nothing set and HOME=/home/u, the result is /home/u/.config/autostart/zemo.desktop.
  if (p != nullptr && *p == '/') {
    sBase = p;
  } else {
    const char* h = getenv("HOME");
    sBase = CStr(h != nullptr ? h : "") + "/.config";
  }
  return sBase + "/autostart/zemo.desktop";
}

// Builds the map key from pointer and length. Readers and writers of m_mounts both go through it,
// so the same URL text finds the same entry.
std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool GetMount(TavStream& s, ZemoMountOptions& m, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "MountOptions", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</MountOptions>") return true;
    bool bOk = true;
    if (sKey == "Url") {
      bOk = GetTixCStringA(s, m.m_sUrl, err, sErr);
    } else if (sKey == "AlwaysMounted") {
      bOk = GetTixBool(s, "AlwaysMounted", m.m_bAlwaysMounted, err, sErr);
    } else if (sKey == "Letter") {
      CStr sLetter;
      bOk = GetTixCStringA(s, sLetter, err, sErr);
      // Only the first character is kept, so "E:" becomes 'E'. An empty string becomes 0, which is
      // how PutTix writes a mount without a letter.
      m.m_cLetter = sLetter.IsEmpty() ? 0 : sLetter[0];
    } else if (sKey == "MntShr") {
      bOk = GetTixCStringA(s, m.m_sMntShr, err, sErr);
    } else if (sKey == "LastMTime") {
      bOk = GetTixInt64No(s, m.m_nLastMTime, err, sErr);
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

// Takes no lock itself: ZmClientOptions does, and locking the same mutex here as well would
// deadlock.
ZemoProgramOptions HookProgramOptions() { return ZmClientOptions().m_program; }

void HookGetMountOptions(ZemoMountOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  auto it = g_clientOptions.m_mounts.find(Key(opts.m_sUrl));
  // For an unknown URL opts stays as the caller filled it, so the caller's own values serve as
  // defaults. A hit replaces the whole object.
  if (it != g_clientOptions.m_mounts.end()) opts = it->second;
}

void HookPutMountOptions(const ZemoMountOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  // Adds or replaces the entry in memory only; it reaches the disk when a later
  // ZmSaveClientOptions is given options that contain it.
  g_clientOptions.m_mounts[Key(opts.m_sUrl)] = opts;
}

void HookPutProgramOptions(const ZemoProgramOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  g_clientOptions.m_program = opts;
}

}  // namespace

// Overwrites only the fields it meets, and a failure midway leaves the object partly filled.
// Callers should therefore read into a fresh object, as ZmLoadClientOptions does, and drop it on
// false.
bool ZemoClientOptions::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "ZemoOptions", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</ZemoOptions>") return true;
    bool bOk = true;
    if (sKey == "DisableCache") {
      bOk = GetTixBool(s, "DisableCache", m_program.m_bDisableCache, err, sErr);
    } else if (sKey == "CachePath") {
      bOk = GetTixCStringA(s, m_program.m_sCachePath, err, sErr);
    } else if (sKey == "CacheSize") {
      bOk = GetTixUInt32No(s, m_program.m_nCacheSize, err, sErr);
    } else if (sKey == "CacheSpeed") {
      bOk = GetTixInt64No(s, m_program.m_llCacheSpeed, err, sErr);
    } else if (sKey == "Mount") {
      // A fresh object per "Mount", so omitted fields get initial values instead of those of the
      // previous mount.
      ZemoMountOptions m;
      bOk = GetMount(s, m, err, sErr);
      // Stored only once the whole block was read, because the URL may be its last field. Two
      // blocks with the same URL leave one entry, the later one.
      if (bOk) m_mounts[Key(m.m_sUrl)] = m;
    } else if (sKey == "DoNotMountThisComputer") {
      bOk = GetTixBool(s, "DoNotMountThisComputer", m_shell.m_bDoNotMountThisComputer, err, sErr);
    } else if (sKey == "MountSMBletters") {
      bOk = GetTixBool(s, "MountSMBletters", m_program.m_bMountSMBletters, err, sErr);
    } else if (sKey == "DoNotShowNotification") {
      bOk = GetTixBool(s, "DoNotShowNotification", m_program.m_bDoNotShowNotification, err, sErr);
    } else if (sKey == "bFirstLoginDone") {
      bOk = GetTixBool(s, "bFirstLoginDone", m_shell.m_bFirstLoginDone, err, sErr);
    } else if (sKey == "bShowDeadDevices") {
      bOk = GetTixBool(s, "bShowDeadDevices", m_shell.m_bShowDeadDevices, err, sErr);
    } else if (sKey == "AutomountInterval") {
      bOk = GetTixInt32No(s, m_shell.m_nAutomountInterval, err, sErr);
    } else if (sKey == "LogLevel") {
      bOk = GetTixInt32No(s, m_shell.m_llLogLevel, err, sErr);
    } else if (sKey == "RetainLogsDays") {
      bOk = GetTixInt32No(s, m_shell.m_nRetainLogsDays, err, sErr);
    } else if (sKey == "StartMinimized") {
      bOk = GetTixBool(s, "StartMinimized", m_shell.m_bStartMinimized, err, sErr);
    } else if (sKey == "PreventSystemIdleSleep") {
      bOk = GetTixBool(s, "PreventSystemIdleSleep", m_shell.m_bPreventSystemIdleSleep, err, sErr);
    } else if (sKey == "DashboardState") {
      bOk = m_dashboardState.GetTix(s, err, sErr);
    } else {
      // Reads past the value of an unknown field so that the loop stands at the next key. The
      // field is not remembered, so the next save drops it from the file.
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

// Each step runs only while bOk holds, so the first failure ends the output and its err and sErr
// survive to the caller. PutTixBool is followed by an explicit line end, unlike the string and
// number writers. A field added here needs a branch in GetTix under the same name.
bool ZemoClientOptions::PutTix(TavStream& s, TavTermErr& err, CStr& sErr) const {
  bool bOk = s.PutStr("<ZemoOptions>\n", err, sErr) &&
             PutTixBool(s, "DisableCache", 0, m_program.m_bDisableCache, err, sErr) &&
             s.PutStr("\n", err, sErr) &&
             PutTixCStringA(s, "CachePath", 0, m_program.m_sCachePath, err, sErr) &&
             PutTixUInt32No(s, "CacheSize", 0, m_program.m_nCacheSize, err, sErr) &&
             PutTixInt64No(s, "CacheSpeed", 0, m_program.m_llCacheSpeed, err, sErr);
  for (const auto& kv : m_mounts) {
    const ZemoMountOptions& m = kv.second;
    // A letter of 0 makes this an empty string, which GetMount turns back into 0.
    const char sLetter[2] = {m.m_cLetter, 0};
    bOk = bOk && s.PutStr("Mount = <MountOptions>\n", err, sErr) &&
          PutTixCStringA(s, "Url", 1, m.m_sUrl, err, sErr) &&
          PutTixBool(s, "AlwaysMounted", 1, m.m_bAlwaysMounted, err, sErr) &&
          s.PutStr("\n", err, sErr) &&
          PutTixCStringA(s, "Letter", 1, sLetter, err, sErr) &&
          PutTixCStringA(s, "MntShr", 1, m.m_sMntShr, err, sErr) &&
          PutTixInt64No(s, "LastMTime", 1, m.m_nLastMTime, err, sErr) &&
          s.PutStr("</MountOptions>\n", err, sErr);
  }
  // The shell's options in the compact form: those that differ from their
  // initial values.
  const ZemoShellOptions d;
  // Omitting a value works because GetTix leaves absent fields at the same initial values that d
  // holds. An interval of 60 is not written, while 30 is. Changing an initial value in
  // ZemoShellOptions therefore also changes what existing files without that field mean.
  const ZemoShellOptions& o = m_shell;
  if (bOk && o.m_bDoNotMountThisComputer != d.m_bDoNotMountThisComputer)
    bOk = PutTixBool(s, "DoNotMountThisComputer", 0, o.m_bDoNotMountThisComputer, err, sErr) &&
          s.PutStr("\n", err, sErr);
  if (bOk && m_program.m_bMountSMBletters)
    bOk = PutTixBool(s, "MountSMBletters", 0, true, err, sErr) && s.PutStr("\n", err, sErr);
  if (bOk && m_program.m_bDoNotShowNotification)
    bOk = PutTixBool(s, "DoNotShowNotification", 0, true, err, sErr) && s.PutStr("\n", err, sErr);
  if (bOk && o.m_bFirstLoginDone)
    bOk = PutTixBool(s, "bFirstLoginDone", 0, true, err, sErr) && s.PutStr("\n", err, sErr);
  if (bOk && o.m_bShowDeadDevices != d.m_bShowDeadDevices)
    bOk = PutTixBool(s, "bShowDeadDevices", 0, o.m_bShowDeadDevices, err, sErr) &&
          s.PutStr("\n", err, sErr);
  if (bOk && o.m_nAutomountInterval != d.m_nAutomountInterval)
    bOk = PutTixInt32No(s, "AutomountInterval", 0, o.m_nAutomountInterval, err, sErr);
  if (bOk && o.m_llLogLevel != -1) bOk = PutTixInt32No(s, "LogLevel", 0, o.m_llLogLevel, err, sErr);
  if (bOk && o.m_nRetainLogsDays != d.m_nRetainLogsDays)
    bOk = PutTixInt32No(s, "RetainLogsDays", 0, o.m_nRetainLogsDays, err, sErr);
  if (bOk && o.m_bStartMinimized)
    bOk = PutTixBool(s, "StartMinimized", 0, true, err, sErr) && s.PutStr("\n", err, sErr);
  if (bOk && o.m_bPreventSystemIdleSleep != d.m_bPreventSystemIdleSleep)
    bOk = PutTixBool(s, "PreventSystemIdleSleep", 0, o.m_bPreventSystemIdleSleep, err, sErr) &&
          s.PutStr("\n", err, sErr);
  // The key is written here without a line end, because the dashboard's PutTix starts with its
  // opening tag on the same line. Level 1 indents its content by two blanks.
  bOk = bOk && s.PutStr("DashboardState = ", err, sErr) && m_dashboardState.PutTix(s, 1, err, sErr);
  return bOk && s.PutStr("</ZemoOptions>\n", err, sErr);
}

bool CDashboardWindowState::SetFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Both sizes are checked before anything is stored, so the frame never mixes old and new values.
  // 900 x 600 is accepted; 90 x 600 is refused and the former frame stays. The position is not
  // checked.
  if (!IsValidWindowDimension(w) || !IsValidWindowDimension(h)) {
    g_lf.WriteDateLogFmtA("CDashboardState: ignoring invalid Dashboard window size %d x %d\n", w, h);
    return false;
  }
  X = x;
  Y = y;
  Width = w;
  Height = h;
  return true;
}

bool CDashboardTabState::SetColumnWidth(const std::string& sColumn, int32_t nWidth) {
  if (sColumn.empty()) {
    g_lf.WriteDateLogFmtA("CDashboardState: ignoring unknown column '%s' in tab '%s'\n",
                          sColumn.c_str(), TabId.c_str());
    return false;
  }
  // Worked out before the search because an invalid width also affects a column that exists: it is
  // reset to 0, meaning no stored width. Setting "name" to 200 and then to 10 leaves 0 and returns
  // false; an unknown column with width 10 is not added.
  const bool bValid = CDashboardColumnState::IsValidColumnWidth(nWidth);
  if (!bValid) g_lf.WriteDateLogFmtA("CDashboardState: ignoring invalid column width %d\n", nWidth);
  for (auto& c : Columns) {
    if (c.ColumnId == sColumn) {
      c.Width = bValid ? nWidth : 0;
      return bValid;
    }
  }
  if (bValid) Columns.push_back({sColumn, nWidth});
  return bValid;
}

bool CDashboardTabState::TryGetColumnWidth(const std::string& sColumn, int32_t& nWidth) const {
  for (const auto& c : Columns) {
    // A column reset to 0 by SetColumnWidth fails IsValid and counts as absent. On false nWidth is
    // untouched, so a caller can preset its default.
    if (c.ColumnId == sColumn && c.IsValid()) {
      nWidth = c.Width;
      return true;
    }
  }
  return false;
}

// The pointer leads into Tabs and is good only until Tabs changes or its owner goes away. With the
// copy from ZmClientOptions, keep that copy in a variable as long as the pointer is used.
const CDashboardTabState* CDashboardState::GetTabState(const std::string& sTab) const {
  for (const auto& t : Tabs) {
    if (t.TabId == sTab) return &t;
  }
  return nullptr;
}

bool CDashboardState::SetColumnWidth(const std::string& sTab, const std::string& sColumn,
                                     int32_t nWidth) {
  if (sTab.empty()) {
    g_lf.WriteDateLogFmtA("CDashboardState: ignoring unknown tab '%s'\n", sTab.c_str());
    return false;
  }
  for (auto& t : Tabs) {
    if (t.TabId == sTab) return t.SetColumnWidth(sColumn, nWidth);
  }
  CDashboardTabState t;
  t.TabId = sTab;
  const bool b = t.SetColumnWidth(sColumn, nWidth);
  // The new tab is stored only after its column was accepted, so a refused width leaves no empty
  // tab behind.
  if (b) Tabs.push_back(t);
  return b;
}

bool CDashboardState::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "DashboardState", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</DashboardState>") return true;
    bool bOk = true;
    if (sKey == "Window") {
      bOk = GetWindow(s, Window, err, sErr);
    } else if (sKey == "Tabs") {
      // A repeated "Tabs" field replaces the earlier list instead of adding to it. Window has no
      // such reset and is filled over its present values.
      Tabs.clear();
      bOk = GetList(
          s, "DashboardTabState",
          [&] {
            CDashboardTabState t;
            if (!GetTab(s, t, err, sErr)) return false;
            Tabs.push_back(t);
            return true;
          },
          err, sErr);
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

bool CDashboardState::PutTix(TavStream& s, int nLevel, TavTermErr& err, CStr& sErr) const {
  // Two blanks per level. nLevel must not be negative, as the cast would turn it into a huge
  // length.
  const CStr sIn(std::string(static_cast<size_t>(nLevel) * 2, ' ').c_str());
  bool bOk = s.PutStr("<DashboardState>\n", err, sErr) &&
             s.PutStr(sIn + "Window = <DashboardWindowState>\n", err, sErr);
  // X and Y are written together or not at all. While either is kUnset both lines are left out,
  // and a fresh object read from the file has them unset again.
  if (Window.HasValidOrigin())
    bOk = bOk && PutTixInt32No(s, "X", nLevel + 1, Window.X, err, sErr) &&
          PutTixInt32No(s, "Y", nLevel + 1, Window.Y, err, sErr);
  if (Window.Width != 0) bOk = bOk && PutTixInt32No(s, "Width", nLevel + 1, Window.Width, err, sErr);
  if (Window.Height != 0)
    bOk = bOk && PutTixInt32No(s, "Height", nLevel + 1, Window.Height, err, sErr);
  bOk = bOk && s.PutStr(sIn + "</DashboardWindowState>\n", err, sErr) &&
        s.PutStr(sIn + "Tabs = (\n", err, sErr);
  for (const auto& t : Tabs) {
    bOk = bOk && s.PutStr(sIn + "<DashboardTabState>\n", err, sErr) &&
          PutTixCStringA(s, "TabId", nLevel + 1, t.TabId.c_str(), err, sErr) &&
          s.PutStr(sIn + "  Columns = (\n", err, sErr);
    // Columns go out unfiltered, so one that was reset is written with Width = 0. GetTab drops it
    // at the next load, which completes the removal.
    for (const auto& c : t.Columns) {
      bOk = bOk && s.PutStr(sIn + "  <DashboardColumnState>\n", err, sErr) &&
            PutTixCStringA(s, "ColumnId", nLevel + 2, c.ColumnId.c_str(), err, sErr) &&
            PutTixInt32No(s, "Width", nLevel + 2, c.Width, err, sErr) &&
            s.PutStr(sIn + "  </DashboardColumnState>\n", err, sErr);
    }
    bOk = bOk && s.PutStr(sIn + "  )\n", err, sErr) &&
          s.PutStr(sIn + "</DashboardTabState>\n", err, sErr);
  }
  return bOk && s.PutStr(sIn + ")\n", err, sErr) && s.PutStr("</DashboardState>\n", err, sErr);
}

bool ZmLoadStartWithOS() {
  FILE* f = fopen(AutostartPath().GetRawString(), "re");
  if (f == nullptr) return false;
  char line[512];
  bool bHidden = false;
  while (fgets(line, sizeof line, f) != nullptr) {
    // Compares only the start of the line, so the line end kept by fgets does not matter. The key
    // must begin the line and have no blanks around "=". One match is enough to count the entry as
    // off.
    if (strncmp(line, "Hidden=true", 11) == 0 || strncmp(line, "X-GNOME-Autostart-enabled=false", 31) == 0)
      bHidden = true;
  }
  fclose(f);
  return !bHidden;
}

bool ZmSaveStartWithOS(bool bOn, const CStr& sExe, TavTermErr& err, CStr& sErr) {
  // An entry already in the wanted state is not touched: its Exec line stays even when sExe
  // differs, and a hidden entry is not deleted when bOn is false.
  if (bOn == ZmLoadStartWithOS()) return true;
  const CStr sPath = AutostartPath();
  if (!bOn) {
    // ENOENT means the entry is already gone, which is the state asked for.
    if (unlink(sPath.GetRawString()) != 0 && errno != ENOENT)
      return Fail6(err, sErr, "cannot remove " + sPath + ": " + strerror(errno));
    return true;
  }
  const CStr sDir = sPath.Left(sPath.ReverseFind('/'));
  // mkdir makes one level at a time, so the configuration folder comes before "autostart" inside
  // it. The results are ignored because the folders usually exist; a real failure shows when the
  // file is opened.
  mkdir(sDir.Left(sDir.ReverseFind('/')).GetRawString(), 0700);
  mkdir(sDir.GetRawString(), 0700);
  // Exec quotes the program: a path with blanks stays one argument.
  CStr sQuoted = "\"";
  for (int i = 0; i < sExe.GetLength(); i++) {
    const char c = sExe[i];
    if (c == '"' || c == '`' || c == '$' || c == '\\') sQuoted += '\\';
    sQuoted += c;
  }
  sQuoted += "\"";
  const CStr sText = "[Desktop Entry]\nType=Application\nName=Zemo\nComment=Zemo client\nExec=" +
                     sQuoted + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // The temporary file sits beside the target because rename works only within one file system.
  // The rename replaces the entry in one step, so a session reading it never meets a half-written
  // one.
  const CStr sTmp = sPath + ".tmp";
  const int fd = open(sTmp.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail6(err, sErr, "cannot write " + sTmp + ": " + strerror(errno));
  // A short write counts as failure too, and the temporary file is then removed without touching
  // the existing entry.
  const bool bOk = write(fd, sText.GetRawString(), static_cast<size_t>(sText.GetLength())) ==
                   sText.GetLength();
  close(fd);
  if (!bOk || rename(sTmp.GetRawString(), sPath.GetRawString()) != 0) {
    unlink(sTmp.GetRawString());
    return Fail6(err, sErr, "cannot write " + sPath);
  }
  return true;
}

void ZmPutClientOptions(const ZemoClientOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  // The whole set is replaced, mounts included, so opts must carry everything that is to remain.
  g_clientOptions = opts;
}

bool ZmSaveClientOptions(const ZemoClientOptions& opts, const char* pszReason, TavTermErr& err,
                         CStr& sErr) {
  g_lf.WriteDateLogFmtA("SaveOptions: sReason=%s\n", pszReason);
  CStr sPath;
  {
    // The lock covers only the assignment and the copy of the path. The writing below uses the
    // caller's opts, so mount threads calling the hooks do not wait for the disk. If the writing
    // fails, memory already holds the new options.
    std::lock_guard<std::mutex> g(g_optionsLock);
    g_clientOptions = opts;
    sPath = g_sOptionsPath;
  }
  if (sPath.IsEmpty()) return Fail6(err, sErr, "SaveOptions: no options file loaded");
  {
    // The file stream replaces the file only at its close.
    TAV::CTavAutoPtr<TavStream> pStream;
    if (!TavOpenFileWrite(sPath, false, "", pStream, err, sErr)) {
      sErr = "temp file open: " + sErr;
      return false;
    }
    if (!opts.PutTix(*pStream, err, sErr)) {
      sErr = "temp file write: " + sErr;
      return false;
    }
    // Closed explicitly because this step puts the new file in place and can fail; the prefixes on
    // sErr tell which of the three stages went wrong.
    if (!pStream->Close(err, sErr)) {
      sErr = "moving to destination: " + sErr;
      return false;
    }
  }
  char buf[4096];
  // readlink adds no terminating zero, so the length n is passed on. If it fails, the bare name
  // "zemo" is used as the program to start.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // Runs last, so false from here can also mean that the options file was written and only the
  // autostart entry failed.
  return ZmSaveStartWithOS(opts.m_shell.m_bStartWithOS,
                           n > 0 ? CStr(buf, static_cast<int>(n)) : CStr("zemo"), err, sErr);
}

bool ZmLoadClientOptions(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // The hooks and the path are set before the file is looked at. They are thus in place when the
  // file is missing or does not parse, and a later save can create or replace it.
  g_pZmGetProgramOptions = &HookProgramOptions;
  g_pZmGetMountOptions = &HookGetMountOptions;
  g_pZmPutMountOptions = &HookPutMountOptions;
  g_pZmPutProgramOptions = &HookPutProgramOptions;
  {
    std::lock_guard<std::mutex> g(g_optionsLock);
    g_sOptionsPath = sPath;
    // Read from the autostart entry so that the defaults carry the true state too. With a plain
    // false, saving them would remove an existing entry.
    g_clientOptions.m_shell.m_bStartWithOS = ZmLoadStartWithOS();
  }
  if (!TavDoesItemExist(sPath)) return true;
  TAV::CTavAutoPtr<TavStream> pStream;
  if (!TavOpenFileRead(sPath, false, "", pStream, err, sErr)) return false;
  // Parsed into a local object so that a file broken halfway leaves g_clientOptions as it was.
  ZemoClientOptions opts;
  if (!opts.GetTix(*pStream, err, sErr)) {
    sErr = sPath + ": " + sErr;
    return false;
  }
  // The file does not hold this flag, so the fresh object has false. It must be filled before the
  // swap below, or the next save would switch off the start at login.
  opts.m_shell.m_bStartWithOS = ZmLoadStartWithOS();
  // The stored log level is the process's (-1: left as it is).
  if (opts.m_shell.m_llLogLevel >= 0) g_nLogLevel = opts.m_shell.m_llLogLevel;
  std::lock_guard<std::mutex> g(g_optionsLock);
  g_clientOptions = opts;
  return true;
}

ZemoClientOptions ZmClientOptions() {
  std::lock_guard<std::mutex> g(g_optionsLock);
  // The copy is made before the guard releases the lock, so the caller gets a consistent set and
  // may change it freely without affecting the shared one.
  return g_clientOptions;
}
