// tav-cookies-tic.cpp: the Tic form of a cookie and of a cookie jar, and
// the jar file (that form gzip-compressed).
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tic.h"
#include "portable/http/tav-cookies.h"
#include "portable/streams/tav-stream.h"
#include "portable/streams/tav-zip-stream.h"
#include "portable/sys/tav-log.h"

bool CTavHttpCookie::GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    bool bOk = true;
    switch (ch) {
      case ']':
        return true;
      case 'n':
        bOk = GetTicCStringA(stream, 'n', m_sNameA, err, sErr);
        break;
      case 'm':
        bOk = GetTicCStringA(stream, 'm', m_sValueA, err, sErr);
        break;
      case 'p':
        bOk = GetTicCStringA(stream, 'p', m_sPathA, err, sErr);
        break;
      case 'd':
        bOk = GetTicCStringA(stream, 'd', m_sDomainA, err, sErr);
        break;
      default:
        bOk = GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

bool CTavHttpCookie::PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  return stream.PutChar('[', err, sErr) && stream.PutChar('n', err, sErr) &&
         PutTicCStringA(stream, m_sNameA, err, sErr) && stream.PutChar('p', err, sErr) &&
         PutTicCStringA(stream, m_sPathA, err, sErr) && stream.PutChar('m', err, sErr) &&
         PutTicCStringA(stream, m_sValueA, err, sErr) && stream.PutChar('d', err, sErr) &&
         PutTicCStringA(stream, m_sDomainA, err, sErr) && stream.PutChar(']', err, sErr);
}

namespace {

// The list after the "m" tag: "(", then records each after a line feed, ")".
bool GetCookieList(TavStream& stream, CTavHttpCookies& jar, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.Peek(ch, err, sErr)) return false;
    if (ch == ')') return stream.GetChar(ch, err, sErr);
    if (ch == '\n' && !stream.GetChar(ch, err, sErr)) return false;
    CTavHttpCookie cookie;
    if (!cookie.GetTic(stream, err, sErr)) return false;
    if (jar.m_map.Lookup(cookie.m_sNameA) != nullptr) {
      // Not a failure: the later record wins, as a later Set-Cookie would.
      sErr = "TIC_GET_OBJ_KEY_MAP: key already in map: CTavHttpCookie: ";
      sErr += GfPrintableA(cookie.m_sNameA);
      g_lf.WriteLogA(sErr + "\n");
    }
    jar.m_map.SetAt(cookie.m_sNameA, cookie);
  }
}

}  // namespace

bool CTavHttpCookies::GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch == 'm') {
      m_map.RemoveAll();
      if (!GetCookieList(stream, *this, err, sErr)) return false;
    } else if (!GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr)) {
      return false;
    }
  }
}

bool CTavHttpCookies::PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  if (!stream.PutStr("[m(", err, sErr)) return false;
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) {
    const CMap::CPair* pPair = m_map.GetNext(pos);
    if (!stream.PutChar('\n', err, sErr) || !pPair->m_value.PutTic(stream, err, sErr)) return false;
  }
  return stream.PutStr(")]", err, sErr);
}

namespace {

bool FailOpen(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = "Cannot open file: " + sPath + ": " + sErr;
  return false;
}

}  // namespace

bool CTavHttpCookies::ReadFromFile(const TAV::CStringT<char>& sPath, TavTermErr& err,
                                   TAV::CStringT<char>& sErr) {
  TAV::CTavAutoPtr<TavStream> pStream;
  if (!TavOpenFileRead(sPath, true, TAV::CStringT<char>(), pStream, err, sErr)) {
    return FailOpen(sPath, err, sErr);
  }
  const bool bOk = GetTic(*pStream, err, sErr);
  TavTermErr errClose;
  TAV::CStringT<char> sClose;
  pStream->Close(errClose, sClose);
  return bOk;
}

bool CTavHttpCookies::WriteToFile(const TAV::CStringT<char>& sPath, TavTermErr& err,
                                  TAV::CStringT<char>& sErr) const {
  // The file stack would give a new file 0644 and keep an old file's mode;
  // the jar is compressed in memory instead and stored by the owner-only
  // writer, which has the same new-file-and-rename safety.
  TAV::CStringT<char> sZipped;
  TAV::CTavAutoPtr<TavStream> pMem(new TavStrStream(sZipped));
  TAV::CTavAutoPtr<TavStream> pZip;
  if (!pMem->Open(false, err, sErr) || !TavOpenZipStreamWrite(pMem, pZip, err, sErr)) {
    return FailOpen(sPath, err, sErr);
  }
  if (!PutTic(*pZip, err, sErr)) return false;
  if (!pZip->Close(err, sErr)) return false;
  if (!QzWriteOwnerOnlyFileFromString(sPath, sZipped, err, sErr)) return FailOpen(sPath, err, sErr);
  return true;
}
