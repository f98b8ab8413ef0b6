// tav-tls-debug.cpp: the TLS and BIO tracing callbacks.
#include "portable/net/tav-tls-debug.h"

#include "portable/sys/tav-trace.h"

using CStr = TAV::CStringT<char>;

namespace {

// TavBioDebugLine cuts at this many characters, so a line with a long method name loses its tail.
constexpr int kMaxBioLine = 241;

// The tracing switch is tested here and not in the functions that build the text, so these return
// their line whether tracing is on or off.
void TraceLine(const CStr& sLine) {
  if (g_bTavTraceEnabled) TavTraceOutA(sLine.GetRawString());
}

// The I/O part of a BIO line: "read(%ld,%d) - %s", with " fd=%ld" for a
// descriptor-based BIO.
CStr IoLine(BIO* pBio, const char* pszOp, int nArg, const char* pszMethod) {
  CStr sLine;
  // BIO_get_fd is itself a BIO_ctrl call, so with QZ_BIO_debug_callback on this BIO it re-enters
  // the callback and a ctrl line is traced ahead of the read or write line. The nesting ends there
  // because the ctrl cases of TavBioDebugLine do not come back to IoLine; asking for the
  // descriptor there would recurse without end.
  const long nNum = static_cast<long>(BIO_get_fd(pBio, nullptr));
  if (BIO_method_type(pBio) & BIO_TYPE_DESCRIPTOR)
    sLine.Format("%s(%ld,%d) - %s fd=%ld\n", pszOp, nNum, nArg, pszMethod, nNum);
  else
    sLine.Format("%s(%ld,%d) - %s\n", pszOp, nNum, nArg, pszMethod);
  return sLine;
}

}  // namespace

// OpenSSL passes 1 before an operation and the result after it, so echoing the value lets every
// operation run and keeps its outcome.
long QzSSLcallback(BIO*, int, const char*, int, long, long nRet) { return nRet; }

// Takes no data pointer, so the bytes read or written cannot reach the trace. An event with
// BIO_CB_RETURN set reports the result in nRet; without it the operation is about to start and
// only nArg is of use.
CStr TavBioDebugLine(BIO* pBio, int nEvent, int nArg, long nRet) {
  const char* pszMethod = BIO_method_name(pBio);
  CStr sLine;
  switch (nEvent) {
    case BIO_CB_FREE:
      sLine.Format("Free - %s\n", pszMethod);
      break;
    case BIO_CB_READ:
      sLine = IoLine(pBio, "read", nArg, pszMethod);
      break;
    case BIO_CB_WRITE:
      sLine = IoLine(pBio, "write", nArg, pszMethod);
      break;
    case BIO_CB_PUTS:
      sLine.Format("puts() - %s\n", pszMethod);
      break;
    case BIO_CB_GETS:
      sLine.Format("gets(%d) - %s\n", nArg, pszMethod);
      break;
    case BIO_CB_CTRL:
      // For a control event nArg holds the command number, not a length.
      sLine.Format("ctrl(%d) - %s\n", nArg, pszMethod);
      break;
    case BIO_CB_RETURN | BIO_CB_READ:
      sLine.Format("read return %ld\n", nRet);
      break;
    case BIO_CB_RETURN | BIO_CB_WRITE:
      sLine.Format("write return %ld\n", nRet);
      break;
    case BIO_CB_RETURN | BIO_CB_PUTS:
      sLine.Format("puts return %ld\n", nRet);
      break;
    case BIO_CB_RETURN | BIO_CB_GETS:
      sLine.Format("gets return %ld\n", nRet);
      break;
    case BIO_CB_RETURN | BIO_CB_CTRL:
      sLine.Format("ctrl return %ld\n", nRet);
      break;
    default:
      sLine.Format("bio callback - unknown type (%d)\n", nEvent);
      break;
  }
  if (sLine.GetLength() > kMaxBioLine) sLine = sLine.Left(kMaxBioLine);
  return sLine;
}

long QZ_BIO_debug_callback(BIO* pBio, int nEvent, const char*, int nArg, long, long nRet) {
  TraceLine(TavBioDebugLine(pBio, nEvent, nArg, nRet));
  // Before an operation OpenSSL takes zero or less as an order to abandon it, hence the 1.
  // Afterwards the returned value replaces the operation's own result, so nRet must go back
  // unchanged.
  return (nEvent & BIO_CB_RETURN) ? nRet : 1;
}

CStr TavSslInfoLine(const SSL* pSsl, int nWhere, int nValue) {
  CStr sLine;
  // Clears the low event bits and keeps the role bits. The alert bit also lies above the mask, so
  // an alert reported without a role, 0x4004, leaves 0x4000 and reads "SSL_unknown(16384): recv
  // ALERT ...".
  const int nState = nWhere & ~SSL_ST_MASK;
  if (nState & SSL_ST_CONNECT)
    sLine = "SSL_connect: ";
  else if (nState & SSL_ST_ACCEPT)
    sLine = "SSL_accept: ";
  else
    sLine.Format("SSL_unknown(%d): ", nState);
  if (nWhere & SSL_CB_READ) sLine += "recv ";
  if (nWhere & SSL_CB_WRITE) sLine += "send ";
  CStr sPart;
  if (nWhere & SSL_CB_HANDSHAKE_START) {
    sPart = "HANDSHAKE_START";
  } else if (nWhere & SSL_CB_HANDSHAKE_DONE) {
    sPart = "HANDSHAKE_DONE";
  } else if (nWhere & SSL_CB_LOOP) {
    sPart.Format("LOOP: %s", SSL_state_string_long(pSsl));
  } else if (nWhere & SSL_CB_ALERT) {
    // nValue packs the alert level in its high byte and the description in its low byte: 256 gives
    // "warning:close notify".
    sPart.Format("ALERT %s:%s", SSL_alert_type_string_long(nValue),
                 SSL_alert_desc_string_long(nValue));
  } else if (nWhere & SSL_CB_EXIT) {
    // Here nValue is the handshake function's return value: -1 prints ERROR, 1 SUCCESS and 0
    // FAULT.
    sPart.Format("EXIT: %s%s",
                 nValue < 0   ? "ERROR: "
                 : nValue > 0 ? "SUCCESS: "
                              : "FAULT: ",
                 SSL_state_string_long(pSsl));
  }
  return sLine + sPart;
}

void Tav_SSL_info_callback(const SSL* pSsl, int nWhere, int nValue) {
  TraceLine(TavSslInfoLine(pSsl, nWhere, nValue));
}
