// tav-mime-parts.cpp: multipart mail parts in the SMTP data phase; see
// tav-mime-parts.h.
#include "portable/mail/smtp/tav-mime-parts.h"

#include <vector>

#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-file-io.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr PartHeader(const CStr& sBoundary, const CStr& sType, const CStr& sDisp, const char* pszTe) {
  CStr s = "--" + sBoundary + "\r\n";
  if (!sDisp.IsEmpty()) s += "Content-Disposition: " + sDisp + "\r\n";
  s += "Content-Type: " + sType + "\r\n";
  if (pszTe != nullptr) s += pszTe;
  s += "\r\n";
  return s;
}

// Sends the header, then the file's pieces of `nPiece` bytes through
// `encode` (which appends a piece's encoded form).
template <typename F>
bool SendFilePart(vSocket& sock, const CStr& sHeader, const CStr& sPath, uint32_t nPiece, F encode,
                  TavTermErr& err, CStr& sErr) {
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) return false;
  if (!sock.SendString(sHeader, err, sErr)) return false;
  std::vector<unsigned char> buf(nPiece);
  bool bLineStart = true;
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(h, buf.data(), nPiece, nRead, err, sErr)) {
      if (err == TavTErr_Network) err = TavTErr_Failure;  // a local file error: no retry
      return false;
    }
    if (nRead == 0) break;
    CStr sOut;
    encode(buf.data(), nRead, sOut);
    if (!sock.SendString(TavSmtpDotStuff(sOut, bLineStart), err, sErr)) return false;
  }
  return true;
}

}  // namespace

CStr TavSmtpDotStuff(const CStr& sText, bool& bLineStart) {
  CStr out;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char c = sText[i];
    if (bLineStart && c == '.') out.AppendChar('.');
    out.AppendChar(c);
    bLineStart = c == '\n';
  }
  return out;
}

bool TavMIMEgenBoundary(CStr& sBoundary, CStr& /*sUnused*/) {
  unsigned char ab[16];
  TavGenerateRandomBytes(ab, sizeof(ab));
  sBoundary.Empty();
  for (unsigned char b : ab) sBoundary.AppendFormat("%02X", b);
  return true;
}

bool TavSendMIMEpartString(vSocket& sock, const CStr& sBoundary, const CStr& sContentType,
                           const CStr& sDisposition, const CStr& sText, TavTermErr& err,
                           CStr& sErr) {
  bool bLineStart = true;
  return sock.SendString(
      TavSmtpDotStuff(PartHeader(sBoundary, sContentType, sDisposition, nullptr) + sText + "\r\n",
                      bLineStart),
      err, sErr);
}

bool TavSendMIMEpartFileQuotedPrintable(vSocket& sock, const CStr& sBoundary,
                                        const CStr& sContentType, const CStr& sDisposition,
                                        const CStr& sPath, TavTermErr& err, CStr& sErr) {
  const CStr sHeader = PartHeader(sBoundary, sContentType, sDisposition,
                                  "Content-Transfer-Encoding: quoted-printable\r\n");
  // Line ends go out as CR LF, the canonical form of a text (RFC 2045): a
  // bare LF becomes CR LF and a bare CR "=0D", so that the server sees the
  // file's lines as lines, dot-stuffed where they begin with ".", and no
  // bare line end can pass for the end of the data.
  bool bPendingCR = false;
  auto encode = [&bPendingCR](const unsigned char* p, uint32_t n, CStr& out) {
    for (uint32_t i = 0; i < n; i++) {
      const unsigned char c = p[i];
      if (bPendingCR) {
        bPendingCR = false;
        if (c == '\n') {
          out += "\r\n";
          continue;
        }
        out += "=0D";
      }
      if (c == '\r') {
        bPendingCR = true;
      } else if (c == '\n') {
        out += "\r\n";
      } else if (c == ' ' || (c >= 0x21 && c <= 0x7E && c != '=')) {
        out.AppendChar(static_cast<char>(c));
      } else {
        out.AppendFormat("=%02X", c);
      }
    }
  };
  return SendFilePart(sock, sHeader, sPath, 262144, encode, err, sErr) &&
         sock.SendString(bPendingCR ? "=0D\r\n" : "\r\n", err, sErr);
}

bool TavSendMIMEpartFileBase64(vSocket& sock, const CStr& sBoundary, const CStr& sContentType,
                               const CStr& sDisposition, const CStr& sPath, TavTermErr& err,
                               CStr& sErr) {
  const CStr sHeader =
      PartHeader(sBoundary, sContentType, sDisposition, "Content-Transfer-Encoding: base64\r\n");
  auto encode = [](const unsigned char* p, uint32_t n, CStr& out) {
    out = TavBase64EncodeBinary(p, static_cast<int>(n), false) + "\r\n";
  };
  return SendFilePart(sock, sHeader, sPath, 60, encode, err, sErr);
}
