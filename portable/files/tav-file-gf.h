// tav-file-gf.h: the small file-object layer: `CTavStream` (an abstract
// byte stream), `CTavFile` (a buffered standard-I/O file opened through a
// POSIX descriptor), `CTavMemoryStream` (a stream over a byte array, with a
// mode that checks written bytes against expected ones) and `CTavFileFind`
// (a folder search, first then next).
//
// This family is separate from the `TavStream` family of portable/streams;
// nothing converts between them. The text readers and writers of
// tav-text-file.h work over any `CTavStream`.
//
// Errors: a bool result and a message text. `CTavFile` also keeps the errno
// of its last failure (`GetRawErrorCode`); every operation but the getters
// clears it first. Messages name the file by its path in UTF-8:
//   "Can not open file '%s'\nReason: %s", "Can not read file ...",
//   "Can not write file ...", "File is not open", "Premature end of file",
//   "Opening file on description that is already open".
// Programming errors (an operation on a closed file, a bad origin, reading
// a memory stream in write mode) are fatal assertions.
//
// End of file: a short read sets the end-of-file flag; the read succeeds
// with its count, and every later `Read` or `Seek` fails with "Premature
// end of file" until the file is opened again (seeking never clears it).
//
// Thread-safety: none; each object is used by one thread at a time.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// Seek origins, those of the C library.
enum { TavSeekBegin = 0, TavSeekCurrent = 1, TavSeekEnd = 2 };

class CTavStream {
 public:
  virtual ~CTavStream() = default;
  // Reads up to `nLength` bytes into `pBuf`; `nRead` is what came.
  virtual bool Read(void* pBuf, size_t nLength, size_t& nRead, TAV::CStringT<char>& sMsg) = 0;
  virtual bool Write(const void* pBuf, size_t nLength, TAV::CStringT<char>& sMsg) = 0;
  virtual bool Seek(long nOffset, int nOrigin, TAV::CStringT<char>& sMsg) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetPosition() = 0;
  virtual bool EndOfFile() const = 0;
  virtual bool Close(TAV::CStringT<char>& sMsg) = 0;
  virtual TAV::CStringT<char16_t> GetFilePath() const = 0;
};

class CTavFile : public CTavStream {
 public:
  using CWStr = TAV::CStringT<char16_t>;
  using CStr = TAV::CStringT<char>;

  CTavFile() = default;
  CTavFile(const CTavFile&) = delete;
  CTavFile& operator=(const CTavFile&) = delete;
  // Closes the file.
  ~CTavFile() override;

  // The open operations (permission bits 0666 for new files, umask
  // applies). A file already open fails (programming error).
  bool OpenForRead(const CWStr& sPath, CStr& sMsg);                   // must exist
  bool OpenForWrite(const CWStr& sPath, CStr& sMsg);                  // must exist; appends
  bool CreateOrRewrite(const CWStr& sPath, CStr& sMsg);               // truncates
  bool CreateOrOpenForAppend(const CWStr& sPath, CStr& sMsg);         // appends
  bool CreateOrOpenForReadWrite(const CWStr& sPath, CStr& sMsg);      // keeps the contents
  bool CreateTempFile(const CWStr& sPath, bool bUnused, CStr& sMsg);  // read and write, truncates

  bool Read(void* pBuf, size_t nLength, size_t& nRead, CStr& sMsg) override;
  // The end-of-file flag does not stop writing.
  bool Write(const void* pBuf, size_t nLength, CStr& sMsg) override;
  bool Seek(long nOffset, int nOrigin, CStr& sMsg) override;
  virtual bool Seek64(int64_t nOffset, int nOrigin, CStr& sMsg);
  // -1 when closed or when fstat/ftello fails.
  int64_t GetLength() override;
  int64_t GetPosition() override;
  bool EndOfFile() const override { return m_bEof; }
  // A closed file succeeds; a failing fclose gives the bare system text.
  bool Close(CStr& sMsg) override;
  void Close();
  CWStr GetFilePath() const override { return m_sPath; }
  bool IsOpen() const { return m_stream != nullptr; }

  // The system text of the stored errno, " (error %d)" after it.
  CStr GetErrorMessage() const;
  int GetRawErrorCode() const { return m_nErr; }
  int GetStdErrorCode() const { return m_nErr; }

 private:
  bool OpenUnixFile(const CWStr& sPath, int nFlags, int nPerm, const char* pszMode, CStr& sMsg);
  bool VerifyFileIsOpen(CStr& sMsg);
  bool VerifyNotEndOfFile(CStr& sMsg);
  bool VerifyIsNotAlreadyOpen(CStr& sMsg);
  bool SyncReadWrite(bool bWrite, CStr& sMsg);
  CStr FormatFileOpenError() const;
  CStr FormatReadError() const;
  CStr FormatWriteError() const;

  CWStr m_sPath;                 // as passed to the open call
  FILE* m_stream = nullptr;      // null while closed
  bool m_bLastWasWrite = false;  // the direction of the last access
  bool m_bEof = false;           // set by a short read, cleared by opening
  int m_nErr = 0;                // errno of the last failure
};

class CTavMemoryStream : public CTavStream {
 public:
  using CBytes = TAV::CTavArray<unsigned char>;
  using CStr = TAV::CStringT<char>;

  // Read mode without bytes; the target is the stream's own array.
  CTavMemoryStream();
  // The target is `arr`: in read mode its present bytes are read (the
  // caller keeps them alive); in write mode nothing is readable until
  // `OpenVerify`.
  CTavMemoryStream(CBytes& arr, bool bWrite, bool bVerify);
  // Read mode over the array's bytes.
  explicit CTavMemoryStream(const CBytes& arr);
  // Read mode over `nLength` bytes at `p`, not copied.
  CTavMemoryStream(const void* p, size_t nLength);
  CTavMemoryStream(const CTavMemoryStream&) = delete;
  CTavMemoryStream& operator=(const CTavMemoryStream&) = delete;
  ~CTavMemoryStream() override = default;

  // Read mode over the bytes (the target array's when `p` is null).
  void OpenMemToRead(const void* p, size_t nLength);
  // Empties the target array with that grow step; write mode on.
  void OpenMemToWrite(int nGrowBy);
  // Verify mode: writes compare against the bytes (the target's when null).
  void OpenVerify(const void* p, size_t nLength);
  const unsigned char* GetData() const;
  const unsigned char* GetReadPointer() const { return m_pRead; }

  // A null buffer skips the bytes.
  bool Read(void* pBuf, size_t nLength, size_t& nRead, CStr& sMsg) override;
  // Appends, or in verify mode compares (a mismatch: soft assertion, false,
  // no message).
  bool Write(const void* pBuf, size_t nLength, CStr& sMsg) override;
  // Origin 2 counts back from the end. Out of range: clamped, false.
  bool Seek(long nOffset, int nOrigin, CStr& sMsg) override;
  int64_t GetLength() override;
  int64_t GetPosition() override;
  bool EndOfFile() const override;
  bool Close(CStr&) override { return true; }
  TAV::CStringT<char16_t> GetFilePath() const override { return u"<memory>"; }

 private:
  // The bytes to read or compare: `p` and `nLength`, or the target array's
  // when `p` is null; the read position at their start.
  void SetBytes(const void* p, size_t nLength);

  bool m_bWrite = false;                    // write mode
  bool m_bVerify = false;                   // in write mode, compare instead of append
  const unsigned char* m_pStart = nullptr;  // the bytes being read or compared
  const unsigned char* m_pRead = nullptr;
  const unsigned char* m_pEnd = nullptr;
  bool m_bEof = false;
  CBytes* m_pTarget;  // the caller's array or `m_own`
  CBytes m_own;
};

class CTavFileFind {
 public:
  using CStr = TAV::CStringT<char>;

  CTavFileFind() = default;
  CTavFileFind(const CTavFileFind&) = delete;
  CTavFileFind& operator=(const CTavFileFind&) = delete;
  ~CTavFileFind() { Close(); }

  // Opens the folder and reads its first entry ahead. False when it cannot
  // be opened, or when it has no entry (the search stays open). Usage:
  //   bool bMore = find.AllInFolder(sFolder);
  //   while (bMore) { bMore = find.FindNextFile(); ... find.GetFileName() ... }
  // Entries come in the folder's own order, "." and ".." included.
  bool AllInFolder(const CStr& sFolder);
  // "*" and "*.*" as `AllInFolder`; any other mask is a programming error
  // (soft assertion) and fails without opening the folder.
  bool FindByMask(const CStr& sFolder, const CStr& sMask);
  // Makes the read-ahead entry current; false when it was the last.
  bool FindNextFile();
  CStr GetFileName() const;
  CStr GetFilePath() const;
  CStr GetRoot() const;
  // stat (following links) of the current entry, cached.
  bool UpdateEntryStat();
  int64_t GetLength();
  bool GetLastWriteTime(CTime& t);
  bool GetLastAccessTime(CTime& t);  // the modification time
  bool GetCreationTime(CTime& t);    // the status-change time
  bool IsDirectory();                // links to folders included
  bool IsDots();
  bool IsLink() const;
  bool IsHidden() const;
  void Close();

 private:
  void ReadAhead();

  CStr m_sRoot;       // without a trailing separator
  CStr m_sRootSlash;  // with one
  DIR* m_hDir = nullptr;
  CStr m_sName, m_sPath;          // the current entry
  CStr m_sNextName, m_sNextPath;  // the entry read ahead
  bool m_bHaveNext = false;
  bool m_bStatCached = false;
  struct stat m_st = {};
};
