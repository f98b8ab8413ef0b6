// qz-file-sys-scopes.h: scopes that close a file system's open transfer
// or open file.
//
// `CQzOpenUploadScope` and `CQzOpenDownloadScope` tie the one whole-file
// upload or download of a file system to a block of code: the scoped
// overloads of `QzFileSys::OpenUpload` and `OpenDownload` attach the scope
// before they open, which turns the file system's reconnection off; when
// the scope ends without an explicit close, it closes the transfer with
// the success flag false (a clean-up: the result is ignored, and a stop
// request cannot interrupt it), unless the file system was abandoned. The
// scoped `CloseUpload` and `CloseDownload` mark the scope closed, so it
// does not close a second time. Closing always turns reconnection back on
// and empties the scope.
//
//   CQzOpenDownloadScope scope;
//   if (!fs.OpenDownload(sPath, scope, info, err, sErr)) return false;
//   ... DownloadBuf ...  // any early return closes the download
//   return fs.CloseDownload(scope, true, err, sErr);
//
// `CQzOpenFileScope` does the same for one descriptor opened with
// `OpenFile`: attached after the open, it closes the descriptor with
// `CloseFile` when it ends, unless its owner closed it and marked it.
//
// Thread-safety: a scope belongs to the thread that uses its file system.
#pragma once

#include <cstdint>

class QzFileSys;

// What the scopes share: the file system (not owned) and the closed
// mark, which `Attach` does not clear.
class CQzOpenTransferScope {
 public:
  CQzOpenTransferScope(const CQzOpenTransferScope&) = delete;
  CQzOpenTransferScope& operator=(const CQzOpenTransferScope&) = delete;

  // Binds the scope to `pFS` and turns its reconnection off. REQUIRES: the
  // scope is empty (fatal assertion "!m_pFS"; should the program go on,
  // the scope is rebound).
  void Attach(QzFileSys* pFS);
  // The transfer was closed by its owner: the scope will not close it.
  void MarkClosed() { m_bClosed = true; }
  bool IsClosed() const { return m_bClosed; }
  QzFileSys* GetFS() const { return m_pFS; }

 protected:
  CQzOpenTransferScope() = default;
  ~CQzOpenTransferScope() = default;
  // The close of the derived scope: nothing for an empty scope; otherwise,
  // unless the file system is abandoned or the mark is set, `CloseTransfer`
  // (with `nDescr`) with stops ignored; then the mark is set, reconnection allowed again
  // and the scope emptied.
  void CloseWith(void (*pfnCloseTransfer)(QzFileSys& fs, uint64_t nDescr), uint64_t nDescr);

 private:
  QzFileSys* m_pFS = nullptr;  // the file system; null when empty
  bool m_bClosed = false;      // the transfer was closed already
};

class CQzOpenUploadScope : public CQzOpenTransferScope {
 public:
  CQzOpenUploadScope() = default;
  ~CQzOpenUploadScope() { Close(); }
  // Closes a left-open upload with `CloseUpload` (false); see the file
  // comment.
  void Close();
};

class CQzOpenDownloadScope : public CQzOpenTransferScope {
 public:
  CQzOpenDownloadScope() = default;
  ~CQzOpenDownloadScope() { Close(); }
  // Closes a left-open download with `CloseDownload` (false).
  void Close();
};

class CQzOpenFileScope : public CQzOpenTransferScope {
 public:
  static constexpr uint64_t kNoDescr = ~static_cast<uint64_t>(0);

  CQzOpenFileScope() = default;
  ~CQzOpenFileScope() { Close(); }
  // Binds the scope to `nDescr` of `pFS` and turns its reconnection off.
  // REQUIRES: the scope is empty (fatal assertion "!m_pFS && m_nDescr ==
  // (DWORD64)(-1)").
  void Attach(QzFileSys* pFS, uint64_t nDescr);
  // Closes a left-open descriptor with `CloseFile`; as the other scopes,
  // then the descriptor is all ones again.
  void Close();
  uint64_t GetDescr() const { return m_nDescr; }

 private:
  uint64_t m_nDescr = kNoDescr;  // the descriptor; all ones when empty
};
