// zm-in-command.cpp: registration of running commands and the activity
// record (see zm-in-command.h).
#include "mounter/zm-in-command.h"

#include <ctime>

#include "backends/cache/cache-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-base.h"

using CStr = TAV::CStringT<char>;

ZemoUserActivity g_userActivity;

int64_t ZmNowSeconds() { return static_cast<int64_t>(time(nullptr)); }

ZemoInCommandList::~ZemoInCommandList() { m_in_commands.clear(); }

bool ZemoInCommandList::IsWorking() {
  QzCritSecLock lock(m_in_command_timeout_cs, "IsWorking");
  return m_lastCommandTime != 0 && ZmNowSeconds() - m_lastCommandTime <= 60;
}

void ZemoInCommandList::RestartTimers() {
  QzCritSecLock lock(m_in_command_timeout_cs, "RestartTimers");
  const int64_t now = ZmNowSeconds();
  for (auto& kv : m_in_commands) kv.first->m_start = now;
}

CInCommandTimeout::CInCommandTimeout(ZemoInCommandList& list, const CStr& sName,
                                     const CStr& sDetail, const CStr& sUrl,
                                     ICopyCallbacks* pCallbacks, QzFileSys* pFS)
    : m_sName(sName),
      m_sDetail(sDetail),
      m_sUrl(sUrl),
      m_pCallbacks(pCallbacks),
      m_start(ZmNowSeconds()),
      m_pFS(pFS),
      m_pCmdList(&list) {
  QzCritSecLock lock(m_pCmdList->m_in_command_timeout_cs, "CInCommandTimeout");
  // A diagnostic, never the end of the program.
  TAV_ASSERT_EX(m_pCmdList->m_in_commands.count(this) == 0, 0,
                "!m_pCmdList->m_in_commands.Lookup(this)", 0);
  m_pCmdList->m_in_commands[this] = true;
  m_pCmdList->m_lastCommandTime = m_start;
}

CInCommandTimeout::~CInCommandTimeout() {
  QzCritSecLock lock(m_pCmdList->m_in_command_timeout_cs, "~CInCommandTimeout");
  TAV_ASSERT_EX(m_pCmdList->m_in_commands.count(this) != 0, 0,
                "m_pCmdList->m_in_commands.Lookup(this)", 0);
  m_pCmdList->m_in_commands.erase(this);
}

int64_t CInCommandTimeout::TimeElapsed() const { return ZmNowSeconds() - m_start; }

void CInCommandTimeout::Reset() { m_start = ZmNowSeconds(); }

CStr CInCommandTimeout::SessionID() const {
  if (m_pFS == nullptr) return "NULL fs";
  QzFileSys* p = m_pFS;
  if (auto* pCache = dynamic_cast<CCacheFileSys*>(p); pCache != nullptr)
    p = pCache->m_remoteFileSys;
  if (auto* pQzsp = dynamic_cast<QzspFileSys*>(p); pQzsp != nullptr) return pQzsp->m_sSessionIdA;
  return "";
}

CStr CInCommandTimeout::TimeoutDescription(const std::vector<CInCommandTimeout*>& list) {
  if (list.empty()) return "unknown timeout error";
  CStr s = list.front()->m_sUrl + "\r\n";
  for (const CInCommandTimeout* c : list) {
    const CStr& d = c->m_sDetail;
    const int n = d.GetLength();
    s += c->m_sName + " " + (n > 100 ? d.Left(50) + " ... " + d.Mid(n - 50) : d);
    const CStr sId = c->SessionID();
    if (!sId.IsEmpty()) s += " session: " + sId;
    s += "\r\n";
  }
  return s;
}

bool ZemoUserActivity::userActive(const CStr& sUrl, bool bWorking) {
  QzCritSecLock lock(m_cs, "ZemoUserActivity::userActive");
  const std::string sKey(sUrl.GetRawString(), sUrl.GetLength());
  auto it = m_active.emplace(sKey, bWorking).first;
  const bool bWasWorking = it->second;
  it->second = bWorking;
  bool bOtherActive = false;
  for (const auto& kv : m_active)
    if (kv.first != sKey && kv.second) bOtherActive = true;
  return !(bWasWorking && !bWorking && bOtherActive);
}
