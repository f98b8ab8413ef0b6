// tav-cookies-tic.cpp: the Tic form of a cookie and of a cookie jar.
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-tic.h"
#include "portable/http/tav-cookies.h"
#include "portable/streams/tav-stream.h"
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
