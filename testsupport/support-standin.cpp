// support-standin.cpp: the support server stand-in (support-standin.h).
#include "testsupport/support-standin.h"

#include <cstdio>

#include "portable/formats/tav-url.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::map<std::string, std::string> Form(const CStr& sBody) {
  TavFormDataMap form;
  TavTermErr e;
  CStr sWhy;
  ParseFormData(sBody, form, e, sWhy);
  std::map<std::string, std::string> out;
  for (__POSITION* pos = form.GetStartPosition(); pos != nullptr;) {
    CStr sKey, sValue;
    form.GetNextAssoc(pos, sKey, sValue);
    out[S(sKey)] = S(sValue);
  }
  return out;
}

}  // namespace

CSupportStandin::CSupportStandin() : CStandinServer("Support") {
  SetRoute("*", [this](CStandinRequest& r) { return Route(r); });
}

void CSupportStandin::FailStep(const std::string& sStep, int nStatus, const std::string& sBody) {
  std::lock_guard<std::mutex> hold(m_dataLock);
  m_fail[sStep] = {nStatus, sBody};
}

std::string CSupportStandin::Upload() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_sUpload;
}
std::map<std::string, std::string> CSupportStandin::LoginForm() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_login;
}
std::map<std::string, std::string> CSupportStandin::TicketForm() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_ticket;
}
std::string CSupportStandin::BaseName() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_sBaseName;
}
int CSupportStandin::Blocks() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_nBlocks;
}

bool CSupportStandin::Failed(const std::string& sStep, CStandinRequest& r) {
  std::pair<int, std::string> f;
  {
    std::lock_guard<std::mutex> hold(m_dataLock);
    auto it = m_fail.find(sStep);
    if (it == m_fail.end()) return false;
    f = it->second;
  }
  if (f.first == 200) return r.Reply(200, "OK", f.second);
  r.txn.m_outHeaders.SetOutHeader("reason", CStr(f.second.c_str()));
  return r.Reply(f.first, "Failed", f.second);
}

bool CSupportStandin::StoreBlock(CStandinRequest& r) {
  long long nFirst = -1, nLast = -1, nSize = -1;
  const std::string sRange = r.Header("range");
  const std::string sBody = S(r.txn.m_sRecvBodyStrA);
  if (sscanf(sRange.c_str(), "bytes=%lld-%lld/%lld", &nFirst, &nLast, &nSize) != 3 ||
      nFirst < 0 || nLast < nFirst || nLast >= nSize ||
      static_cast<long long>(sBody.size()) != nLast - nFirst + 1)
    return r.Reply(416, "Range Not Satisfiable", "bad range " + sRange + "\n");
  std::lock_guard<std::mutex> hold(m_dataLock);
  if (m_sUpload.size() != static_cast<size_t>(nSize)) m_sUpload.assign(static_cast<size_t>(nSize), '\0');
  m_sUpload.replace(static_cast<size_t>(nFirst), sBody.size(), sBody);
  ++m_nBlocks;
  return r.Reply(200, "OK", "");
}

bool CSupportStandin::Route(CStandinRequest& r) {
  const std::string& p = r.sPath;
  const std::string sMethod = S(r.txn.m_sMethodA);
  if (sMethod == "PUT" && p.rfind("/upload-get-filename/", 0) == 0) {
    if (Failed("name", r)) return true;
    {
      std::lock_guard<std::mutex> hold(m_dataLock);
      m_sBaseName = p.substr(21, p.find("-__ip_addr__") - 21);
      m_sUpload.clear();
      m_nBlocks = 0;
    }
    return r.Reply(200, "OK", "filename=" + m_sServerFile);
  }
  if (sMethod == "PUT" && p == "/upload-file-block/" + m_sServerFile) {
    if (Failed("block", r)) return true;
    return StoreBlock(r);
  }
  if (sMethod == "POST" && p == "/manage/manage-login") {
    const auto form = Form(r.txn.m_sRecvBodyStrA);
    {
      std::lock_guard<std::mutex> hold(m_dataLock);
      m_login = form;
    }
    if (Failed("login", r)) return true;
    auto Get = [&form](const char* pszName) {
      auto it = form.find(pszName);
      return it == form.end() ? std::string() : it->second;
    };
    if (Get("userid") != m_sUserId || Get("password") != m_sPassword || Get("supporturl") != "1")
      return r.Reply(200, "OK", "login refused\n");
    return r.Reply(200, "OK", "support_url=" + m_sToken + "\n");
  }
  if (sMethod == "POST" && p == "/php/zmss/main") {
    if (S(r.txn.m_sUriA) != "/php/zmss/main?auth=" + m_sToken)
      return r.Reply(403, "Forbidden", "no ticket without the token\n");
    {
      std::lock_guard<std::mutex> hold(m_dataLock);
      m_ticket = Form(r.txn.m_sRecvBodyStrA);
    }
    if (Failed("submit", r)) return true;
    if (!m_bSubmitAs302) return r.Reply(200, "OK", "url=" + m_sTicketUrl + "\n");
    r.txn.m_outHeaders.SetOutHeader("Location", CStr(m_sTicketUrl.c_str()));
    return r.Reply(302, "Found", "");
  }
  return r.Reply(404, "Not Found", "no such page\n");
}

}  // namespace zemo::test
