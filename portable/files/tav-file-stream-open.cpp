// tav-file-stream-open.cpp: the factories of the file stacks (plain,
// compressed, compressed and encrypted), built and opened innermost first.
//
// Each layer is held here until the whole stack is open, so that a stack
// that fails half-way is abandoned: a file being replaced keeps its old
// content instead of getting a salt or a header and nothing else.
#include "portable/crypto/tav-encrypted-stream.h"
#include "portable/files/tav-file-stream.h"
#include "portable/streams/tav-zip-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

bool OpenStack(const CStr& sPath, bool bRead, bool bCompressed, const CStr& sPassword,
               TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  pOut.Free();
  auto* pRawFile = new TavFileStream(sPath, !bRead);
  TAV::CTavAutoPtr<TavStream> pFile(pRawFile);
  if (!pFile->Open(bRead, err, sErr)) return false;
  if (!bCompressed) {
    pOut = pFile;
    return true;
  }
  TAV::CTavAutoPtr<TavStream> pInner;
  if (sPassword.IsEmpty()) {
    pInner = pFile;
  } else {
    auto* pEnc = new TavEncryptedStream(sPassword);
    pInner.Attach(pEnc);
    pEnc->SetInnerStream(pFile);
    if (!pEnc->Open(bRead, err, sErr)) {
      pRawFile->Abandon();
      return false;
    }
  }
  auto* pZip = new TavZipFileStream;
  TAV::CTavAutoPtr<TavStream> pOuter(pZip);
  pZip->SetInnerStream(pInner);
  if (!pZip->Open(bRead, err, sErr)) {
    if (bRead && !sPassword.IsEmpty()) sErr.Insert(0, "Likely a wrong decryption password: ");
    pRawFile->Abandon();
    return false;
  }
  pOut = pOuter;
  return true;
}

}  // namespace

bool TavOpenFileRead(const CStr& sPath, bool bCompressed, const CStr& sPassword,
                     TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  return OpenStack(sPath, true, bCompressed, sPassword, pOut, err, sErr);
}

bool TavOpenFileWrite(const CStr& sPath, bool bCompressed, const CStr& sPassword,
                      TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  return OpenStack(sPath, false, bCompressed, sPassword, pOut, err, sErr);
}
