// tav-mail-lines.cpp: mail line I/O on a socket; see tav-mail-lines.h.
#include "portable/mail/tav-mail-lines.h"

#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Join(CStr& sText, const CStr& sPart) {
  if (!sText.IsEmpty()) sText += "\n";
  sText += sPart;
}

}  // namespace

bool TavSmtpReplyTakeLine(const CStr& sLine, int& nCode, CStr& sText) {
  if (sLine.GetLength() < 4) return false;
  const bool bCoded = IsDigit(sLine[0]) && IsDigit(sLine[1]) && IsDigit(sLine[2]) &&
                      (sLine[3] == ' ' || sLine[3] == '-');
  if (!bCoded) {
    Join(sText, sLine);
    return false;
  }
  nCode = (sLine[0] - '0') * 100 + (sLine[1] - '0') * 10 + (sLine[2] - '0');
  Join(sText, sLine.Mid(4));
  return sLine[3] == ' ';
}

bool TavSendReqLine(vSocket& sock, const CStr& sLine, bool bLog, TavTermErr& err, CStr& sErr) {
  if (bLog) {
    g_lf.WriteDateLogFmtA("  >> %s:%d: %s\n", sock.GetHostName().GetRawString(),
                          static_cast<int>(sock.GetExtPort()), sLine.GetRawString());
  }
  return sock.SendLine(sLine, err, sErr);
}

bool TavReadReplyLine(vSocket& sock, int& nCode, CStr& sText, bool& bEnd, TavTermErr& err,
                      CStr& sErr) {
  sText.Empty();
  nCode = 0;
  bEnd = false;
  for (;;) {
    CStr sLine;
    if (!sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr)) return false;
    if (bEnd) return true;
    if (TavSmtpReplyTakeLine(sLine, nCode, sText)) return true;
  }
}

bool TavReadRespLine(vSocket& sock, bool bLog, int& nCode, CStr& sText, TavTermErr& err,
                     CStr& sErr) {
  bool bEnd = false;
  if (!TavReadReplyLine(sock, nCode, sText, bEnd, err, sErr)) return false;
  if (bEnd) {
    err = TavTErr_Network;
    sErr = "reading reply from " + sock.GetDescr() + ": socket closed (EOF)";
    return false;
  }
  if (bLog) {
    CStr sShown = sText;
    sShown.Replace('\n', '|');
    g_lf.WriteDateLogFmtA("  << %s:%d:%d %03d %s\n", sock.GetHostName().GetRawString(),
                          static_cast<int>(sock.GetExtPort()), sock.GetSSLflag() ? 1 : 0, nCode,
                          sShown.GetRawString());
  }
  return true;
}

bool TavReadRequestLine(vSocket& sock, CStr& sLine, TavTermErr& err, CStr& sErr) {
  for (;;) {
    bool bEnd = false;
    sLine.Empty();
    if (!sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr)) return false;
    sLine.Trim();
    if (!sLine.IsEmpty()) return true;
    if (bEnd) {
      err = static_cast<TavErrType>(19);
      sErr = "Server EOF";
      return false;
    }
  }
}
