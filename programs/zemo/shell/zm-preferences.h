// zm-preferences.h: `PreferencesManager`, the client's small store of
// named values: the ini file "preferences.ini" in the profile (CTavIniFile),
// not a second settings system. Keys may carry a common prefix; the crash
// reports already offered lie in the section "OldCrashes" under their file
// names, never prefixed.
//
//   [Zemo]
//   QZServerInOfflineModePref=1
//   [OldCrashes]
//   crash-20261229-021500-4711.txt=1
//
// Every change is written at once.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <memory>
#include <string>

class CTavIniFile;

class PreferencesManager {
 public:
  // The store of the profile `sProfile` (empty: the one named last; the
  // client names its profile once at start).
  static PreferencesManager& sharedInstance(const std::string& sProfile = "");
  explicit PreferencesManager(const std::string& sPath);
  ~PreferencesManager();

  void setCurrentPrefix(const std::string& s) { m_sPrefix = s; }
  const std::string& getCurrentPrefix() const { return m_sPrefix; }
  std::string getFullKey(const std::string& sKey) const { return m_sPrefix + sKey; }

  bool loadBoolPreference(const std::string& sKey, bool bDefault = false);
  void saveBoolPreference(const std::string& sKey, bool b);
  int loadIntegerPreference(const std::string& sKey, int nDefault = 0);
  void saveIntegerPreference(const std::string& sKey, int n);
  std::string loadPreference(const std::string& sKey, const std::string& sDefault = "");
  void savePreference(const std::string& sKey, const std::string& sValue);

  bool installQzServer() { return loadBoolPreference("QZServerHideInstallInvintation", true); }
  void setInstallQzServer(bool b) { saveBoolPreference("QZServerHideInstallInvintation", b); }
  void resetInstallQzServer() { setInstallQzServer(true); }
  bool hasQzServer() { return loadBoolPreference("QZServerInsatlledPref"); }
  void setHasQzServer(bool b) { saveBoolPreference("QZServerInsatlledPref", b); }
  bool qzServerInOfflineMode() { return loadBoolPreference("QZServerInOfflineModePref"); }
  void setQzServerInOfflineMode(bool b) { saveBoolPreference("QZServerInOfflineModePref", b); }
  bool qzServerInNoDiscoMode() { return loadBoolPreference("QZServerInNoDiscoModePref"); }
  void setQZServerInNoDiscoMode(bool b) { saveBoolPreference("QZServerInNoDiscoModePref", b); }

  void saveOldCrashPreference(const std::string& sName, bool b);
  bool loadOldCrashPreference(const std::string& sName);
  bool existOldCrash(const std::string& sName) { return loadOldCrashPreference(sName); }
  void removeOldCrashPreference(const std::string& sName);

 private:
  void Store();
  std::unique_ptr<CTavIniFile> m_pIni;
  std::string m_sPrefix;
};
