// qzsp-file-sys.h: `QzspFileSys`, the file system over the transfer
// protocol, in the least form the local file system needs.
//
// The local file system keeps one of these as its elevation connection: when
// the process lacks the rights for an item, the operation is repeated by the
// privileged local server, reached through `QztpLocalConnect`. The transfer
// protocol client and that server are not part of this build yet, so
// `QztpLocalConnect` always fails with kind 6 and
// "the local server connection is not available yet"; the operations the
// local file system would send are the base's answers (or that same failure
// for the ones the base leaves abstract), so an elevation step can never
// succeed by accident.
//
// Thread-safety: as every file system, one thread at a time.
#pragma once

#include "filesys/qz-file-sys.h"

class QzspFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  // The text every attempt to reach the local server fails with.
  static constexpr const char* kNotAvailable = "the local server connection is not available yet";

  QzspFileSys();
  ~QzspFileSys() override;

  // Connects to the elevated local server, or reuses a live connection.
  // `bFlag` is stored in the connection description of the new connection.
  // Always fails here: kind 6, `kNotAvailable`; the object stays
  // unconnected.
  bool QztpLocalConnect(bool bFlag, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr);

  // Identity: a new `QzspFileSys`; "Quorvane" display name; scheme
  // "qztp://"; no boolean property.
  QzFileSys* Clone() override;
  bool GetBool(eFsProps nProp) override;
  CStr GetStr(eFsProps nProp) override;

  // The operations the base leaves abstract: kind 6, `kNotAvailable`,
  // out-arguments untouched.
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;

 private:
  static bool NotAvailable(TavTermErr& err, CStr& sErr);
};
