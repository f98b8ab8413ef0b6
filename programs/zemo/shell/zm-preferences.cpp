// zm-preferences.cpp: the client's preferences store (see zm-preferences.h).
#include "programs/zemo/shell/zm-preferences.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-ini-file.h"
#include "portable/sys/tav-log.h"

namespace {

using WStr = TAV::CStringT<char16_t>;

WStr W(const std::string& s) { return GfUtf8ToUnicode(s.c_str()); }

std::string U(const WStr& w) { return GfUnicodeToUtf8(w).GetRawString(); }

const char16_t kSection[] = u"Zemo";
const char16_t kOldCrashes[] = u"OldCrashes";

}  // namespace

PreferencesManager& PreferencesManager::sharedInstance(const std::string& sProfile) {
  static std::unique_ptr<PreferencesManager> s_pPrefs;
  static std::string s_sProfile;
  if (!s_pPrefs || (!sProfile.empty() && sProfile != s_sProfile)) {
    s_sProfile = sProfile;
    s_pPrefs = std::make_unique<PreferencesManager>(sProfile + "/preferences.ini");
  }
  return *s_pPrefs;
}

PreferencesManager::PreferencesManager(const std::string& sPath)
    : m_pIni(std::make_unique<CTavIniFile>(W(sPath))) {}

PreferencesManager::~PreferencesManager() = default;

void PreferencesManager::Store() {
  TAV::CStringT<char> sErr;
  if (!m_pIni->Store(sErr)) g_lf.WriteDateLogFmtA("PreferencesManager: %s\n", sErr.GetRawString());
}

std::string PreferencesManager::loadPreference(const std::string& sKey,
                                               const std::string& sDefault) {
  WStr v;
  if (!m_pIni->GetValue(kSection, W(getFullKey(sKey)), v)) return sDefault;
  return U(v);
}

void PreferencesManager::savePreference(const std::string& sKey, const std::string& sValue) {
  m_pIni->SetValue(kSection, W(getFullKey(sKey)), W(sValue));
  Store();
}

bool PreferencesManager::loadBoolPreference(const std::string& sKey, bool bDefault) {
  const std::string s = loadPreference(sKey, "");
  return s.empty() ? bDefault : s != "0";
}

void PreferencesManager::saveBoolPreference(const std::string& sKey, bool b) {
  savePreference(sKey, b ? "1" : "0");
}

int PreferencesManager::loadIntegerPreference(const std::string& sKey, int nDefault) {
  const std::string s = loadPreference(sKey, "");
  if (s.empty()) return nDefault;
  return static_cast<int>(strtol(s.c_str(), nullptr, 10));
}

void PreferencesManager::saveIntegerPreference(const std::string& sKey, int n) {
  savePreference(sKey, std::to_string(n));
}

void PreferencesManager::saveOldCrashPreference(const std::string& sName, bool b) {
  m_pIni->SetValue(kOldCrashes, W(sName), b ? u"1" : u"0");
  Store();
}

bool PreferencesManager::loadOldCrashPreference(const std::string& sName) {
  WStr v;
  return m_pIni->GetValue(kOldCrashes, W(sName), v) && v == u"1";
}

void PreferencesManager::removeOldCrashPreference(const std::string& sName) {
  m_pIni->Load();
  if (m_pIni->RemoveKey(kOldCrashes, W(sName))) {
    // A removal does not mark the content changed: set a value and remove
    // it again so that the file is written.
    m_pIni->SetValue(kOldCrashes, u"-", u"");
    m_pIni->RemoveKey(kOldCrashes, u"-");
    Store();
  }
}
