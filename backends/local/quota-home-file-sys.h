// quota-home-file-sys.h: `QuotaHomeFileSys`, the file system of the scheme
// "qhome://" ("Home Folders + Quota"): the home file system
// (home-file-sys.h) with a disk quota per target. The file server's
// sessions run on it.
//
// Every operation that makes a user's stored data grow is tested against
// the quota of the target that holds the path; the change in used space is
// kept in the server's quota usage database (server-quota.h) under the
// target's `QuotaStorageKey`. A target whose `QuotaBytes` is 0 or less has
// no quota and behaves as in the plain home file system (its transactions
// are still counted under its key).
//
// Accounting. Space is counted in blocks of 4096 (`QzQuotaCharge`: an
// empty file one block); no list of files is kept, only a running total
// per key, which the database measures again from time to time. A folder
// counts what the database's measure counts for it: its entry in its
// parent and its own block (8192). Each growth is checked and committed in
// one step under the entry's lock (`ReserveQuotaDiskUsage`): the space is
// reserved before the operation and given back when the operation fails,
// so sessions sharing a key cannot together pass the quota. Shrinking
// (deletes, truncation, a replacement by a smaller file) is committed after
// the operation succeeded.
//
// Open files are charged per descriptor (`CQzQuotaBlockIoDescr`): the
// space already charged for the file (`m_nBIOFileLength`, whole blocks)
// and the write position, which every write advances and every seek
// moves; a write is charged for what it adds beyond the charged space,
// wherever it lands. A seek alone charges nothing (the write after it
// does), but a seek to a position beyond what the free space could ever
// fill is refused. The descriptor keeps the storage key and quota of the
// target it was opened in, so its writes are charged there whatever path
// was used in between. Descriptor 0 is the one whole-file stream (upload
// or download): `UploadBuf` is charged as `WriteBuf` is, beyond the
// announced size, and the close of an upload gives back what the announced
// size charged and the data did not use.
//
// The cache file. Outside "/_store" a target's ".stats.tic" lies in the
// user's own folder; the quota file system refuses that name (kind 7,
// "Access denied: .stats.tic is kept by the server") for every path
// operation, so a user cannot rewrite his usage. It is refused at every
// depth of such a target, not only at its root (a link to a folder above
// would lead "link/.stats.tic" to the root's file), and as the last
// component of a link's text. Listings still show the file.
//
// Failures: the quota refuses with kind 10 and "Not enough free space
// (<operation>)"; an entry that was never loaded fails every check and
// commit with kind 6 and the database's "Cache Not Read" text (the file
// server loads the entries when it builds the targets; an entry whose load
// failed then is loaded again by the next charged operation). A commit that
// fails after a successful operation makes the operation return false.
// A descriptor that is not open (never opened, or closed) fails with kind
// 10 and "<op>: No such descriptor: <n>"; a write on a descriptor opened
// for reading with kind 10 and "WriteBuf: Cannot Write read-only file at
// descr <n>". These come from what a client sends and are answered to it,
// never reported as failed assertions.
//
// Thread-safety: as the home file system, one thread at a time; the usage
// totals are shared through the database's locks.
#pragma once

#include <cstdint>
#include <functional>

#include "backends/local/home-file-sys.h"
#include "backends/local/server-quota.h"
#include "portable/core/tav-map.h"

// The quota record of one descriptor.
struct CQzQuotaBlockIoDescr {
  int64_t m_nBIOFileLength = 0;  // space charged for the open file, whole blocks
  int64_t m_nBIOFilePos = 0;     // the write position: set by opens and seeks, advanced by writes
  bool m_bWritable = false;      // opened for writing; only these are charged
  TAV::CStringT<char> m_sKey;    // the storage key of the target it was opened in
  int64_t m_nQuotaBytes = 0;     // that target's quota; 0 or less: not charged
  TAV::CStringT<char> m_sPath;   // the home path it was opened with (uploads)
};

class QuotaHomeFileSys : public HomeFileSys {
 public:
  using HomeFileSys::CloseDownload;
  using HomeFileSys::CloseUpload;
  using HomeFileSys::GetInfoEx;
  using HomeFileSys::OpenDownload;
  using HomeFileSys::OpenUpload;

  // The home file system, reset, with an empty descriptor map.
  QuotaHomeFileSys();
  // `InitFS(false)` (which may save a storage target's usage cache).
  ~QuotaHomeFileSys() override;

  // With false and a storage target with a quota current: saves the key's
  // entry to its cache file (logged, not failed); then the home file
  // system's reset, which closes every descriptor; the descriptor map is
  // emptied with them.
  void InitFS(bool bFromConstructor) override;
  // A new unconnected `QuotaHomeFileSys` with a copy of the target list.
  QzFileSys* Clone() override;
  // 0 "Home Folders + Quota", 1 "qhome://"; others the home file system's.
  CStr GetStr(eFsProps nProp) override;
  // Ignored (137 is also reported as an assertion failure).
  void SetPropBool(eFsProps nProp, bool bValue) override;
  void SetPropStr(eFsProps nProp, const CStr& sValue) override;

  // The current target has a quota.
  bool HaveQuota() const { return CurTarget.QuotaBytes > 0; }
  // The database's figures for the current key.
  bool GetQuotaDiskUsage(int64_t& nUsed, int64_t& nFree, TavTermErr& err, CStr& sErr);
  // True at once for 0; otherwise the database's commit for the current key.
  bool CommitQuotaDiskUsage(int64_t nDelta, TavTermErr& err, CStr& sErr);
  // Counts one served transaction under the current key.
  void UpdateStats(int64_t nBytes) override;

  // With a quota: free and available are the key's free bytes, total the
  // quota. Without: the home file system's answer.
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  // Charged, before it runs, the size of the data it writes (for a link
  // the size of the file it leads to) less the replaced file's charge.
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                         CStr& sErr) override;
  // A length set by name is charged as `SetFileLength` is.
  bool SetFileLengthByName(const CStr& sPath, const uint64_t& nLength, const uint32_t& nValue,
                           TavTermErr& err, CStr& sErr) override;

  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  // The home file system's close; once its descriptor is no longer open
  // the quota record goes too.
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override;

  // Every other path operation is the home file system's, after the cache
  // file's name is refused.
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) override;
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;

  // The quota descriptor map: a record for each open descriptor, made (or
  // reset) by its open, removed when that open fails, by its close and by
  // a reset, so the map holds no more records than the session has files
  // open.
  // Descriptor 0's record lives from a stream's open to the next.
  TAV::CTavMap<uint64_t, CQzQuotaBlockIoDescr> QuotaDescrs;

 private:
  // Maps `sPath` (making its target current), then refuses the cache
  // file's name at the root of a target with a quota whose cache file lies
  // inside it (kind 7).
  bool MapChecked(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // The refusal alone, for the current mapping.
  bool RefuseCacheFile(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // The record of `nHandle` (kind 10 "<op>: No such descriptor: <n>").
  CQzQuotaBlockIoDescr* FindDescr(uint64_t nHandle, const char* pszOp, TavTermErr& err, CStr& sErr);
  // The size of the item at `sPath` (kind 17 when it does not exist).
  bool SizeOf(const CStr& sPath, bool& bExists, int64_t& nSize, TavTermErr& err, CStr& sErr);
  // The size of the data a copy of `sPath` writes: the item's, or for a
  // link the size of the file it leads to.
  bool CopiedSize(const CStr& sPath, int64_t& nSize, TavTermErr& err, CStr& sErr);
  // The write of `nCount` bytes at the record's position, charged.
  bool ChargedWrite(CQzQuotaBlockIoDescr& d, uint32_t nCount, const char* pszOp, TavTermErr& err,
                    CStr& sErr, const std::function<bool()>& write);
  // Reserves `nDelta` (when quota on), runs `op`, gives the reservation
  // back when `op` fails; a negative delta is committed after success.
  bool Charged(const CStr& sKey, int64_t nQuota, int64_t nNeed, int64_t nDelta, const char* pszOp,
               TavTermErr& err, CStr& sErr, const std::function<bool()>& op);
};
