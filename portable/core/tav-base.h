// tav-base.h: the smallest vocabulary of the whole system.
//
// The error record `TavTermErr` that every fallible operation fills, the
// assertion machinery that reports failed internal checks, the two
// exceptions the containers raise, and the relocation trait that the
// containers use to refuse element types they cannot move by a byte move.
//
// Thread-safety: `TavTermErr` is a plain value. Assertions may be reported
// from any thread; the hook is set once at start-up, before threads run.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

// The kind of a failure, stored as a signed 32-bit integer. Callers test
// the kinds they act on; the error text says the rest. Other numeric kinds
// are assigned by the subsystems that report them.
enum TavErrType : int32_t {
  TavTErr_None = 0,           // no error
  TavTErr_Refused = 2,        // refused: wrong password, bad or unauthorized
                              // request, session expired, key mismatch
  TavTErr_Network = 4,        // a network failure that may be retried
  TavTErr_TlsFailure = 5,     // a failed certificate check or client TLS
                              // handshake: ends the job
  TavTErr_Failure = 6,        // general failure, also malformed input and
                              // every system error not classified below
  TavTErr_AccessDenied = 7,   // EPERM, EACCES, EROFS
  TavTErr_Closing = 9,        // the object waited on is being closed
  TavTErr_DiskFull = 10,      // ENOSPC
  TavTErr_NoResources = 10,   // resources exhausted (EMFILE): the same kind
  TavTErr_UserStop = 13,      // stopped by the user or a stop request
  TavTErr_Timeout = 15,       // a wait or an operation timed out
  TavTerr_NotFound = 17,      // the file, folder or object does not exist
  TavTErr_AlreadyExists = 20, // EEXIST
  TavTErr_NotEmpty = 21,      // ENOTEMPTY: the folder is not empty
};

// The error record of every fallible operation: one error kind, copied by
// value. A default-constructed record holds `TavTErr_None`.
class TavTermErr {
 public:
  TavTermErr() = default;
  TavTermErr(TavErrType e) : m_eErr(e) {}
  void operator=(TavErrType e) { m_eErr = e; }
  operator TavErrType() const { return m_eErr; }
  bool operator==(TavErrType e) const { return m_eErr == e; }
  bool operator!=(TavErrType e) const { return m_eErr != e; }

  TavErrType m_eErr = TavTErr_None;
};

// ---------------------------------------------------------------------------
// Assertions
//
// A failed check is reported with its source file, line, an error code
// (0 in almost every check), the failed expression and a level: 1 for a
// fatal check, 0 for a soft one. The rules hold for any level:
//  - a hook, when installed, sees the report first. A non-zero result
//    returns at once (nothing logged or traced, the program goes on whatever
//    the level); a zero result skips the default handler.
//  - with no hook the default handler logs "ASSERT" (level other than 0,
//    only the first fatal one of the process) or "SOFTASSERT" (level 0).
//  - a positive level then ends the process at once (abort); a level of 0
//    or below writes a "!!!ASSERT" trace line and returns.

using TavAssertCallbackFunc = int (*)(const char* pszFile, int nLine, int nErrCode,
                                      const char* pszExpr, int nLevel);

extern TavAssertCallbackFunc g_pTavAssertCallbackFunc;
extern bool bTavAsserted;

// Reports one failed check; does not return when the process is ended.
void TavAssertFailedLine(const char* pszFile, int nLine, int nErrCode, const char* pszExpr,
                         int nLevel);
// Installs the process-wide hook (null restores the default handling).
void TavSetAssertCallback(TavAssertCallbackFunc pfn);
// The default handler: logs the report as described above; returns 0.
int TavAssertHandler_Default(const char* pszFile, int nLine, int nErrCode, const char* pszExpr,
                             int nLevel);

// Fatal check (level 1): `TAV_ASSERT(n >= 0)` reports "n >= 0" when false.
#define TAV_ASSERT(expr)                                              \
  do {                                                                \
    if (!(expr)) ::TavAssertFailedLine(__FILE__, __LINE__, 0, #expr, 1); \
  } while (0)
// Soft check (level 0): reported, then the caller goes on.
#define TAV_SOFTASSERT(expr)                                          \
  do {                                                                \
    if (!(expr)) ::TavAssertFailedLine(__FILE__, __LINE__, 0, #expr, 0); \
  } while (0)
// A check with an explicit error code, expression text and level.
#define TAV_ASSERT_EX(cond, code, text, level)                              \
  do {                                                                      \
    if (!(cond)) ::TavAssertFailedLine(__FILE__, __LINE__, (code), (text), (level)); \
  } while (0)

namespace TAV {

// ---------------------------------------------------------------------------
// Exceptions
//
// The containers raise these (the string class never raises). Each carries
// a name and a reason and nothing more; `what()` returns the reason.

class CTavException : public std::exception {
 public:
  CTavException(const char* pszName, const char* pszReason)
      : m_pszName(pszName), m_pszReason(pszReason) {}
  const char* GetName() const noexcept { return m_pszName; }
  const char* GetReason() const noexcept { return m_pszReason; }
  const char* what() const noexcept override { return m_pszReason; }

 private:
  const char* m_pszName;    // static text
  const char* m_pszReason;  // static text
};

// Storage could not be allocated: name "NSMallocException",
// reason "ThrowMemoryException()".
class CTavMemoryException : public CTavException {
 public:
  CTavMemoryException() : CTavException("NSMallocException", "ThrowMemoryException()") {}
};

// A bad index or argument: name "NSInvalidArgumentException",
// reason "ThrowInvalidArgException()".
class CTavInvalidArgException : public CTavException {
 public:
  CTavInvalidArgException()
      : CTavException("NSInvalidArgumentException", "ThrowInvalidArgException()") {}
};

[[noreturn]] void ThrowMemoryException();
[[noreturn]] void ThrowInvalidArgException();

// ---------------------------------------------------------------------------
// Relocation
//
// The containers move elements inside their storage by a byte move
// (memmove), which is only valid for a type whose objects do not point into
// themselves and keep no outside record of their address. A type is
// relocatable when it is trivially copyable, or when it says so with a
// member `using tav_relocatable = std::true_type;`, or through a
// specialisation of `TavIsRelocatable`. Containers refuse other types at
// compile time: libstdc++'s std::string points into itself for short texts,
// and std::function may keep its target, which may do the same, inside itself.

template <typename T, typename = void>
struct TavIsRelocatable : std::is_trivially_copyable<T> {};

template <typename T>
struct TavIsRelocatable<T, std::void_t<typename T::tav_relocatable>> : T::tav_relocatable {};

template <typename T>
inline constexpr bool TavIsRelocatable_v = TavIsRelocatable<T>::value;

}  // namespace TAV
