// zm-send-email.cpp: one message through xdg-email (zm-send-email.h).
#include "platform/zm-send-email.h"

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-util.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

namespace {

std::mutex g_programLock;
CStr g_sProgram = "/usr/bin/xdg-email";

}  // namespace

void TavSendEmail::SetMailProgram(const CStr& sPath) {
  std::lock_guard<std::mutex> lock(g_programLock);
  g_sProgram = sPath.IsEmpty() ? CStr("/usr/bin/xdg-email") : sPath;
}

bool TavSendEmail::result() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bResult;
}
WStr TavSendEmail::sErr() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sErr;
}
WStr TavSendEmail::recepient() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sRecepient;
}
void TavSendEmail::setRecepient(const WStr& s) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sRecepient = s;
}
WStr TavSendEmail::body() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sBody;
}
void TavSendEmail::setBody(const WStr& s) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sBody = s;
}
WStr TavSendEmail::subject() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sSubject;
}
void TavSendEmail::setSubject(const WStr& s) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sSubject = s;
}
WStr TavSendEmail::sender() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sSender;
}
void TavSendEmail::setSender(const WStr& s) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sSender = s;
}
std::vector<WStr> TavSendEmail::attachments() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_attachments;
}
void TavSendEmail::setAttachments(const std::vector<WStr>& paths) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_attachments = paths;
}

bool TavSendEmail::validateParams() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_sSubject.IsEmpty()) {
    m_sErr = u"not valid subject";
    return false;
  }
  int nPos = -1;
  TavTermErr err;
  CStr sWhy;
  if (m_sRecepient.IsEmpty() ||
      !TavIsGoodEmailAddr(GfUnicodeToUtf8(m_sRecepient), true, nPos, err, sWhy)) {
    m_sErr = u"not valid recepient";
    return false;
  }
  return true;
}

void TavSendEmail::sendEmail() {
  if (!validateParams()) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bResult = false;
    return;
  }
  TAV::CTavArray<CStr> args;
  {
    std::lock_guard<std::mutex> lock(g_programLock);
    args.Add(g_sProgram);
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    args.Add("--subject");
    args.Add(GfUnicodeToUtf8(m_sSubject));
    args.Add("--body");
    args.Add(GfUnicodeToUtf8(m_sBody));
    for (const WStr& s : m_attachments) {
      args.Add("--attach");
      args.Add(GfUnicodeToUtf8(s));
    }
    args.Add(GfUnicodeToUtf8(m_sRecepient));
  }
  TavRunOptions opts;
  opts.nLimitSec = 120;
  int nStatus = -1;
  CStr sOut, sWhy;
  TavTermErr err;
  const bool bRan = TavRunProgram(args, opts, nStatus, &sOut, err, sWhy);
  if (!bRan || nStatus != 0) {
    g_lf.WriteDateLogFmtA("xdg-email failed (%d): %s%s\n", nStatus, sWhy.GetRawString(),
                          sOut.GetRawString());
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_bResult = bRan && nStatus == 0;
}

bool sendEmailMessage(const CStr& sRecipient, const CStr& sBody, const CStr& sSubject,
                      const std::vector<CStr>& attachments, CStr& sErr) {
  TavSendEmail mail;
  mail.setRecepient(GfUtf8ToUnicode(sRecipient));
  mail.setBody(GfUtf8ToUnicode(sBody));
  mail.setSubject(GfUtf8ToUnicode(sSubject));
  std::vector<WStr> paths;
  for (const CStr& s : attachments) paths.push_back(GfUtf8ToUnicode(s));
  mail.setAttachments(paths);
  mail.sendEmail();
  if (!mail.result()) sErr = GfUnicodeToUtf8(mail.sErr());
  return mail.result();
}
