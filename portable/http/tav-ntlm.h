// tav-ntlm.h: the NTLMv2 messages of the client side (MS-NLMP) and the
// HTTP client's NTLM exchange built on them.
//
// `TavNtlmV2Auth` builds the NEGOTIATE_MESSAGE, reads the server's
// CHALLENGE_MESSAGE with its target information (AV pairs) and builds the
// AUTHENTICATE_MESSAGE with the NTLMv2 response, the exchanged session key
// (RC4) and a MIC (HMAC-MD5). It makes and reads raw NTLM messages only:
// SMB wraps them in SPNEGO (smb/), HTTP in Base64 after the scheme word
// "NTLM" (`TavNtlmAuth`, tav-http-auth.h). The messages live here, below
// both, so that the HTTP client and the SMB client share one
// implementation.
//
// Usage:
//   TavNtlmV2Auth ntlm;
//   ntlm.m_sUserNameW = u"alice"; ntlm.m_sDomainW = u"CORP"; ntlm.m_sPasswordW = ...;
//   ntlm.GetNegotiateMessage(0x10, arrNegotiate);            // send it
//   ntlm.ParseChallengeMessage(arrChallenge, sErr);          // the server's answer
//   ntlm.GetAuthenticateMessage(arrAuthenticate, sErr);      // send it
//   ... ntlm.m_arrExportedSessionKey is the session key.
//
// Wire integers are little-endian; wire strings UTF-16LE without a
// terminator. Thread-safety: one object serves one exchange on one thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time-convert.h"

// Flags of the NEGOTIATE_MESSAGE and the AUTHENTICATE_MESSAGE (MS-NLMP
// names): UNICODE, REQUEST_TARGET, NTLM, EXTENDED_SESSIONSECURITY,
// TARGET_INFO, VERSION, 128 and KEY_EXCH.
inline constexpr uint32_t kTavNtlmV2Flags = 0x62880205;
inline constexpr uint32_t kTavNtlmFlagSign = 0x00000010;
inline constexpr uint32_t kTavNtlmFlagRequestTarget = 0x00000004;
inline constexpr uint32_t kTavNtlmFlagAlwaysSign = 0x00008000;
inline constexpr uint32_t kTavNtlmFlagTargetInfo = 0x00800000;

// Sizes of the fixed parts of the messages.
inline constexpr int kTavNtlmNegotiateSize = 40;
inline constexpr int kTavNtlmChallengeHeaderSize = 56;
inline constexpr int kTavNtlmAuthenticateHeaderSize = 88;
inline constexpr int kTavNtlmMicOffset = 72;

// One AV pair of the target information. AvId 0xFFFF in a default pair.
// Ids: 1 to 5 and 9 text, 6 flags, 7 time stamp, 8 and 10 bytes.
class TavNtlmAVPair {
 public:
  using tav_relocatable = std::true_type;  // strings and an array: no inner pointers

  TavNtlmAVPair();
  TavNtlmAVPair(const TavNtlmAVPair& other);
  TavNtlmAVPair& operator=(const TavNtlmAVPair& other);
  void CopyFrom(const TavNtlmAVPair& other);

  // 4 plus the value's size on the wire; 0 for an id without a value form
  // or a text that does not convert.
  int GetBufferSize() const;
  // Writes AvId, AvLen and the value at pOut; the bytes written, or 0 for a
  // null output, a value of 65535 bytes or more or an id without a value
  // form.
  int Write(unsigned char* pOut) const;
  // One line for logs ("NetBIOSComputerName: SERVER", "Flags: 0x2", ...).
  TAV::CStringT<char16_t> ToStr() const;

  uint32_t m_nAvId;
  TAV::CStringT<char16_t> m_sValueW;         // ids 1 to 5 and 9
  uint32_t m_nFlags;                         // id 6
  FILETIME m_ftTimeStamp;                    // id 7
  TAV::CTavArray<unsigned char> m_arrBytes;  // ids 8 and 10
};

class TavNtlmV2Auth {
 public:
  TavNtlmV2Auth();

  // Empties the credentials, the server's challenge, flags, version and
  // target name and the saved messages. The AV pairs, the nonces and the
  // session base key stay until the next parse or AUTHENTICATE_MESSAGE.
  void Init();

  // The 40-byte NEGOTIATE_MESSAGE with kTavNtlmV2Flags | nExtraFlags into
  // arrOut; a copy is kept for the MIC.
  void GetNegotiateMessage(uint32_t nExtraFlags, TAV::CTavArray<unsigned char>& arrOut);
  // Reads the server's CHALLENGE_MESSAGE; false with the reason in sErr
  // ("input too small (expected >= 56 bytes, got %d", "bad signature (%s)",
  // "bad MessageType (%d)", "bad TargetInfoLength", "bad AVPair::AvId %d",
  // ...). A copy of the input is kept either way.
  bool ParseChallengeMessage(const TAV::CTavArray<unsigned char>& arrIn, TAV::CStringT<char>& sErr);
  // The AUTHENTICATE_MESSAGE answering the parsed challenge into arrOut,
  // with a fresh client challenge and session key. Anonymous when user name
  // and password are both empty. Failure: false with the reason ("empty
  // server challenge", "failed to compute NTOWFv2: ...", ...).
  bool GetAuthenticateMessage(TAV::CTavArray<unsigned char>& arrOut, TAV::CStringT<char>& sErr);
  // The same with the client challenge (8 bytes) and the exported session
  // key (16 bytes) given, for tests that check known answers.
  bool GetAuthenticateMessageWithNonces(const unsigned char* pClientChallenge,
                                        const unsigned char* pExportedKey,
                                        TAV::CTavArray<unsigned char>& arrOut,
                                        TAV::CStringT<char>& sErr);

  // Steps of the three messages.
  static void PutSignature(unsigned char*& p);
  static void PutFieldDescriptor(uint32_t nLength, uint32_t nOffset, unsigned char*& p);
  static void PutVersion(unsigned char*& p);
  static bool ParseChallengeHeader(const TAV::CTavArray<unsigned char>& arrIn,
                                   uint32_t& nServerFlags, uint32_t& nTargetNameLen,
                                   uint32_t& nTargetNameOffset, uint32_t& nTargetInfoLen,
                                   uint32_t& nTargetInfoOffset, uint32_t& nHeaderSize,
                                   TAV::CStringT<char>& sErr);
  bool ParseAVPairs(const unsigned char* pBytes, uint16_t nLength, TAV::CStringT<char>& sErr);
  static bool GenerateNonces(TAV::CTavArray<unsigned char>& arrClientChallenge,
                             TAV::CTavArray<unsigned char>& arrExportedKey, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
  // NTOWFv2 of the credentials into the 16 bytes at pOut.
  bool ComputeNTOWFv2(unsigned char* pOut, TAV::CStringT<char>& sErr) const;
  // MsvAvFlags set to 2 with the server's ALWAYS_SIGN, else 0 (appended
  // when missing); a time stamp of the current whole second appended when
  // the server sent none.
  void CompleteAVPairs();
  // The NTLMv2 client blob over the AV pairs and the client challenge; the
  // time stamp is the first MsvAvTimestamp pair's (zero when there is none).
  bool ComputeTemp(TAV::CTavArray<unsigned char>& arrTemp, FILETIME& ftTimeStamp,
                   TAV::CStringT<char>& sErr) const;
  // NTProofStr (16 bytes at pProof) over the server challenge and the
  // blob, the session base key (kept) and the exported session key under
  // RC4 of it.
  bool ComputeResponse(const unsigned char* pNtowf, const TAV::CTavArray<unsigned char>& arrTemp,
                       unsigned char* pProof, TAV::CTavArray<unsigned char>& arrEncryptedKey,
                       TAV::CStringT<char>& sErr);
  static bool PutStringUTF16LE(const TAV::CStringT<char16_t>& s,
                               TAV::CTavArray<unsigned char>& arrOut, TAV::CStringT<char>& sErr);
  static void PutAuthenticateHeader(bool bAnonymous, uint32_t nPayloadOffset,
                                    const TAV::CTavArray<unsigned char>& arrLm,
                                    const TAV::CTavArray<unsigned char>& arrNt,
                                    const TAV::CTavArray<unsigned char>& arrDomain,
                                    const TAV::CTavArray<unsigned char>& arrUser,
                                    const TAV::CTavArray<unsigned char>& arrWorkstation,
                                    const TAV::CTavArray<unsigned char>& arrEncryptedKey,
                                    TAV::CTavArray<unsigned char>& arrHeader);
  // HMAC-MD5 under the exported session key over the saved negotiate, the
  // saved challenge and the message with its MIC field taken as zero.
  bool ComputeMIC(const TAV::CTavArray<unsigned char>& arrMessage, int nHeaderSize,
                  unsigned char* pMic, TAV::CStringT<char>& sErr) const;
  bool PutAVPairs(TAV::CTavArray<unsigned char>& arrOut, TAV::CStringT<char>& sErr) const;

  TAV::CStringT<char16_t> m_sUserNameW;
  TAV::CStringT<char16_t> m_sDomainW;  // used as given, never upper-cased
  TAV::CStringT<char16_t> m_sPasswordW;
  TAV::CTavArray<unsigned char> m_arrServerChallenge;  // 8 bytes after a parse
  uint32_t m_nServerFlags;
  uint8_t m_nServerVersionMajor;
  uint8_t m_nServerVersionMinor;
  uint16_t m_nServerVersionBuild;
  uint8_t m_nServerNtlmRevision;
  TAV::CStringT<char16_t> m_sTargetNameW;
  TAV::CTavList<TavNtlmAVPair> m_avPairs;
  TAV::CTavArray<unsigned char> m_arrClientChallenge;     // 8 bytes
  TAV::CTavArray<unsigned char> m_arrExportedSessionKey;  // 16 bytes; secret
  TAV::CTavArray<unsigned char> m_arrSessionBaseKey;      // 16 bytes; secret
  TAV::CTavArray<unsigned char> m_arrSavedNegotiate;
  TAV::CTavArray<unsigned char> m_arrSavedChallenge;
};

// ---------------------------------------------------------------------------
// NTLMv1 (MS-NLMP without extended session security): weak, sent only
// where a per-server setting allows it (the SMB1 logon of an old server,
// the HTTP "NTLM" scheme of a server named in `TavHttpIsNtlmV1Allowed`).

// Expands the 56 key bits at pIn (7 bytes) into an odd-parity DES key at
// pOut (8 bytes).
void GetDESKey(const unsigned char* pIn, unsigned char* pOut);
// The NT hash: MD4 of the password in UTF-16LE (at most 1023 units).
// False for a null output.
bool GetMD4Hash(const TAV::CStringT<char16_t>& sPassword, unsigned char* pOut);
// The LM hash (LMOWFv1 of the upper-cased UTF-8 password); false for a
// password of more than 14 units or a null output.
bool GetLmHash(const TAV::CStringT<char16_t>& sPassword, unsigned char* pOut);
// DESL: the 8-byte challenge under the three DES keys of the 16-byte hash
// padded to 21 bytes, into 24 bytes at pOut. False for a null pointer.
bool GetLmResp(const unsigned char* pHash, const unsigned char* pChallenge, unsigned char* pOut);
