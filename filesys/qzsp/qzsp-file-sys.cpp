// qzsp-file-sys.cpp: the least form of the transfer-protocol file system:
// the elevation connection that cannot connect yet.
#include "filesys/qzsp/qzsp-file-sys.h"

QzspFileSys::QzspFileSys() = default;
QzspFileSys::~QzspFileSys() = default;

bool QzspFileSys::NotAvailable(TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = kNotAvailable;
  return false;
}

bool QzspFileSys::QztpLocalConnect(bool, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  // A connection that never succeeded leaves nothing to reuse.
  InitFS(false);
  return NotAvailable(err, sErr);
}

QzFileSys* QzspFileSys::Clone() { return new QzspFileSys(); }
bool QzspFileSys::GetBool(eFsProps) { return false; }

QzspFileSys::CStr QzspFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case QzFsProp_DisplayName:
      return CStr("Quorvane");
    case QzFsProp_Scheme:
      return CStr("qztp://");
    default:
      return CStr();
  }
}

bool QzspFileSys::ConnectFS(const QzFolderCoords&, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::ListDir(const CStr&, bool, TAV::CTavList<CFileInfo>&, TavTermErr& err,
                          CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::GetInfo(const CStr&, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::DeleteFile(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::OpenUpload(const CStr&, const CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::UploadBuf(const uint8_t*, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::CloseUpload(bool, TavTermErr& err, CStr& sErr) { return NotAvailable(err, sErr); }
bool QzspFileSys::OpenDownload(const CStr&, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::DownloadBuf(uint8_t*, uint32_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
bool QzspFileSys::CloseDownload(bool, TavTermErr& err, CStr& sErr) {
  return NotAvailable(err, sErr);
}
