// zm-keychain.cpp: stored passwords in an owner-only file (zm-keychain.h).
#include "platform/zm-keychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/zm-computer-ids.h"
#include "platform/zm-host-folders.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"

#ifndef ZEMO_SERIAL_FALLBACK
#define ZEMO_SERIAL_FALLBACK "quietharborlamps"
#endif

using CStr = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

namespace {

std::mutex g_pathLock;
CStr g_sPath;

struct Item {
  using tav_relocatable = std::true_type;
  CStr sLabel, sKind, sAccount, sProtected;
};

// The file's lock: taken for each whole operation, so that a read and the
// write that follows it see no other program's change in between.
class CFileLock {
 public:
  explicit CFileLock(const CStr& sFile) {
    const CStr sLock = sFile + ".lock";
    m_fd = open(sLock.GetRawString(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~CFileLock() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Reads every item; a missing file is an empty list. False (with a text)
// for a file that is not the user's own private regular file or that does
// not parse.
// The whole file; a missing file is empty (`bExists` false). False (with
// a text) for a file that is not the user's own private regular file.
bool ReadPrivateFile(const CStr& sFile, CStr& sData, bool& bExists, CStr& sErr) {
  sData.Empty();
  bExists = false;
  const int fd = open(sFile.GetRawString(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    sErr.Format("cannot open %s: %s", sFile.GetRawString(), strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    close(fd);
    sErr.Format("%s is not a private file of this user", sFile.GetRawString());
    return false;
  }
  std::string data;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, size_t(n));
  close(fd);
  sData = CStr(data.data(), static_cast<int>(data.size()));
  bExists = true;
  return true;
}

bool ReadItems(const CStr& sFile, std::vector<Item>& items, CStr& sErr) {
  items.clear();
  CStr sData;
  bool bExists = false;
  if (!ReadPrivateFile(sFile, sData, bExists, sErr)) return false;
  if (!bExists) return true;
  TavStrStream stream(sData);
  TavTermErr err;
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    Item item;
    const bool bRead = GetTicRecord(stream, err, sErr, [&](char chTag) {
      CStr* pField = chTag == 'l'   ? &item.sLabel
                     : chTag == 'k' ? &item.sKind
                     : chTag == 'a' ? &item.sAccount
                     : chTag == 'p' ? &item.sProtected
                                    : nullptr;
      if (pField == nullptr) return ETicField::kUnknown;
      return GetTicCStringA(stream, chTag, *pField, err, sErr) ? ETicField::kRead
                                                                : ETicField::kFailed;
    });
    if (!bRead) return false;
    items.push_back(item);
  }
  return true;
}

// Writes every item to a new private file beside `sFile`, then renames it
// over `sFile`.
bool WriteItems(const CStr& sFile, const std::vector<Item>& items, CStr& sErr) {
  CStr sData;
  {
    TavStrStream stream(sData);
    TavTermErr err;
    if (!stream.Open(false, err, sErr)) return false;
    for (const Item& item : items) {
      if (!stream.PutChar('[', err, sErr)) return false;
      const std::pair<char, const CStr*> fields[] = {
          {'l', &item.sLabel}, {'k', &item.sKind}, {'a', &item.sAccount}, {'p', &item.sProtected}};
      for (const auto& f : fields) {
        if (!stream.PutChar(static_cast<unsigned char>(f.first), err, sErr) ||
            !PutTicCStringA(stream, *f.second, err, sErr))
          return false;
      }
      if (!stream.PutChar(']', err, sErr)) return false;
    }
  }
  const CStr sTemp = sFile + ".new";
  unlink(sTemp.GetRawString());
  const int fd =
      open(sTemp.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    sErr.Format("cannot create %s: %s", sTemp.GetRawString(), strerror(errno));
    return false;
  }
  const char* p = sData.GetRawString();
  size_t nLeft = size_t(sData.GetLength());
  bool bOk = true;
  while (nLeft > 0 && bOk) {
    const ssize_t n = write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    bOk = n > 0;
    if (bOk) {
      p += n;
      nLeft -= size_t(n);
    }
  }
  if (bOk) bOk = fsync(fd) == 0;
  const int nWriteErr = errno;
  if (close(fd) != 0) bOk = false;
  if (!bOk || rename(sTemp.GetRawString(), sFile.GetRawString()) != 0) {
    sErr.Format("cannot write %s: %s", sFile.GetRawString(), strerror(bOk ? errno : nWriteErr));
    unlink(sTemp.GetRawString());
    return false;
  }
  return true;
}

bool Matches(const Item& item, const CStr& sLabel, const CStr& sKind, const CStr& sAccount) {
  return item.sLabel == sLabel && item.sKind == sKind && item.sAccount == sAccount;
}

// Runs `change` on the items under the file lock and writes them back when
// it asks to. `pszWhat` names the failure in the log.
template <typename Change>
bool Update(const char* pszWhat, Change change) {
  const CStr sFile = TavKeychain::FilePath();
  CStr sErr;
  bool bOk = false;
  if (sFile.IsEmpty()) {
    sErr = "no data folder";
  } else {
    CFileLock lock(sFile);
    std::vector<Item> items;
    bool bWrite = false;
    if (!lock.Held()) {
      sErr.Format("cannot lock %s.lock", sFile.GetRawString());
    } else if (ReadItems(sFile, items, sErr)) {
      bOk = change(items, bWrite, sErr);
      if (bOk && bWrite) bOk = WriteItems(sFile, items, sErr);
    }
  }
  if (!bOk && !sErr.IsEmpty()) g_lf.WriteDateLogFmtA("%s: %s\n", pszWhat, sErr.GetRawString());
  return bOk;
}

}  // namespace

void TavKeychain::SetFilePath(const CStr& sPath) {
  std::lock_guard<std::mutex> lock(g_pathLock);
  g_sPath = sPath;
}

CStr TavKeychain::FilePath() {
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    if (!g_sPath.IsEmpty()) return g_sPath;
  }
  const CStr sFolder = ZmSystemDataFolder();
  if (sFolder.IsEmpty()) return CStr();
  mkdir(sFolder.GetRawString(), 0700);
  return sFolder + "/keychain.tic";
}

bool TavKeychain::addKeychainItem(const WStr& sLabel, const WStr& sKind, const WStr& sUser,
                                  const WStr& sPassword, const std::vector<WStr>*) {
  if (sPassword.IsEmpty()) return false;
  return Update("Error creating new item", [&](std::vector<Item>& items, bool& bWrite, CStr& sErr) {
    Item item{GfUnicodeToUtf8(sLabel), GfUnicodeToUtf8(sKind), GfUnicodeToUtf8(sUser), CStr()};
    TavTermErr err;
    if (!TavCryptProtectStr(sPassword, false, item.sProtected, err, sErr)) return false;
    items.push_back(item);
    bWrite = true;
    return true;
  });
}

bool TavKeychain::checkForExistanceOfKeychainItem(const WStr& sLabel, const WStr& sKind,
                                                  const WStr& sUser) {
  bool bFound = false;
  Update("status from the keychain search", [&](std::vector<Item>& items, bool&, CStr&) {
    for (const Item& item : items) {
      if (Matches(item, GfUnicodeToUtf8(sLabel), GfUnicodeToUtf8(sKind), GfUnicodeToUtf8(sUser)))
        bFound = true;
    }
    return true;
  });
  return bFound;
}

std::optional<WStr> TavKeychain::getPasswordFromKeychainItem(const WStr& sLabel,
                                                             const WStr& sKind,
                                                             const WStr& sUser) {
  std::optional<WStr> result;
  Update("Error reading item", [&](std::vector<Item>& items, bool&, CStr& sErr) {
    for (const Item& item : items) {
      if (!Matches(item, GfUnicodeToUtf8(sLabel), GfUnicodeToUtf8(sKind), GfUnicodeToUtf8(sUser)))
        continue;
      WStr sClear;
      TavTermErr err;
      if (!TavCryptUnProtectStr(item.sProtected, sClear, err, sErr)) return false;
      result = sClear;
      break;
    }
    return true;
  });
  return result;
}

bool TavKeychain::modifyKeychainItem(const WStr& sLabel, const WStr& sKind, const WStr& sUser,
                                     const WStr& sNewPassword) {
  return Update("Error modifying item", [&](std::vector<Item>& items, bool& bWrite, CStr& sErr) {
    for (Item& item : items) {
      if (!Matches(item, GfUnicodeToUtf8(sLabel), GfUnicodeToUtf8(sKind), GfUnicodeToUtf8(sUser)))
        continue;
      TavTermErr err;
      if (!TavCryptProtectStr(sNewPassword, false, item.sProtected, err, sErr)) return false;
      bWrite = true;
      return true;
    }
    return false;
  });
}

bool TavKeychain::deleteKeychainItem(const WStr& sLabel, const WStr& sKind, const WStr& sUser) {
  return Update("Error deleting item", [&](std::vector<Item>& items, bool& bWrite, CStr&) {
    for (size_t i = items.size(); i-- > 0;) {
      if (Matches(items[i], GfUnicodeToUtf8(sLabel), GfUnicodeToUtf8(sKind),
                  GfUnicodeToUtf8(sUser))) {
        items.erase(items.begin() + static_cast<long>(i));
        bWrite = true;
        break;
      }
    }
    return true;
  });
}

bool TavKeychain::getMobileMeAccountFromKeychain(WStr&, WStr&) { return false; }

WStr macSerialNumber() {
  const CStr s = ZmReadFirstLine("/sys/class/dmi/id/product_serial");
  return GfUtf8ToUnicode(s.IsEmpty() ? ZEMO_SERIAL_FALLBACK : s.GetRawString());
}

// --- Internet passwords

namespace {

struct InetRecord {
  using tav_relocatable = std::true_type;
  CStr aText[13];  // by field, see kInetTags; the last is the protected password
};

// Tags of the record fields in the order of `TavInternetPasswordQuery`.
constexpr char kInetTags[13] = {'c', 't', 'd', 'i', 'l', 's', 'm', 'a', 'h', 'o', 'r', 'u', 'p'};

bool ReadInetRecords(const CStr& sFile, std::vector<InetRecord>& records, CStr& sErr) {
  records.clear();
  CStr sData;
  bool bExists = false;
  if (!ReadPrivateFile(sFile, sData, bExists, sErr)) return false;
  if (!bExists) return true;
  TavStrStream stream(sData);
  TavTermErr err;
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    InetRecord rec;
    const bool bRead = GetTicRecord(stream, err, sErr, [&](char chTag) {
      const char* p = static_cast<const char*>(memchr(kInetTags, chTag, sizeof kInetTags));
      if (p == nullptr) return ETicField::kUnknown;
      return GetTicCStringA(stream, chTag, rec.aText[p - kInetTags], err, sErr)
                 ? ETicField::kRead
                 : ETicField::kFailed;
    });
    if (!bRead) return false;
    records.push_back(rec);
  }
  return true;
}

CStr Num(uint32_t n) { return CStr().Format("%u", n); }

}  // namespace

CStr TavInternetPasswordsFile() {
  const CStr sKeychain = TavKeychain::FilePath();
  const int nSlash = sKeychain.ReverseFind('/');
  return nSlash < 0 ? CStr() : sKeychain.Left(nSlash + 1) + "internet-passwords.tic";
}

std::optional<TavInternetPasswordItem> find_first_internet_password(
    const std::vector<CStr>* pKeychains, const TavInternetPasswordQuery& q) {
  // The attributes given, as texts by field; null: not part of the search.
  const CStr aNums[5] = {q.nCreator ? Num(q.nCreator) : CStr(), q.nType ? Num(q.nType) : CStr(),
                         q.nPort ? Num(q.nPort) : CStr(), q.nProtocol ? Num(q.nProtocol) : CStr(),
                         q.nAuthType ? Num(q.nAuthType) : CStr()};
  const CStr* aWant[12] = {q.nCreator ? &aNums[0] : nullptr,
                           q.nType ? &aNums[1] : nullptr,
                           q.psDescription,
                           q.psComment,
                           q.psLabel,
                           q.psServer,
                           q.psSecurityDomain,
                           q.psAccount,
                           q.psPath,
                           q.nPort ? &aNums[2] : nullptr,
                           q.nProtocol ? &aNums[3] : nullptr,
                           q.nAuthType ? &aNums[4] : nullptr};
  // Fully specified: the item's own attributes name it; creator, type,
  // description, comment and label are left out.
  if (q.psServer && q.psSecurityDomain && q.psAccount && q.psPath && q.nPort && q.nProtocol &&
      q.nAuthType) {
    for (int i = 0; i < 5; i++) aWant[i] = nullptr;
  }
  std::vector<CStr> files;
  if (pKeychains != nullptr) {
    files = *pKeychains;
  } else {
    files.push_back(TavInternetPasswordsFile());
  }
  for (const CStr& sFile : files) {
    if (sFile.IsEmpty()) continue;
    CFileLock lock(sFile);
    std::vector<InetRecord> records;
    CStr sErr;
    if (!lock.Held() || !ReadInetRecords(sFile, records, sErr)) continue;
    for (const InetRecord& rec : records) {
      bool bMatch = true;
      for (int i = 0; i < 12 && bMatch; i++)
        bMatch = aWant[i] == nullptr || rec.aText[i] == *aWant[i];
      if (!bMatch) continue;
      TavInternetPasswordItem item;
      item.sDescription = rec.aText[2];
      item.sComment = rec.aText[3];
      item.sLabel = rec.aText[4];
      item.sServer = rec.aText[5];
      item.sSecurityDomain = rec.aText[6];
      item.sAccount = rec.aText[7];
      item.sPath = rec.aText[8];
      item.nCreator = static_cast<uint32_t>(strtoul(rec.aText[0].GetRawString(), nullptr, 10));
      item.nType = static_cast<uint32_t>(strtoul(rec.aText[1].GetRawString(), nullptr, 10));
      item.nPort = static_cast<uint16_t>(strtoul(rec.aText[9].GetRawString(), nullptr, 10));
      item.nProtocol = static_cast<uint32_t>(strtoul(rec.aText[10].GetRawString(), nullptr, 10));
      item.nAuthType = static_cast<uint32_t>(strtoul(rec.aText[11].GetRawString(), nullptr, 10));
      TavTermErr err;
      if (!rec.aText[12].IsEmpty() &&
          !TavCryptUnProtectStr(rec.aText[12], item.sPassword, err, sErr))
        continue;
      return item;
    }
  }
  return std::nullopt;
}
