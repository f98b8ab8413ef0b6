// cache-defs.cpp: the shared helpers of the cache (cache-defs.h).
#include "backends/cache/cache-defs.h"

#include <errno.h>
#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/zm-unicode.h"
#include "portable/core/tav-cstr.h"
#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-folder-make.h"

using CStr = TAV::CStringT<char>;

CZemoSharedPtr<TavEvent> cacheNewEvent() {
  auto* pEvent = new TavEvent();
  const bool rc = pEvent->CreateEvent("", false, false);
  TAV_SOFTASSERT(rc);
  return CZemoSharedPtr<TavEvent>(pEvent);
}

// The search starts behind the last number given out, so a freed number is not reused at once.
// With 5 next and both 5 and 6 still present, the result is 7 and the next search starts at 8. No
// lock is taken here.
uint64_t CFileDescrsMap::GetNewDescr() {
  uint64_t n = m_nextDescr;
  while (m_descrs_present.Lookup(n) != nullptr) n++;
  m_descrs_present[n] = true;
  m_nextDescr = n + 1;
  return n;
}

// kNone marks a value that has no measurement yet; the first one then replaces it instead of being
// averaged or compared with it.
void CCachePing::init() {
  QzCritSecLock lock(m_cs, "CCachePing::init");
  for (int i = 0; i < 2; i++) m_average[i] = m_max[i] = m_min[i] = kNone;
}

void CCachePing::calculatePing(uint32_t startTick, uint32_t endTick, int kind) {
  if (kind < 0 || kind > 1) return;
  QzCritSecLock lock(m_cs, "CCachePing::calculatePing");
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32.
  const uint32_t d = endTick - startTick;
  // A moving average in which the new value weighs one tenth: an average of 100 followed by a
  // measurement of 200 becomes (900 + 200) / 10 = 110.
  m_average[kind] = m_average[kind] == kNone ? d : (9 * m_average[kind] + d) / 10;
  if (m_max[kind] == kNone || d > m_max[kind]) m_max[kind] = d;
  if (m_min[kind] == kNone || d < m_min[kind]) m_min[kind] = d;
}

// Returns kNone before the first measurement. Masking with 1 keeps the index inside the
// two-element array for whatever `kind` is given, whereas calculatePing ignores kinds other than 0
// and 1.
uint32_t CCachePing::Average(int kind) {
  QzCritSecLock lock(m_cs, "CCachePing::Average");
  return m_average[kind & 1];
}
uint32_t CCachePing::Max(int kind) {
  QzCritSecLock lock(m_cs, "CCachePing::Max");
  return m_max[kind & 1];
}
uint32_t CCachePing::Min(int kind) {
  QzCritSecLock lock(m_cs, "CCachePing::Min");
  return m_min[kind & 1];
}

// The root folder is expressed as an empty `folder`: "/a" gives "" and "a", "/a/b" gives "/a" and
// "b". For an empty path or "/" `item` is left as the caller passed it.
void itemAndFolderFromPath(const CStr& path, CStr& folder, CStr& item) {
  folder.Empty();
  if (path.IsEmpty() || path == "/") return;
  // Starting at the last but one character keeps a closing slash from counting as the separator:
  // "/a/b/" gives "/a" and "b/", with the slash left on the item.
  for (int i = path.GetLength() - 2; i >= 0; i--) {
    if (path[i] != '/') continue;
    folder = path.Left(i);
    if (folder.IsEmpty() || folder[0] != '/') folder = "/" + folder;
    if (folder == "/") folder.Empty();
    item = path.Mid(i + 1);
    return;
  }
  item = path;
}

// The counterpart of itemAndFolderFromPath: the root must come as an empty string, because "/"
// would produce "//name". A name that brings its own leading slash gets no second one.
CStr itemPathFromName(const CStr& folder, const CStr& name) {
  TAV_SOFTASSERT(folder != "/");
  if (!name.IsEmpty() && name[0] == '/') return folder + name;
  return folder + "/" + name;
}

CStr platformPath(const CStr& path) { return path; }

namespace {

bool EndsWith(const CStr& s, const char* tail) {
  const int n = static_cast<int>(strlen(tail));
  return s.GetLength() >= n && strcmp(s.GetRawString() + s.GetLength() - n, tail) == 0;
}

// The index of the "." of `word` (".conflict-") when `name` ends in it
// followed by a digit and then only digits and '-'; -1 otherwise.
int KeptCopySuffix(const CStr& name, const char* word) {
  const char* psz = name.GetRawString();
  const char* pAt = nullptr;
  // The search goes on to the last occurrence, since a name may contain the word earlier:
  // "a.conflict-x.conflict-12" is judged by its second one and gives 12.
  for (const char* p = strstr(psz, word); p != nullptr; p = strstr(p + 1, word)) pAt = p;
  if (pAt == nullptr) return -1;
  const char* pTail = pAt + strlen(word);
  // At least one digit must follow, so a name that just ends in ".conflict-" is an ordinary one.
  // The '-' allowed after it covers numbered copies such as ".unreadable-1700000000-1".
  if (!_isdigit(*pTail)) return -1;
  for (const char* p = pTail; *p != '\0'; p++) {
    if (!_isdigit(*p) && *p != '-') return -1;
  }
  return static_cast<int>(pAt - psz);
}

}  // namespace

// Encoding the dot keeps a remote file apart from the cache's own files: "a.table" is stored as
// "a%2Etable", which cacheOwnNameKind no longer recognizes and cacheMakePath turns back into
// "a.table".
CStr cacheEscapeOwnSuffix(const CStr& name) {
  int nStart = -1;
  if (cacheOwnNameKind(name, &nStart) == ECacheOwnName::kNone) return name;
  return name.Left(nStart) + "%2E" + name.Mid(nStart + 1);
}

// `start` receives the index of the suffix's dot, which cacheEscapeOwnSuffix relies on; it is not
// written when the result is kNone.
ECacheOwnName cacheOwnNameKind(const CStr& name, int* start) {
  const int n = name.GetLength();
  auto found = [&](ECacheOwnName kind, int nAt) {
    if (start != nullptr) *start = nAt;
    return kind;
  };
  if (EndsWith(name, ".table")) return found(ECacheOwnName::kTable, n - 6);
  if (EndsWith(name, ".tmp")) return found(ECacheOwnName::kTemp, n - 4);
  // The suffix counts only behind a digit: "a3.todel" is the cache's own name, "a.todel" an
  // ordinary one. The length test keeps the index n - 7 from going below zero.
  if (EndsWith(name, ".todel") && n >= 7 && _isdigit(name[n - 7])) {
    return found(ECacheOwnName::kMovedAside, n - 6);
  }
  for (const char* word : {".conflict-", ".unreadable-"}) {
    const int nAt = KeptCopySuffix(name, word);
    if (nAt >= 0) return found(ECacheOwnName::kKeptCopy, nAt);
  }
  return ECacheOwnName::kNone;
}

namespace {

// "%XX" for the bytes a cache name never holds as they are.
CStr EscapeBytes(const CStr& path, bool escapeSlash) {
  static const char* const kHex = "0123456789ABCDEF";
  CStr out;
  // The worst case is three characters for each byte, plus the terminating zero.
  char* p = out.GetBuffer(path.GetLength() * 3 + 1);
  int n = 0;
  for (int i = 0; i < path.GetLength(); i++) {
    // The byte must be unsigned: with a signed char, bytes from 0x80 up would give a negative
    // index into the hex digits.
    const unsigned char ch = static_cast<unsigned char>(path[i]);
    // '%' is in the set itself, which keeps the escaping reversible: "50%" becomes "50%25". strchr
    // also finds the terminating zero of the set, so a zero byte matches here and is let through
    // by the test below.
    const bool bEscape = (ch >= 0x01 && ch <= 0x1F) || strchr("\"%*:<>?|~", ch) != nullptr ||
                         (ch == '/' && escapeSlash);
    if (bEscape && ch != 0) {
      p[n++] = '%';
      p[n++] = kHex[ch >> 4];
      p[n++] = kHex[ch & 15];
    } else {
      p[n++] = static_cast<char>(ch);
    }
  }
  out.ReleaseBuffer(n);
  return out;
}

// The cache folder's name for a remote path, component by component:
// escaped, the suffix rule, and the key where the name would not fit
// (`nLastRoom`: the room the last component must leave for suffixes).
CStr EscapeComponents(const CStr& path, int nLastRoom) {
  CStr result;
  // The bound includes the length itself, so a path ending in a slash gets an empty last component
  // and keeps that slash.
  for (int nStart = 0; nStart <= path.GetLength();) {
    int nEnd = path.Find('/', nStart);
    if (nEnd < 0) nEnd = path.GetLength();
    const CStr sRaw = path.Mid(nStart, nEnd - nStart);
    // The escaping leaves the characters of the suffixes alone.
    CStr sName = cacheEscapeOwnSuffix(EscapeBytes(sRaw, false));
    const int nRoom = nEnd == path.GetLength() ? nLastRoom : 0;
    // The key is made from the raw component, not the escaped one, because cacheMakePathWithRecord
    // checks it against a component of the recorded remote path.
    if (sName.GetLength() + nRoom > kCacheNameMax) sName = cacheKeyOfName(sRaw);
    result += sName;
    if (nEnd == path.GetLength()) break;
    result += '/';
    nStart = nEnd + 1;
  }
  return result;
}

}  // namespace

// The prefix "%-" cannot come out of the escaping, where two hex digits follow each '%', so a key
// cannot be confused with an escaped name.
CStr cacheKeyOfName(const CStr& name) {
  return "%-" + QzSha256HashAsHexStr(name.GetRawString(), static_cast<unsigned>(name.GetLength()));
}

// The length is the two characters of the prefix plus the 64 hex digits of a SHA-256 hash. The
// digits must be lower case, unlike those of the "%XX" escapes.
bool cacheIsKeyName(const CStr& name) {
  if (name.GetLength() != 66 || name[0] != '%' || name[1] != '-') return false;
  for (int i = 2; i < 66; i++) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool cacheHasKeyName(const CStr& escaped) {
  for (int nStart = 0; nStart <= escaped.GetLength();) {
    int nEnd = escaped.Find('/', nStart);
    if (nEnd < 0) nEnd = escaped.GetLength();
    if (cacheIsKeyName(escaped.Mid(nStart, nEnd - nStart))) return true;
    nStart = nEnd + 1;
  }
  return false;
}

// With `escapeSlash` the whole path becomes one name, "/a/b" giving "%2Fa%2Fb", and neither the
// suffix rule nor the key for long names applies. Otherwise the slashes stay and each component is
// treated separately.
CStr cacheEscapePath(const CStr& path, bool escapeSlash) {
  if (escapeSlash) return EscapeBytes(path, true);
  return EscapeComponents(path, kCacheSuffixRoom);
}

// No room is reserved for suffixes, so a last component close to kCacheNameMax can keep its
// escaped name as a folder while cacheEscapePath turns it into a key as a file.
CStr cacheEscapeFolderPath(const CStr& path) { return EscapeComponents(path, 0); }

CStr cacheAsideBase(const CStr& local, int room) {
  const int n = local.ReverseFind('/');
  if (n < 0 || local.GetLength() - n - 1 + room <= kCacheNameMax) return local;
  const CStr sLast = local.Mid(n + 1);
  // A key is not hashed again: the result would be just as long and would no longer match the
  // original name.
  if (cacheIsKeyName(sLast)) return local;
  return local.Left(n + 1) + cacheKeyOfName(sLast);
}

namespace {
// Lower-case digits are refused because EscapeBytes writes upper-case ones.
int HexUpper(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// A component with one of the cache's own suffixes is refused before anything is decoded, so
// "a.table" fails while "a%2Etable" gives "a.table". A key fails as well, as '-' is no hex digit.
// After a failure `path` may hold the part decoded so far.
bool cacheMakePath(const CStr& escaped, CStr& path) {
  path.Empty();
  for (int nStart = 0; nStart <= escaped.GetLength();) {
    int nEnd = escaped.Find('/', nStart);
    if (nEnd < 0) nEnd = escaped.GetLength();
    if (cacheOwnNameKind(escaped.Mid(nStart, nEnd - nStart)) != ECacheOwnName::kNone) return false;
    nStart = nEnd + 1;
  }
  for (int i = 0; i < escaped.GetLength(); i++) {
    if (escaped[i] != '%') {
      path += escaped[i];
      continue;
    }
    if (i + 2 >= escaped.GetLength()) return false;
    const int a = HexUpper(escaped[i + 1]), b = HexUpper(escaped[i + 2]);
    if (a < 0 || b < 0) return false;
    path += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return true;
}

namespace {
// The components of a path ("" before a leading "/" included).
std::vector<CStr> Components(const CStr& path) {
  std::vector<CStr> out;
  for (int nStart = 0; nStart <= path.GetLength();) {
    int nEnd = path.Find('/', nStart);
    if (nEnd < 0) nEnd = path.GetLength();
    out.push_back(path.Mid(nStart, nEnd - nStart));
    if (nEnd == path.GetLength()) break;
    nStart = nEnd + 1;
  }
  return out;
}
}  // namespace

// A key cannot be decoded, so its component is taken from the recorded remote path and accepted
// only when it hashes to that key. `path` is empty after a failure.
bool cacheMakePathWithRecord(const CStr& escaped, const CStr& recorded, CStr& path) {
  if (cacheMakePath(escaped, path)) return true;
  path.Empty();
  if (!cacheHasKeyName(escaped) || recorded.IsEmpty()) return false;
  // The components are matched from the end: a move of a folder above
  // the file changes the components before it, which are read from the
  // cache folder's names themselves.
  const std::vector<CStr> names = Components(escaped);
  const std::vector<CStr> rec = Components(recorded[0] == '/' ? recorded.Mid(1) : recorded);
  const size_t nNames = names.size(), nRec = rec.size();
  CStr sOut;
  for (size_t i = 0; i < nNames; i++) {
    const CStr& sName = names[i];
    CStr sRaw;
    if (cacheIsKeyName(sName)) {
      // For the names "b/<key>" and the record "a/x/long", the key is the first component from the
      // end and is matched with "long", although the folder above it now has another name.
      const size_t nFromEnd = nNames - i;
      if (nFromEnd > nRec) return false;
      sRaw = rec[nRec - nFromEnd];
      if (cacheKeyOfName(sRaw) != sName) return false;
    } else if (!cacheMakePath(sName, sRaw)) {
      return false;
    }
    if (i > 0) sOut += '/';
    sOut += sRaw;
  }
  // Only a path whose name in the cache folder is this one.
  if (cacheEscapePath(sOut, false) != escaped) return false;
  path = sOut;
  return true;
}

bool cacheCreateUniqueFile(const CStr& base, CStr& path, CTavHandle& h, TavTermErr& err,
                           CStr& errText) {
  for (int n = 0; n < 10000; n++) {
    path = base;
    if (n > 0) path.AppendFormat("-%d", n);
    // O_EXCL makes the test for existence and the creation one step, so a file that another thread
    // or process creates meanwhile is not opened; the loop then goes on to "-1", "-2" and so
    // forth.
    const int fd = open(path.GetRawString(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      h.Attach(fd);
      return true;
    }
    // Another number helps only against a name already taken; other errors would come back with
    // each name.
    if (errno != EEXIST) break;
  }
  // Saved first, because formatting the text may change errno.
  const int nErr = errno;
  errText.Format("cannot create file %s: ", path.GetRawString());
  errText += GetSysErr(static_cast<unsigned>(nErr), err);
  return false;
}

bool cacheCheckRemotePath(const CStr& path, TavTermErr& err, CStr& errText) {
  // The lengths differ when the string holds a zero byte, behind which C functions would not see
  // the rest of the path.
  bool bOk = static_cast<int>(strlen(path.GetRawString())) == path.GetLength();
  int nStart = (path.GetLength() > 0 && path[0] == '/') ? 1 : 0;
  while (bOk && nStart <= path.GetLength() && !path.IsEmpty()) {
    int nEnd = path.Find('/', nStart);
    if (nEnd < 0) nEnd = path.GetLength();
    const CStr sPart = path.Mid(nStart, nEnd - nStart);
    // One leading slash is skipped, but further empty components are refused, so "/", "a//b" and
    // "a/" fail, while an empty path passes because the loop does not run.
    if (sPart.IsEmpty() || sPart == "." || sPart == "..") bOk = false;
    nStart = nEnd + 1;
    if (nEnd == path.GetLength()) break;
  }
  if (bOk) return true;
  err = TavTErr_Failure;
  errText.Format("bad remote path for the cache: %s", path.GetRawString());
  return false;
}

bool cacheIsAcceptableName(const CStr& name) {
  return !name.IsEmpty() && name.Find('/') < 0 &&
         static_cast<int>(strlen(name.GetRawString())) == name.GetLength();
}

namespace {
// Composing comes first, so that an accented letter stored as one character or as a letter plus a
// combining mark yields the same units; lower-casing then goes unit by unit.
TAV::CStringT<char16_t> FoldUnits(const CStr& name) {
  TAV::CStringT<char16_t> s = ComposeUnicode(GfUtf8ToUnicode(name));
  TAV::CStringT<char16_t> out;
  for (int i = 0; i < s.GetLength(); i++) out += WCharToLower(s[i]);
  return out;
}
}  // namespace

// Just the low byte of each unit enters, so names in other scripts can share a hash and a match
// has to be confirmed by comparing the names. "ab" and "AB" both give 65 * 33 + 66 = 2211; larger
// values wrap at 32 bits.
uint32_t cacheNameHashI(const CStr& name) {
  const TAV::CStringT<char16_t> s = ComposeUnicode(GfUtf8ToUnicode(name));
  uint32_t h = 0;
  for (int i = 0; i < s.GetLength(); i++) {
    const signed char lo = static_cast<signed char>(s[i] & 0xFF);
    const signed char t = static_cast<signed char>(toupper(lo));
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(t));
  }
  return h;
}

bool cacheNameEqualI(const CStr& a, const CStr& b) {
  const TAV::CStringT<char16_t> x = ComposeUnicode(GfUtf8ToUnicode(a));
  const TAV::CStringT<char16_t> y = ComposeUnicode(GfUtf8ToUnicode(b));
  // The lengths are compared after composing, because two spellings of one name may differ in
  // length before it.
  if (x.GetLength() != y.GetLength()) return false;
  return tav_wcsni_eq(x.GetRawString(), y.GetRawString(),
                      static_cast<unsigned long>(x.GetLength()));
}

// Names that differ only in case or composition get one key. With `caseSensitive` the bytes are
// returned unchanged, so differently composed spellings stay apart.
CStr cacheNameKey(const CStr& name, bool caseSensitive) {
  if (caseSensitive) return name;
  return GfUnicodeToUtf8(FoldUnits(name));
}

namespace {
// Compared with the last component of a path, ignoring case.
const char* const kLockedFiles[] = {"hiberfil.sys",
                                    "pagefile.sys",
                                    "swapfile.sys",
                                    "ntuser.dat",
                                    "ntuser.dat.log1",
                                    "ntuser.dat.log2",
                                    "System Volume Information",
                                    "DumpStack.log.tmp",
                                    "DumpStack.log"};
// Searched for at any position in the path and with case respected, so "/mnt/mac/private/var"
// matches through "/private".
const char* const kLockedPaths[] = {"/System Volume Information/",
                                    "/.fseventsd",
                                    "/.Trashes",
                                    "/.Spotlight-V100",
                                    "/.file",
                                    "/System/Volumes/Data/.DocumentRevisions-V100",
                                    "/private"};
}  // namespace

bool isKnownLockedFile(const CStr& path) {
  const int n = path.ReverseFind('/');
  if (path.IsEmpty() || n < 0) return false;
  const CStr sItem = path.Mid(n + 1);
  if (sItem.IsEmpty()) return false;
  for (const char* psz : kLockedFiles) {
    if (tav_stricmp(sItem.GetRawString(), psz) == 0) return true;
  }
  return false;
}

bool isKnownLockedPath(const CStr& path) {
  if (path.IsEmpty()) return false;
  for (const char* psz : kLockedPaths) {
    if (strstr(path.GetRawString(), psz) != nullptr) return true;
  }
  return false;
}

// Waits in steps of one second so that a stop request is noticed soon; a limit of 0 or less means
// no limit. `waitText` is logged once, after about `seconds` seconds.
bool waitEventWithProgress(CZemoSharedPtr<TavEvent> event, const CStr& waitText, int seconds,
                           ICopyCallbacks* callbacks, int limitSeconds, TavTermErr& err,
                           CStr& errText) {
  int nLogAt = seconds;
  for (int nAttempt = 0;; nAttempt++) {
    TavTermErr eStop;
    CStr sStop;
    if (callbacks != nullptr && callbacks->cbShouldStop(eStop, sStop)) {
      cacheLog(callbacks, kCacheLogWait, "stop during event wait %s", waitText.GetRawString());
      err = TavTErr_UserStop;
      errText.Format("stop during event wait %s", waitText.GetRawString());
      return false;
    }
    // Tested before the wait, so a limit of 5 allows five waits (attempts 0 to 4) and then reports
    // the time-out.
    if (limitSeconds > 0 && nAttempt >= limitSeconds) {
      err = TavTErr_Timeout;
      errText.Format("%s: no answer within %d seconds", waitText.GetRawString(), limitSeconds);
      return false;
    }
    if (nAttempt == nLogAt) {
      cacheLog(callbacks, kCacheLogWait, "%s", waitText.GetRawString());
      nLogAt = 0x7FFFFFFF;
    }
    TavTermErr eWait;
    CStr sWait;
    if (event->WaitForEvent(1000, eWait, sWait)) return true;
    if (eWait != TavTErr_Timeout) {
      TAV_SOFTASSERT(false && "rc");
      return true;
    }
  }
}

// Each unit includes its upper bound and fractions are cut off: 1024 prints "1024", 1536 prints "1
// KB" and 1048576 prints "1024 KB".
CStr printSize(uint64_t bytes) {
  CStr s;
  if (bytes <= 1024) return s.Format("%llu", static_cast<unsigned long long>(bytes));
  if (bytes <= 1048576ULL) return s.Format("%llu KB", static_cast<unsigned long long>(bytes >> 10));
  if (bytes <= 1073741824ULL) {
    return s.Format("%llu MB", static_cast<unsigned long long>(bytes >> 20));
  }
  return s.Format("%llu GB", static_cast<unsigned long long>(bytes >> 30));
}

// The byte is split into two halves that are looked up separately: 0xB5 gives setBits[11] +
// setBits[5] = 3 + 2 = 5.
uint8_t numberOfSetBits(uint8_t value) {
  static const uint8_t setBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  return static_cast<uint8_t>(setBits[value >> 4] + setBits[value & 15]);
}

// The caller starts and ends `args`; the formatting uses the list up, so it must not be read again
// afterwards.
void localFileSystemErrorArgs(ICopyCallbacks* callbacks, const char* format, va_list args) {
  if (callbacks == nullptr) return;
  CStr s;
  s.FormatV(format, args);
  callbacks->cbLog(kCacheLogError, s, nullptr);
}

void localFileSystemError(ICopyCallbacks* callbacks, const char* format, ...) {
  va_list args;
  va_start(args, format);
  localFileSystemErrorArgs(callbacks, format, args);
  va_end(args);
}

void cacheLog(ICopyCallbacks* callbacks, int level, const char* format, ...) {
  if (callbacks == nullptr) return;
  va_list args;
  va_start(args, format);
  CStr s;
  s.FormatV(format, args);
  va_end(args);
  callbacks->cbLog(level, s, nullptr);
}

// One lock for all callers in the process, so two threads that need the same parent folders do not
// create them at the same time.
bool ZmCreateFolderPath(const CStr& path, uint32_t mode, TavTermErr& err, CStr& errText) {
  static QzAutoCriticalSection s_cs("ZmCreateFolderPath");
  QzCritSecLock lock(s_cs, "ZmCreateFolderPath");
  return QzCreateFolderPath(path, mode, err, errText);
}

namespace {

std::atomic<bool (*)()> g_dirtyPressureSource{nullptr};

// A "<name> <n>" line's number in `sPath`, or -1.
int64_t ProcNumber(const char* pszPath, const char* pszName) {
  FILE* pFile = fopen(pszPath, "re");
  if (pFile == nullptr) return -1;
  char szLine[256];
  int64_t n = -1;
  const size_t nName = strlen(pszName);
  while (fgets(szLine, sizeof(szLine), pFile) != nullptr) {
    // An empty name accepts the first line, for files that hold nothing but a number. strtoll
    // skips the blanks before the number and stops at a unit such as "kB".
    if (nName == 0 || (strncmp(szLine, pszName, nName) == 0)) {
      n = strtoll(szLine + nName, nullptr, 10);
      break;
    }
  }
  fclose(pFile);
  return n;
}

bool KernelDirtyPressure() {
  int64_t nThreshold = ProcNumber("/proc/sys/vm/dirty_background_bytes", "");
  // Linux reports 0 in the bytes setting while the ratio is in force, so the threshold is then
  // worked out from the ratio and the available memory.
  if (nThreshold <= 0) {
    const int64_t nRatio = ProcNumber("/proc/sys/vm/dirty_background_ratio", "");
    const int64_t nAvailKb = ProcNumber("/proc/meminfo", "MemAvailable:");
    if (nRatio <= 0 || nAvailKb <= 0) return false;
    // With 8000000 kB available and a ratio of 10 this gives 8192000000 / 100 * 10 = 819200000
    // bytes.
    nThreshold = nAvailKb * 1024 / 100 * nRatio;
  }
  const int64_t nDirtyKb = ProcNumber("/proc/meminfo", "Dirty:");
  const int64_t nWritebackKb = ProcNumber("/proc/meminfo", "Writeback:");
  if (nDirtyKb < 0 || nWritebackKb < 0) return false;
  // Pages already on their way to the disk count too, since they still occupy memory until
  // written. Numbers that cannot be read have led to "no pressure" above.
  return (nDirtyKb + nWritebackKb) * 1024 >= nThreshold;
}

}  // namespace

bool cacheDirtyPressure() {
  // Loaded once, so the pointer tested is also the one called even if another thread changes the
  // source in between.
  bool (*source)() = g_dirtyPressureSource.load();
  return source != nullptr ? source() : KernelDirtyPressure();
}

// A null `source` brings back the kernel's own numbers.
void cacheSetDirtyPressureSource(bool (*source)()) { g_dirtyPressureSource.store(source); }
