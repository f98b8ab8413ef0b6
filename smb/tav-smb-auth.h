// tav-smb-auth.h: SMB session authentication: the method interface, the
// NTLMv2-in-SPNEGO method and the SPNEGO token parser.
//
// The SMB connection creates one `ITavSmbAuthMethod` per negotiation,
// initialises it with a parameter map ("domain", "username", "password";
// UTF-8), and passes security tokens through `ComposeOutMessage` and
// `ParseInMessage` until `IsAuthSuccessful`; it then exports the session
// key for signing.
//
//   TavSmbNtlm2Auth auth;
//   auth.Initialize(params, err, sErr);
//   auth.ComposeOutMessage(tok, err, sErr);   // NegTokenInit(NEGOTIATE)
//   auth.ParseInMessage(reply, err, sErr);    // NegTokenResp(CHALLENGE)
//   auth.ComposeOutMessage(tok, err, sErr);   // NegTokenResp(AUTHENTICATE)
//   auth.ParseInMessage(reply, err, sErr);    // accept-completed
//   auth.ExportSessionKey(key, err, sErr);
//
// `TavSPNEGOParser` reads the NegTokenInit of a NEGOTIATE response (the
// mechanisms the server offers) and the NegTokenResp of each
// SESSION_SETUP response (negotiation state and the mechanism's token),
// a small subset of X.690 DER read one byte at a time from a stream.
//
// Thread-safety: a method object is used by one thread at a time; the
// parser and `ComposeSecurityBuffer` hold no state.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-ntlm.h"

class TavStream;

using TavSmbAuthParams = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

class ITavSmbAuthMethod {
 public:
  virtual ~ITavSmbAuthMethod() = default;
  virtual TAV::CStringT<char> GetName() const = 0;
  virtual bool Initialize(const TavSmbAuthParams& params, TavTermErr& err,
                          TAV::CStringT<char>& sErr) = 0;
  virtual bool ComposeOutMessage(TAV::CTavArray<unsigned char>& arrOut, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) = 0;
  virtual bool ParseInMessage(const TAV::CTavArray<unsigned char>& arrIn, TavTermErr& err,
                              TAV::CStringT<char>& sErr) = 0;
  virtual bool IsAuthSuccessful() const = 0;
  virtual bool IsLastMessage() const = 0;
  virtual bool ExportSessionKey(TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                                TAV::CStringT<char>& sErr) = 0;
  virtual bool GetServerSuppliedServerName(TAV::CStringT<char>& sName) const = 0;
};

// NTLMv2 messages inside SPNEGO (RFC 4178). States: 0 nothing sent, 1
// NEGOTIATE sent, 2 CHALLENGE accepted, 3 AUTHENTICATE sent, 4 succeeded,
// 5 refused.
class TavSmbNtlm2Auth : public ITavSmbAuthMethod {
 public:
  TavSmbNtlm2Auth() = default;

  // "NTLMv2".
  TAV::CStringT<char> GetName() const override;
  // Resets the exchange and takes "domain", "username" and "password";
  // state 0. Always true.
  bool Initialize(const TavSmbAuthParams& params, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override;
  // State 0: the NEGOTIATE_MESSAGE (with signing) in a NegTokenInit; state
  // 2: the AUTHENTICATE_MESSAGE in a NegTokenResp. Other states: kind 6,
  // "NTLMv2: bad sequence (no send in state %d)".
  bool ComposeOutMessage(TAV::CTavArray<unsigned char>& arrOut, TavTermErr& err,
                         TAV::CStringT<char>& sErr) override;
  // State 1: the server's NegTokenResp with the CHALLENGE_MESSAGE; state 3:
  // the final NegTokenResp (accept-completed: state 4; reject: kind 7
  // "bad credentials (rejected)", state 5). Other states: kind 6,
  // "NTLMv2: bad sequence (no receive in state %d)".
  bool ParseInMessage(const TAV::CTavArray<unsigned char>& arrIn, TavTermErr& err,
                      TAV::CStringT<char>& sErr) override;
  bool IsAuthSuccessful() const override { return m_nState == 4; }
  bool IsLastMessage() const override { return m_nState == 3; }
  // The 16-byte exported session key, in state 4 only.
  bool ExportSessionKey(TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                        TAV::CStringT<char>& sErr) override;
  // The MsvAvNbComputerName of the server's CHALLENGE_MESSAGE.
  bool GetServerSuppliedServerName(TAV::CStringT<char>& sName) const override;

  // Wraps one NTLM message: bFirst gives the 74-byte NegTokenInit form for
  // the 40-byte NEGOTIATE_MESSAGE, otherwise the NegTokenResp form (N + 16
  // bytes, two-byte long lengths). A message above 65523 bytes: kind 6,
  // arrOut unchanged.
  static bool ComposeSecurityBuffer(bool bFirst, const TAV::CTavArray<unsigned char>& arrMessage,
                                    TAV::CTavArray<unsigned char>& arrOut, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);

  int32_t GetState() const { return m_nState; }

  int32_t m_nState = 0;
  TavNtlmV2Auth m_ntlm;
};

// negState of a NegTokenResp (other values pass through as numbers).
enum EnTavSPNEGOResult : uint32_t {
  TavSPNEGO_AcceptCompleted = 0,
  TavSPNEGO_AcceptIncomplete = 1,
  TavSPNEGO_Reject = 2,
  TavSPNEGO_RequestMic = 3,
};

// The short name of a mechanism OID ("NTLMSSP", "KRB5", ...); the dotted
// text itself for an OID the table does not name.
TAV::CStringT<char> TavSmbAuthOIDToName(const TAV::CStringT<char>& sOid);

class TavSPNEGOParser {
 public:
  // The names of the mechanisms a NegTokenInit offers, in token order.
  static bool ParseNegTokenInit(const unsigned char* pBuf, unsigned long nLength,
                                TAV::CTavList<TAV::CStringT<char>>& mechs, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
  // negState and responseToken of a NegTokenResp; the supportedMech name is
  // returned empty.
  static bool ParseNegTokenTarg(const unsigned char* pBuf, unsigned long nLength,
                                EnTavSPNEGOResult& eState, TAV::CStringT<char>& sSupportedMech,
                                TAV::CTavArray<unsigned char>& arrToken, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

  // Element readers (one-byte identifiers; lengths of 1 to 7 bytes).
  static bool ASN1ReadHead(TavStream* pStream, unsigned char& nId, unsigned long long& nLen,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
  static bool ASN1ReadObject(TavStream* pStream, const TAV::CStringT<char>& sName,
                             unsigned char nBits, unsigned char nTag, unsigned long long& nLen,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
  static bool ASN1ReadSequence(TavStream* pStream, const TAV::CStringT<char>& sName,
                               unsigned long long& nLen, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  static bool ASN1ReadOID(TavStream* pStream, const TAV::CStringT<char>& sName,
                          TAV::CStringT<char>& sOid, TavTermErr& err, TAV::CStringT<char>& sErr);
  static bool ASN1ReadOIDValue(TavStream* pStream, unsigned long long nLen,
                               TAV::CStringT<char>& sOid, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  static bool ASN1ReadInteger(TavStream* pStream, const TAV::CStringT<char>& sName,
                              unsigned long long& nValue, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
  static bool ASN1ReadIntegerValue(TavStream* pStream, unsigned long long nLen,
                                   unsigned long long& nValue, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);
};
