// rfb-runtime.cpp: the RFB core's thread, lock, event, text and log classes.
#include "rfb/rfb-runtime.h"

#include "portable/core/tav-codepage.h"
#include "portable/sys/tav-time.h"

namespace TAV_VNC {

// Runs the core's threads and carries its texts on top of the shared library. `resume` starts a
// thread that enters `ThreadFuncBase`; `terminate` only asks it to stop, so `execute` has to look
// at `isTerminating` and return before `wait` can finish. Formatted texts, those of exceptions
// included, end up in a `StringStorage`, whose edits all keep the closing 0.
Thread::Thread() {
  if (IsRunning()) TavAssertFailedLine("tav-thread", __LINE__, 0, "!IsRunning()", 1);
}

bool Thread::resume() {
  if (IsRunning()) return true;
  // Cleared before the start, so the new thread cannot see a stop request left from an earlier
  // run.
  m_terminating = false;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  return StartThread(err, sErr);
}

void Thread::terminate() {
  // Set before the hook, so a thread that `onTerminate` wakes already finds the flag.
  m_terminating = true;
  onTerminate();
}

bool Thread::wait() {
  WaitAndRelease();
  return true;
}

void Thread::sleep(int nMilliSec) { QzSleepMilliSec(nMilliSec); }

bool Thread::ThreadFuncBase(TavTermErr&, TAV::CStringT<char>&) {
  beforeExecute();
  execute();
  return true;
}

LocalMutex::LocalMutex() : QzAutoCriticalSection("tav-lib-cs") {}
void LocalMutex::lock() { Lock("tav-lib-cs"); }
void LocalMutex::unlock() { Unlock(); }

StringStorage::StringStorage() { m_text.push_back(0); }
StringStorage::StringStorage(const char16_t* psz) { setString(psz); }
StringStorage::StringStorage(const StringStorage& o) { setString(o.getString()); }
StringStorage& StringStorage::operator=(const StringStorage& o) {
  // On self-assignment `assign` would read from the vector it is overwriting.
  if (this != &o) setString(o.getString());
  return *this;
}

void StringStorage::setString(const char16_t* psz) {
  size_t n = 0;
  if (psz)
    while (psz[n]) ++n;
  // Null gives n = 0 and so the empty text, just the closing 0.
  m_text.assign(psz ? psz : u"", (psz ? psz : u"") + n);
  m_text.push_back(0);
}

void StringStorage::appendString(const char16_t* psz) {
  if (!psz) return;
  size_t n = 0;
  while (psz[n]) ++n;
  // Inserted before the closing 0: a, b, 0 plus "cd" becomes a, b, c, d, 0.
  m_text.insert(m_text.end() - 1, psz, psz + n);
}

void StringStorage::formatV(const char16_t* pszFormat, va_list args) {
  TAV::CStringT<char16_t> s;
  s.FormatV(pszFormat, args);
  setString(s);
}

void StringStorage::format(const char16_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  formatV(pszFormat, args);
  va_end(args);
}

TAV::CStringT<char> StringStorage::toUtf8() const {
  return GfUnicodeToCodePage(TAV::CStringT<char16_t>(getString()), 0);
}

Exception::Exception(const char16_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  m_message.formatV(pszFormat, args);
  va_end(args);
}

SignalEvent::SignalEvent() {
  if (!m_event.CreateEvent("", false, false)) throw Exception(u"Cannot create event");
}

void SignalEvent::notify() {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  m_event.SetEvent(err, sErr);
}

bool SignalEvent::waitForEvent(uint32_t nMilliSec) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  return m_event.WaitForEvent(nMilliSec, err, sErr);
}

void LogWriter::vprint(int nLevel, const char16_t* pszFormat, va_list args) {
  if (!m_logger || !m_logger->acceptsLevel(nLevel)) return;
  TAV::CStringT<char16_t> s;
  s.FormatV(pszFormat, args);
  m_logger->print(nLevel, s);
}

// Variable arguments cannot be passed on as they are, so each level's method opens its own
// `va_list` for `vprint`.
#define RFB_LOG_LEVEL(name, level)                    \
  void LogWriter::name(const char16_t* pszFormat, ...) { \
    va_list args;                                     \
    va_start(args, pszFormat);                        \
    vprint(level, pszFormat, args);                   \
    va_end(args);                                     \
  }
RFB_LOG_LEVEL(critical, 1)
RFB_LOG_LEVEL(error, 2)
RFB_LOG_LEVEL(warning, 3)
RFB_LOG_LEVEL(message, 4)
RFB_LOG_LEVEL(info, 5)
RFB_LOG_LEVEL(detail, 9)
#undef RFB_LOG_LEVEL

}  // namespace TAV_VNC
