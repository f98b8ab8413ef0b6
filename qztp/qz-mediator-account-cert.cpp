// qz-mediator-account-cert.cpp: a new certificate for a computer of the
// account, issued by the mediator for a public key of ours.
#include "portable/crypto/tav-rsa.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-mediator-account-internal.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char kPemCertBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kPemCertEnd[] = "-----END CERTIFICATE-----";
// The kind a stream read reports at the end of the data.
constexpr TavErrType kEndOfStream = static_cast<TavErrType>(19);

bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// The key of the request: the one given, or a new pair whose private half
// goes into `sPrivateKey`. `sPublicKey` is its public half.
bool PrepareKey(CStr& sPrivateKey, CStr& sPublicKey, TavTermErr& err, CStr& sErr) {
  if (!sPrivateKey.IsEmpty()) {
    g_lf.WriteDateLogA("TavQzAccountGetNewCertificate: use existing private key\n");
    if (TavRSAGetPublicKeyFromPrivateKey(sPrivateKey, sPublicKey, err, sErr)) return true;
    err = TavTErr_Failure;
    sErr.Insert(0, "extracting public key from private key: ");
    return false;
  }
  g_lf.WriteDateLogA("TavQzAccountGetNewCertificate: generating new key pair\n");
  if (!TavRSAGenerateKeyPair(kQzCertKeyBits, kQzCertKeyExponent, sPrivateKey, sPublicKey, err,
                             sErr)) {
    err = TavTErr_Failure;
    sErr.Insert(0, "generating key pair: ");
    return false;
  }
  g_lf.WriteDateLogA("TavQzAccountGetNewCertificate: key pair generated\n");
  return true;
}

}  // namespace

bool QzParseNewCertificateReply(const CStr& sBody, CStr& sCert, CStr& sChain, TavTermErr& err,
                                CStr& sErr) {
  sCert.Empty();
  sChain.Empty();
  CStr sText = sBody;
  TavStrStream stream(sText);
  if (!stream.Open(true, err, sErr)) return false;
  bool bInChain = false, bCertDone = false;
  CStr sLine;
  for (;;) {
    TavTermErr errLine;
    CStr sLineErr;
    if (!TavStreamReadLine(stream, sLine, errLine, sLineErr)) {
      if (errLine == kEndOfStream) return true;
      err = errLine;
      sErr = CStr("parsing response: ") + sLineErr;
      return false;
    }
    if (!bInChain && sLine.CompareNoCase(kPemCertBegin) != 0) continue;
    bInChain = true;
    sChain += sLine + "\n";
    if (bCertDone) continue;
    sCert += sLine + "\n";
    bCertDone = sLine.CompareNoCase(kPemCertEnd) == 0;
  }
}

bool TavQzAccountGetNewCertificate(const QztpProduct& product, const QzAccountInfo& acct,
                                   CStr& sPrivateKey, CStr& sCert, CStr& sChain, TavTermErr& err,
                                   CStr& sErr) {
  g_lf.WriteDateLogFmtA("TavQzAccountGetNewCertificate: user_id=%s sSubjectComputerNameA=%s\n",
                        acct.UserId.GetRawString(), acct.CompId.GetRawString());
  sCert.Empty();
  sChain.Empty();
  int nPos = -1;
  TavTermErr errAddr;
  CStr sAddrErr;
  if (TavIsGoodEmailAddr(acct.UserId, true, nPos, errAddr, sAddrErr))
    return Fail(err, sErr, "translate E-mail into User ID first");
  if (acct.CompId.IsEmpty()) return Fail(err, sErr, "empty subject computer name");
  CStr sPublicKey;
  if (!PrepareKey(sPrivateKey, sPublicKey, err, sErr)) return false;
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "NEWCERT", acct.UserId, acct.CompId);
  txn.m_reqHeaders.SetOutHeader("subject-computer-name", acct.CompId);
  txn.m_sSendBodyStrA = sPublicKey;
  txn.m_nSendBodyLen = sPublicKey.GetLength();
  if (!QzMedAcctSend(product, "certs", acct.UserId, acct.GetPwd(), txn, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountGetNewCertificate: err=%s\n", sErr.GetRawString());
    return false;
  }
  return QzParseNewCertificateReply(txn.m_sRecvBodyStrA, sCert, sChain, err, sErr);
}
