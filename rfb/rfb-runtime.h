// rfb-runtime.h: the threads, locks, events, texts, exception and log front
// of the RFB core, each a thin layer over the shared library.
//
// `Thread` runs `execute` on a thread of its own (resume, terminate, wait);
// `LocalMutex` is a recursive lock taken through `AutoLock`; `SignalEvent`
// resets itself when one waiter wakes; `StringStorage` holds a 16-bit text;
// `Exception` carries one; `LogWriter` formats 16-bit printf texts only
// when its logger accepts the level. Every class is used by the threads
// that own it; `LocalMutex` and `SignalEvent` are the thread-safe ones.
#pragma once

#include <atomic>
#include <cstdarg>
#include <vector>

#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

namespace TAV_VNC {

class Thread : public TavThread {
 public:
  Thread();
  ~Thread() override = default;

  // Starts the thread unless it runs already (then true at once); clears
  // the terminating flag first. False when the thread cannot be started.
  bool resume();
  // Sets the terminating flag and calls `onTerminate`.
  void terminate();
  // Joins the thread; true.
  bool wait();
  static void sleep(int nMilliSec);
  bool isTerminating() const { return m_terminating.load(); }

  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 protected:
  virtual void beforeExecute() {}
  virtual void onTerminate() {}
  virtual void execute() = 0;

 private:
  std::atomic<bool> m_terminating{false};
};

class Lockable {
 public:
  virtual ~Lockable() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

// Recursive; the name of every instance is "tav-lib-cs".
class LocalMutex : public Lockable, public QzAutoCriticalSection {
 public:
  LocalMutex();
  void lock() override;
  void unlock() override;
};

class AutoLock {
 public:
  explicit AutoLock(Lockable* p) : m_p(p) { m_p->lock(); }
  virtual ~AutoLock() { m_p->unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lockable* m_p;
};

class StringStorage {
 public:
  StringStorage();
  StringStorage(const char16_t* psz);
  StringStorage(const StringStorage& o);
  virtual ~StringStorage() = default;
  StringStorage& operator=(const StringStorage& o);

  virtual void setString(const char16_t* psz);
  const char16_t* getString() const { return m_text.data(); }
  void appendString(const char16_t* psz);
  void format(const char16_t* pszFormat, ...);
  void formatV(const char16_t* pszFormat, va_list args);
  // The text as UTF-8.
  TAV::CStringT<char> toUtf8() const;

 private:
  std::vector<char16_t> m_text;  // always ends with a 0 character
};

class Exception {
 public:
  Exception(const char16_t* pszFormat, ...);
  virtual ~Exception() = default;
  const char16_t* getMessage() const { return m_message.getString(); }
  TAV::CStringT<char> getMessageUtf8() const { return m_message.toUtf8(); }

 private:
  StringStorage m_message;
};

// Automatic reset, created non-signalled. The constructor throws
// `Exception` "Cannot create event" when the event cannot be made.
class SignalEvent {
 public:
  SignalEvent();
  void notify();
  // True when the event was signalled within `nMilliSec` (TavEvent::kInfinite:
  // no limit).
  bool waitForEvent(uint32_t nMilliSec = TavEvent::kInfinite);

 private:
  TavEvent m_event;
};

// The application's side of the log: `print` writes one line, `acceptsLevel`
// filters by the program's log level.
class TavVncLogger {
 public:
  virtual void print(int nLevel, const char16_t* pszLine) = 0;
  virtual bool acceptsLevel(int nLevel) = 0;

 protected:
  ~TavVncLogger() = default;
};

class LogWriter {
 public:
  explicit LogWriter(TavVncLogger* p = nullptr) : m_logger(p) {}

  void critical(const char16_t* pszFormat, ...);  // 1
  void error(const char16_t* pszFormat, ...);     // 2
  void warning(const char16_t* pszFormat, ...);   // 3
  void message(const char16_t* pszFormat, ...);   // 4
  void info(const char16_t* pszFormat, ...);      // 5
  void detail(const char16_t* pszFormat, ...);    // 9
  bool isDetailEnabled() const { return m_logger && m_logger->acceptsLevel(9); }

 private:
  void vprint(int nLevel, const char16_t* pszFormat, va_list args);

  TavVncLogger* m_logger;
};

}  // namespace TAV_VNC
