// tav-mail-lines.cpp: mail line I/O on a socket; see tav-mail-lines.h.
#include "portable/mail/tav-mail-lines.h"

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-stream.h"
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

namespace {

// Calls `line` for each line of `sText`; false when the reader fails
// other than at the end, or when `line` returns false (with `bStop`).
template <typename F>
bool ForEachLine(const CStr& sText, F line, TavTermErr& err, CStr& sErr) {
  CStr sCopy = sText;
  TavStrStream s(sCopy);
  if (!s.Open(true, err, sErr)) return false;
  for (;;) {
    CStr sLine;
    if (!TavStreamReadLine(s, sLine, err, sErr)) {
      if (err == static_cast<TavErrType>(19)) {
        err = TavTErr_None;
        sErr.Empty();
        return true;
      }
      return false;
    }
    if (!line(sLine)) return true;
  }
}

}  // namespace

bool TavReadHeadersAndBody(const CStr& sText, TavMailHeaderMap& headers, CStr& sLastReceived,
                           bool bHeadersOnly, bool& bSeveralFrom, CStr& sBody, TavTermErr& err,
                           CStr& sErr) {
  bSeveralFrom = false;
  bool bInHeaders = true;
  CStr sLastKey;
  return ForEachLine(
      sText,
      [&](const CStr& sLine) {
        if (!bInHeaders) {
          sBody += sLine + "\r\n";
          return true;
        }
        if (sLine.IsEmpty()) {
          if (!bHeadersOnly) bInHeaders = false;
          return true;
        }
        if (sLine[0] == ' ' || sLine[0] == '\t') {
          if (sLastKey.IsEmpty()) return true;
          CStr sPart = sLine;
          sPart.Trim();
          CStr& sValue = headers[sLastKey];
          sValue = sValue.IsEmpty() ? sPart : sValue + " " + sPart;
          return true;
        }
        const int nColon = sLine.Find(':');
        if (nColon < 0) {
          g_lf.WriteDateLogFmtA("  Bad Header Line, skip: %s\n", sLine.GetRawString());
          return true;
        }
        CStr sName = sLine.Left(nColon), sValue = sLine.Mid(nColon + 1);
        sName.Trim();
        sName.MakeLower();
        sValue.Trim();
        CStr sKey = sName, sOld;
        if (headers.Lookup(sKey, sOld)) {
          for (int n = 1;; n++) {
            sKey.Format("%s|%d", sName.GetRawString(), n);
            if (!headers.Lookup(sKey, sOld)) break;
          }
          if (sName == "from") {
            bSeveralFrom = true;
            g_lf.WriteDateLogFmtA("  Multiple From Header: %s\n", sValue.GetRawString());
          }
        }
        headers[sKey] = sValue;
        sLastKey = sKey;
        if (sName == "received") {
          g_lf.WriteDateLogFmtA("  ReceivedLine: %s\n", sValue.GetRawString());
          sLastReceived = sValue;
        }
        return true;
      },
      err, sErr);
}

bool TavFindHeaderLineInBody(const CStr& sText, const CStr& sName, CStr& sValue, TavTermErr& err,
                             CStr& sErr) {
  return ForEachLine(
      sText,
      [&](const CStr& sLine) {
        if (sLine.IsEmpty() || sLine[0] == ' ' || sLine[0] == '\t') return true;
        const int nColon = sLine.Find(':');
        if (nColon < 0) return true;
        CStr sKey = sLine.Left(nColon);
        sKey.Trim();
        sKey.MakeLower();
        if (!(sKey == sName)) return true;
        sValue = sLine.Mid(nColon + 1);
        sValue.Trim();
        g_lf.WriteDateLogFmtA("  TavFindHeaderLineInBody found Header %s := %s\n",
                              sName.GetRawString(), sValue.GetRawString());
        return false;
      },
      err, sErr);
}

bool TavParseBodyIntoMimeParts(const CStr& sBody, TavMailHeaderMap& headers,
                               TAV::CTavList<CStr>& parts, TavTermErr& err, CStr& sErr) {
  CStr sType;
  headers.Lookup("content-type", sType);
  if (!StrLeftEqNoCase(sType, "multipart")) {
    err = TavTErr_Failure;
    sErr = "not multipart content-type: " + sType;
    return false;
  }
  CStr sBoundary;
  TAV::CTavArray<CStr> params;
  GfSplitStringA(sType, 0, params, ';', true);
  for (size_t i = 1; i < params.GetCount(); i++) {
    const int nEq = params[i].Find('=');
    if (nEq < 0) continue;
    CStr sName = params[i].Left(nEq), sValue = params[i].Mid(nEq + 1);
    sName.Trim();
    sName.MakeLower();
    sValue.Trim();
    sValue.Trim('"');
    sValue.Trim('\'');
    if (sName == "boundary") {
      sBoundary = sValue;
      g_lf.WriteDateLogFmtA("  MIME boundary='%s'\n", sBoundary.GetRawString());
    }
  }
  const CStr sOpen = "--" + sBoundary, sClose = sOpen + "--";
  CStr sPart;
  bool bSeen = false;
  return ForEachLine(
      sBody,
      [&](const CStr& sLine) {
        if (sLine == sClose) {
          if (bSeen && !sPart.IsEmpty()) parts.AddTail(sPart);
          return false;
        }
        if (sLine == sOpen) {
          if (bSeen && !sPart.IsEmpty()) parts.AddTail(sPart);
          bSeen = true;
          sPart.Empty();
          return true;
        }
        sPart += sLine + "\r\n";
        return true;
      },
      err, sErr);
}
