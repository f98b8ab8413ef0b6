// tav-registry.h: the registry emulation on JSON files.
//
// The system keeps a few machine-wide and per-user settings in a registry
// of the Windows kind: root keys ("HKEY_LOCAL_MACHINE", ...), keys named by
// backslash-separated paths and named values (strings, unsigned 32-bit
// integers, binary). Programs bind the root keys to JSON files at start-up
// (`GfAddRegistryFileForKeyFixed`); `CSafeRegKey` and the one-call accessors
// below then read and write values. Every read reloads the file that owns
// the root, every change reloads, edits and saves it, so several programs
// can share one file.
//
// File shape: the top value is an object; a registry path maps to nested
// objects (root name, then each key component, then the value name), e.g.
// {"HKEY_CURRENT_USER": {"Software": {"Example": {"Name": "text"}}}}.
// Strings are JSON strings, integers are numbers holding the value as a
// signed 32-bit integer (4294967295 is stored as -1), binary values are
// strings of their Base64 text. Files are written pretty-printed (plain
// ASCII, every other character escaped), ended by CR LF. "[", "]" and "/"
// in names are stored as they are; a "." splits a name into nested objects.
//
// Safety of the files:
//  - a save writes a temporary file beside the target, syncs it and renames
//    it over the target, so readers see the old or the new whole file;
//  - binding with the fixed form creates a missing file; a file that exists
//    but cannot be read, is no JSON or whose top value is no object is an
//    error and is left alone (the settings in it are never overwritten);
//  - a change whose reload fails for a file that exists fails and leaves
//    the file alone (a missing file is written anew from the last load);
//  - a value never replaces a key of the same name, and a value standing in
//    a key path is never replaced by a key: such a change fails with
//    "registry key and value clash at '%s'".
//
// Linux places: `TavSharedRegistryFilePath` and `TavUserRegistryFilePath`
// give the files a program binds its roots to.
//
// Locking: one in-process recursive critical section "QzRegistry_lock"
// serialises every operation; around a load, create or save, and across a
// change's reload, edit and save, an inter-process lock is held: `flock` on
// the lock file "tav-lock-QzRegistry" in the registry file's folder (readers
// that cannot open or create it go on without it: renames keep what they
// read whole). The wait has no time limit.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json2.h"

// Access masks of the Windows registry interface; accepted and ignored.
inline constexpr uint32_t kTavRegKeyRead = 0x20019;       // KEY_READ
inline constexpr uint32_t kTavRegKeyReadWrite = 0x2001F;  // KEY_READ | KEY_WRITE

// ---------------------------------------------------------------------------
// Storage

class CSafeRegistryFileStorage {
 public:
  // One read made of several storage operations (a one-call accessor: the
  // key exists, the value exists, its value): held, the storage's lock
  // makes them one read of the process, and each file is looked at for
  // changes once rather than by each operation. Scopes nest.
  class CReadScope {
   public:
    CReadScope();
    ~CReadScope();
    CReadScope(const CReadScope&) = delete;
    CReadScope& operator=(const CReadScope&) = delete;

   private:
    bool m_bLocked;
  };

  class CSafeRegistryFile {
   public:
    CSafeRegistryFile() = default;
    explicit CSafeRegistryFile(const TAV::CStringT<char>& sPath) : m_sPath(sPath) {}
    ~CSafeRegistryFile();
    CSafeRegistryFile(const CSafeRegistryFile&) = delete;
    CSafeRegistryFile& operator=(const CSafeRegistryFile&) = delete;

    // Reads the file; on success (top value an object) the document is
    // replaced. Failure leaves the document and sets the last error. A file
    // whose identity, size and times are those of the last successful load
    // is not read again: every writer replaces the file through a rename
    // (a new inode) or at least changes its times, so the document still
    // holds what the file holds. A watch on the file's folder (inotify)
    // spares even that look while nothing in the folder changed.
    bool Load();
    // Writes an empty object over the path; the document becomes it.
    bool Create();
    // Writes the document atomically (see above).
    bool Save();
    bool Save(TAV::CStringT<char>& sErr);
    bool SetStringValue(const TAV::CStringT<char16_t>& sPath, const TAV::CStringT<char16_t>& sValue,
                        TAV::CStringT<char>& sErr);
    bool SetIntegerValue(const TAV::CStringT<char16_t>& sPath, int32_t nValue,
                         TAV::CStringT<char>& sErr);
    bool GetStringValue(const TAV::CStringT<char16_t>& sPath,
                        TAV::CStringT<char16_t>& sValue) const;
    bool GetIntegerValue(const TAV::CStringT<char16_t>& sPath, int32_t& nValue) const;
    void DeleteValue(const TAV::CStringT<char16_t>& sPath);
    bool HasValue(const TAV::CStringT<char16_t>& sPath) const;
    // UTF-8, backslashes become ".", "[", "/" and "]" escaped.
    static TAV::CStringT<char> NormalizePath(const TAV::CStringT<char16_t>& sPath);
    const TAV::CStringT<char>& FilePath() const { return m_sPath; }
    const TAV::CStringT<char>& LastError() const { return m_sLastError; }
    // Whether the last failed load found a file there (unreadable or bad).
    bool LastLoadFoundFile() const { return m_bLastLoadFoundFile; }
    // Looked at for changes inside the current read scope (`CReadScope`).
    bool m_bCheckedInScope = false;

   private:
    bool CheckClash(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr) const;

    // What identifies the file's content as last loaded.
    struct CStamp {
      bool bValid = false;
      uint64_t nDev = 0, nIno = 0;
      int64_t nSize = 0, nMtimeNs = 0, nCtimeNs = 0;
      bool operator==(const CStamp& o) const {
        return bValid && o.bValid && nDev == o.nDev && nIno == o.nIno && nSize == o.nSize &&
               nMtimeNs == o.nMtimeNs && nCtimeNs == o.nCtimeNs;
      }
    };
    static CStamp StampOf(const TAV::CStringT<char>& sPath);
    // True when the folder watch tells that nothing changed there since the
    // last call; false when something may have (or there is no watch).
    bool QuietSinceLastLook();
    void StartWatch();
    // Forgets that the document is the file's content, and the values found.
    void Invalidate();
    // The value at a registry path (null: none), remembered until the
    // document changes.
    const JSON2Document::CValue* Find(const TAV::CStringT<char16_t>& sPath) const;
    const JSON2Document::CValue* Find(std::u16string_view sPath) const;

    friend class CSafeRegistryFileStorage;

    TAV::CStringT<char> m_sPath;
    JSON2Document m_doc;
    TAV::CStringT<char> m_sLastError;
    bool m_bLastLoadFoundFile = false;
    CStamp m_stamp;      // of the file the document was last loaded from
    int m_fdWatch = -1;  // inotify descriptor watching the file's folder, or -1
    // Values found by path in the current document (null: no value there).
    struct CPathHash {
      using is_transparent = void;
      size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    mutable std::unordered_map<std::u16string, const JSON2Document::CValue*, CPathHash,
                               std::equal_to<>>
        m_found;
  };

  class CRootKeyOwner {
   public:
    CRootKeyOwner() = default;
    CRootKeyOwner(const TAV::CStringT<char16_t>& sRoot, int nFile)
        : m_sRoot(sRoot), m_nFile(nFile) {}
    bool IsForRootKey(const TAV::CStringT<char16_t>& sRoot) const { return m_sRoot == sRoot; }
    // The empty name claims "HKEY_DEFAULT..." and paths not beginning with
    // "HKEY_"; others their name as a prefix; case ignored.
    bool IsForPathInRegistry(const TAV::CStringT<char16_t>& sPath) const;
    bool IsForPathInRegistry(std::u16string_view sPath) const;
    int FileIndex() const { return m_nFile; }

   private:
    TAV::CStringT<char16_t> m_sRoot;
    int m_nFile = -1;
  };

  bool AddFileForKey(const TAV::CStringT<char>& sPath, const TAV::CStringT<char16_t>& sRoot,
                     TAV::CStringT<char>& sErr);
  bool AddFileForKeyFixed(const TAV::CStringT<char>& sPath, const TAV::CStringT<char16_t>& sRoot,
                          TAV::CStringT<char>& sErr);
  bool UseSingleJsonFile(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr,
                         bool bCreateIfMissing);
  void Reset();

  // Full registry paths (root\key\value). A path no root claims fails
  // without an error text.
  bool SetString(const TAV::CStringT<char16_t>& sPath, const TAV::CStringT<char16_t>& sValue,
                 TAV::CStringT<char>& sErr);
  bool SetInt(const TAV::CStringT<char16_t>& sPath, int32_t nValue, TAV::CStringT<char>& sErr);
  bool GetString(const TAV::CStringT<char16_t>& sPath, TAV::CStringT<char16_t>& sValue);
  bool GetInt(const TAV::CStringT<char16_t>& sPath, int32_t& nValue);
  bool DeleteValue(const TAV::CStringT<char16_t>& sPath, TAV::CStringT<char>& sErr);
  bool DeleteKey(const TAV::CStringT<char16_t>& sPath, TAV::CStringT<char>& sErr);
  bool IsObjectExist(const TAV::CStringT<char16_t>& sPath);
  // One read of root\key\name, the parts joined and checked as a key
  // handle joins them (a null or empty key or name adds nothing): the key
  // must exist, the value must be of the asked kind; else false and the
  // output stays. The same answer as opening the key and reading the
  // value, in one hold of the lock and without building strings on the
  // heap (the joined path lives in a buffer of the calling thread).
  bool GetIntAt(const char16_t* pszRoot, const char16_t* pszKey, const char16_t* pszName,
                int32_t& nValue);
  bool GetStringAt(const char16_t* pszRoot, const char16_t* pszKey, const char16_t* pszName,
                   TAV::CStringT<char16_t>& sValue);

  int FileCount() const { return static_cast<int>(m_files.size()); }
  int RootKeyCount() const { return static_cast<int>(m_owners.size()); }

 private:
  CSafeRegistryFile* GetFileByPathInRegistry(const TAV::CStringT<char16_t>& sPath);
  CSafeRegistryFile* GetFileByPathInRegistry(std::u16string_view sPath);
  // The value at the joined path once the key before the name is found;
  // null when the path is invalid or nothing is there.
  const JSON2Document::CValue* FindAt(const char16_t* pszRoot, const char16_t* pszKey,
                                      const char16_t* pszName);
  void AddOwner(const TAV::CStringT<char16_t>& sRoot, int nFile);
  template <typename FChange>
  bool Change(const TAV::CStringT<char16_t>& sPath, TAV::CStringT<char>& sErr, FChange change);

  // In registration order; the files stay where they are while the
  // storage lives.
  std::vector<std::unique_ptr<CSafeRegistryFile>> m_files;
  std::vector<CRootKeyOwner> m_owners;
  size_t m_nLongestRoot = 0;  // of the owners' roots (12 at least, see AddOwner)
};

// The process-wide storage.
extern CSafeRegistryFileStorage g_safeRegData;

bool GfAddRegistryFileForKey(const TAV::CStringT<char>& sPath, const TAV::CStringT<char16_t>& sRoot,
                             TAV::CStringT<char>& sErr);
// As above; a missing file is created as an empty object first.
bool GfAddRegistryFileForKeyFixed(const TAV::CStringT<char>& sPath,
                                  const TAV::CStringT<char16_t>& sRoot, TAV::CStringT<char>& sErr);
// Binds the five roots to one file (all bindings are dropped first).
bool GfSetRegistryFile(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr,
                       bool bCreateIfMissing);
void GfResetRegistryContext();

// "/var/lib/zemo/shared/shared_registry.json".
TAV::CStringT<char> TavSharedRegistryFilePath();
// "$XDG_CONFIG_HOME/Zemo/registry.json" ($HOME/.config when it is unset).
TAV::CStringT<char> TavUserRegistryFilePath();

// ---------------------------------------------------------------------------
// Key handle

class CSafeRegKey {
 public:
  CSafeRegKey() = default;
  virtual ~CSafeRegKey() { Close(); }
  CSafeRegKey(const CSafeRegKey&) = delete;
  CSafeRegKey& operator=(const CSafeRegKey&) = delete;

  // Fails with "CSafeRegKey::Open: Registry key does not exist '%S'" when
  // nothing is stored at root\subkey.
  bool Open(const char16_t* pszRoot, const char16_t* pszSubKey, TAV::CStringT<char>& sErr,
            uint32_t nAccess = kTavRegKeyRead);
  bool Open(const CSafeRegKey& parent, const char16_t* pszSubKey, TAV::CStringT<char>& sErr,
            uint32_t nAccess = kTavRegKeyRead);
  // Remembers root\subkey; the key comes into being with its first value.
  bool Create(const char16_t* pszRoot, const char16_t* pszSubKey, TAV::CStringT<char>& sErr,
              uint32_t nAccess = kTavRegKeyReadWrite);
  bool Create(const CSafeRegKey& parent, const char16_t* pszSubKey, TAV::CStringT<char>& sErr,
              uint32_t nAccess = kTavRegKeyReadWrite);
  void Close() { m_sPath.Empty(); }
  explicit operator bool() const { return !m_sPath.IsEmpty(); }
  const TAV::CStringT<char16_t>& GetKey() const { return m_sPath; }

  // "CSafeRegKey::GetValue: Registry value does not exist '%S'" when
  // nothing is there; false without text for a value of the other kind.
  bool GetValue(uint32_t& nValue, const char16_t* pszName, TAV::CStringT<char>& sErr);
  bool GetValue(TAV::CStringT<char16_t>& sValue, const char16_t* pszName,
                TAV::CStringT<char>& sErr);
  bool GetValueSilent(uint32_t& nValue, const char16_t* pszName);
  bool GetValueSilent(TAV::CStringT<char16_t>& sValue, const char16_t* pszName);
  bool SetValue(uint32_t nValue, const char16_t* pszName, TAV::CStringT<char>& sErr);
  bool SetValue(const TAV::CStringT<char16_t>& sValue, const char16_t* pszName,
                TAV::CStringT<char>& sErr);
  bool SetValueSilent(uint32_t nValue, const char16_t* pszName);
  bool SetValueSilent(const TAV::CStringT<char16_t>& sValue, const char16_t* pszName);
  // Binary values as Base64 strings (through the installed codec; without
  // one: "no Base64 codec installed").
  bool GetValueBin(TAV::CTavArray<unsigned char>& bytes, const char16_t* pszName,
                   TAV::CStringT<char>& sErr);
  bool SetValueBin(const void* pData, int nCount, const char16_t* pszName,
                   TAV::CStringT<char>& sErr, uint32_t nAccess = kTavRegKeyReadWrite);
  // Removes what is stored at key\name. An empty name (the key's unnamed
  // value, which has no place in the files) fails with "Registry value name
  // is empty" and leaves the key whole.
  bool DeleteValue(const char16_t* pszName, TAV::CStringT<char>& sErr);
  // Removes key\subkey with its values and subkeys (the key itself when the
  // subkey is empty).
  bool _DeleteKey(const char16_t* pszSubKey, TAV::CStringT<char>& sErr);

  // Joins with one backslash; "CSafeRegKey: Registry key is invalid '%s'".
  static bool _CombinePath(const TAV::CStringT<char16_t>& sBase, const char16_t* pszName,
                           TAV::CStringT<char16_t>& sResult, TAV::CStringT<char>& sErr);
  // Not empty, no backslash first, last or doubled.
  static bool _CheckName(const TAV::CStringT<char16_t>& sPath);
  static bool _CheckName(std::u16string_view sPath);
  static bool _DoesKeyExist(const TAV::CStringT<char16_t>& sPath);

 private:
  bool OpenPath(const TAV::CStringT<char16_t>& sBase, const char16_t* pszSubKey, bool bMustExist,
                TAV::CStringT<char>& sErr);
  bool ValuePath(const char16_t* pszName, TAV::CStringT<char16_t>& sPath, TAV::CStringT<char>& sErr,
                 bool bMustExist);

  TAV::CStringT<char16_t> m_sPath;  // root\key; empty when closed
};

// ---------------------------------------------------------------------------
// One-call accessors: open or create, one operation, close. Readers open
// with read access, writers create with read-write access; `nAccess` adds
// the caller's bits (ignored by the emulation).

// Missing key or value, or another kind: `nValue` stays (the default).
void GfGetKeyValueSilent(uint32_t& nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess);
uint32_t TavGetIntValueSilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                              const char16_t* pszValueName, uint32_t nDefault,
                              uint32_t nAccess = 0);
// The string stays on failure.
void GfGetKeyValueSilent(TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                         const char16_t* pszKeyPath, const char16_t* pszValueName,
                         uint32_t nAccess);
// UTF-8 forms: the string is empty on failure.
void GfGetKeyValueSilentA(TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess);
void TavGetKeyValueSilent(TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess = 0);
bool GfGetKeyValue(uint32_t& nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                   const char16_t* pszValueName, TAV::CStringT<char>& sErr, uint32_t nAccess);
bool GfGetKeyValue(TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                   const char16_t* pszKeyPath, const char16_t* pszValueName,
                   TAV::CStringT<char>& sErr, uint32_t nAccess);
void GfSetKeyValueSilent(uint32_t nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess);
void GfSetKeyValueSilent(const TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                         const char16_t* pszKeyPath, const char16_t* pszValueName,
                         uint32_t nAccess);
void GfSetKeyValueSilentA(const TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess);
void TavSetKeyValueSilent(const TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                          const char16_t* pszKeyPath, const char16_t* pszValueName,
                          uint32_t nAccess = 0);
bool GfSetKeyValue(uint32_t nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                   const char16_t* pszValueName, TAV::CStringT<char>& sErr, uint32_t nAccess);
bool GfSetKeyValue(const TAV::CStringT<char16_t>& sValue, const char16_t* pszRoot,
                   const char16_t* pszKeyPath, const char16_t* pszValueName,
                   TAV::CStringT<char>& sErr, uint32_t nAccess);
bool GfSetKeyValueA(const TAV::CStringT<char>& sValue, const char16_t* pszRoot,
                    const char16_t* pszKeyPath, const char16_t* pszValueName,
                    TAV::CStringT<char>& sErr, uint32_t nAccess);
// Remove root\key\subkey (subkeys and values included).
void GfDeleteKeySilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                       const char16_t* pszSubKey, uint32_t nAccess);
bool GfDeleteRegKey(const char16_t* pszRoot, const char16_t* pszKeyPath, const char16_t* pszSubKey,
                    TAV::CStringT<char>& sErr, uint32_t nAccess);
void QzDeleteKeySilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                       const char16_t* pszSubKey, bool bUnused, long& nResult,
                       uint32_t nAccess = 0);
// Remove one value of an existing key.
void GfDeleteValueSilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess);
void QzDeleteRegValueSilent(const char16_t* pszRoot, const char16_t* pszKeyPath,
                            const char16_t* pszValueName, bool bUnused, long& nResult,
                            uint32_t nAccess = 0);
// Not supported by the emulation: "Not implemented" and false.
bool GfDeleteRegValue(const char16_t* pszRoot, const char16_t* pszKeyPath,
                      const char16_t* pszValueName, TAV::CStringT<char>& sErr, uint32_t nAccess);
// Not supported: always false.
bool GfDoesRegValueExist(const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess);
bool GfDoesRegKeyExist(const char16_t* pszRoot, const char16_t* pszKeyPath, uint32_t nAccess);
// The files carry no per-key rights: does nothing, true.
bool TavMakeWritableToAll(const char16_t* pszRoot, const char16_t* pszKeyPath,
                          TAV::CStringT<char>& sErr);

// The key "Software\Tavro Systems\Glimfora" under "HKEY_CURRENT_USER",
// created or opened; on failure the text is prefixed with "Glimfora cannot
// create registry keys that are necessary for its work:\n".
bool GfGetGlimforaKey(CSafeRegKey& key, TAV::CStringT<char>& sErr);
bool GfOpenGlimforaKey(CSafeRegKey& key, TAV::CStringT<char>& sErr);
