// qz-fs-utils.h: working with any file system without writing the loops:
// connecting one for a path or a folder record, creating a folder path,
// reading and writing a file through a memory buffer, moving a whole file
// between a file system and a string or a local file, listing and deleting
// trees, and the 16-byte digest record with its text form.
//
// The whole-file transfers retry network failures (kinds 4 and 12) up to 19
// attempts, each from the start of the file and without waiting (the
// transport paces its own reconnects); other kinds, and stops of the file
// system's callbacks, are final. The paged recursive listing is in
// qz-rec-paged-list.h; the byte comparison of two files is
// `QzFsFileOp::CompareFileBodies` (qz-fs-file-op.h).
//
// Every function runs on its caller's thread against file systems the
// caller owns for the call; none keeps state.
#pragma once

#include <cstdint>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"

class QzFsFileOp;

// A 16-byte digest.
struct CBinBlob16 {
  uint8_t m_ab[16] = {};
  // 32 upper-case hex digits; "()" for 16 zero bytes.
  TAV::CStringT<char> StrA() const;
};

// --- Connecting ------------------------------------------------------------

// Connects in `pFs` the file system of the folder of `sPath` (a display or
// official URL, or a local path) and sets `sName` to "/" + the file name.
// Failures: kind 6 "QzConnectLocalFS: Cannot create Local FS instance";
// "QzConnectLocalFS: Cannot Connect Local FS: " before the connect's text.
bool QzConnectLocalFS(const TAV::CStringT<char>& sPath, TAV::CTavAutoPtr<QzFileSys>& pFs,
                      TAV::CStringT<char>& sName, ICopyCallbacks* pCallbacks, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Creates and connects the file system of a folder record. Failures: kind 6
// "QzConnectAnyFS Cannot create FS instance for: " + URL; "QzConnectAnyFS:
// Cannot Connect FS at: " + URL + ": " + the connect's text.
bool QzConnectAnyFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                    TAV::CTavAutoPtr<QzFileSys>& pFs, TavTermErr& err, TAV::CStringT<char>& sErr);
// Expands "%NAME%" variables of the record's URL (rewriting it in its
// official form), drops a trailing separator, and connects in `pFs` (which
// may hold a file system already: it is reset and replaced) the file
// system of the URL, or the zip or encrypting overlay the folder options
// ask for. Failures: kind 6 "Cannot Connect to Empty Url", "Unknown file
// system at '<url>'"; the connect's own.
bool QzExpandConnectFS(TAV::CTavAutoPtr<QzFileSys>& pFs, QzFolderCoords& coords,
                       ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// --- Folders ----------------------------------------------------------------

// Creates every missing folder of the absolute `sPath`. A file in the way
// is deleted once when `bDeleteBlockingFile`, else the call fails with
// "Cannot create folder because its place is taken by a file with the same
// name: " + URL + ": " + text. A relative path: "not absolute path
// specified".
bool QzCreateFolderPathInFS(QzFileSys* pFs, const TAV::CStringT<char>& sPath,
                            bool bDeleteBlockingFile, TavTermErr& err, TAV::CStringT<char>& sErr);

// --- Buffered transfers ----------------------------------------------------

// Opens `sPath` for buffered reading (`QzReadCharFromFS`, `QzReadBufFromFS`)
// with a buffer of integer property 106, at least 256 KiB (32 KiB when
// that cannot be had). False with the open's error.
bool QzOpenForBufReadFS(QzFileSys* pFs, const TAV::CStringT<char>& sPath, CFileInfo& info,
                        CTavFileBufIO& reader, TavTermErr& err, TAV::CStringT<char>& sErr);
// The next byte of the open download in `ch`, or `bEOF` at its end.
// A reader without a buffer: kind 6 "bad zero buffer size".
bool QzReadCharFromFS(QzFileSys* pFs, CTavFileBufIO& reader, uint8_t& ch, bool& bEOF,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// Up to `nCount` bytes of the open download into `pDest`; `nRead` fewer
// only at the end of the file.
bool QzReadBufFromFS(QzFileSys* pFs, CTavFileBufIO& reader, uint8_t* pDest, int nCount,
                     uint32_t& nRead, TavTermErr& err, TAV::CStringT<char>& sErr);
// Opens an upload of `sPath` with a buffer of the preferred transfer size
// (at least 32 KiB) for `QzWriteBufToFS`.
bool QzOpenForBufWriteFS(QzFileSys* pFs, const TAV::CStringT<char>& sPath, const CFileInfo& info,
                         CTavFileBufIO& writer, TavTermErr& err, TAV::CStringT<char>& sErr);
// Buffers `nCount` bytes and uploads each full buffer; a count of 0
// uploads what is buffered (also nothing). The caller closes the upload.
bool QzWriteBufToFS(QzFileSys* pFs, CTavFileBufIO& writer, const uint8_t* pSrc, int nCount,
                    TavTermErr& err, TAV::CStringT<char>& sErr);

// --- Whole files -------------------------------------------------------------

// The whole file into `sData`; `info` filled when empty.
bool QzDownloadFileToString(QzFileSys* pFs, const TAV::CStringT<char>& sPath,
                            TAV::CStringT<char>& sData, CFileInfo& info, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// The whole file into the local file `sLocalPath` (created or truncated,
// mode 0644).
bool QzDownloadFileToFile(QzFileSys* pFs, const TAV::CStringT<char>& sPath,
                          const TAV::CStringT<char>& sLocalPath, CFileInfo& info, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// Writes the whole file from `sData`, both times now.
bool QzUploadFileFromString(QzFileSys* pFs, const TAV::CStringT<char>& sPath,
                            const TAV::CStringT<char>& sData, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// Writes the whole file from the local file `sLocalPath`, with its time.
bool QzUploadFileFromFile(QzFileSys* pFs, const TAV::CStringT<char>& sPath,
                          const TAV::CStringT<char>& sLocalPath, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// --- Trees -------------------------------------------------------------------

// Appends every item of the tree to `out` in pre-order, names as full paths.
bool QzRecursiveFolderListFS(QzFileSys* pFs, const TAV::CStringT<char>& sFolder,
                             TAV::CTavList<CFileInfo>& out, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// Deletes what `sFolder` holds. Every item is tried; false with the first
// failure ("cannot list folder: " when a folder cannot be listed).
bool QzRemoveFolderContentFS(QzFileSys* pFs, const TAV::CStringT<char>& sFolder, QzFsFileOp& op,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
// Deletes a file, a link or a folder tree, logging each deletion at level 2
// through the engine's callbacks ("Deleted File: ", "Cannot delete Folder:
// " ...). A link (`sPath` itself or one inside the tree) is removed as a
// link, never entered. Every item is tried; false with the first failure.
bool QzRecursiveFolderDeleteFS(QzFileSys* pFs, const TAV::CStringT<char>& sPath, QzFsFileOp& op,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
// Lowers `tTime` to the smallest non-zero modification time of the items of
// the tree (folders that are not links are descended into); it never
// raises it. False with `sMsg` when a folder cannot be listed.
bool QzMaxModTimeOfItems(const TAV::CStringT<char>& sFolder, QzFileSys* pFs, uint32_t& tTime,
                         TAV::CStringT<char>& sMsg);
