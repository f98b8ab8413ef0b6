// tav-smb2-negotiate.h: the SMB2/3 NEGOTIATE (with the 3.1.1 negotiate
// contexts) and SESSION_SETUP bodies, and the texts of dialects and
// ciphers. Carried in `TavSmb2Message`; offsets counted "from the header"
// are the body offset plus 64.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "smb/tav-smb-unit.h"

// Models the two opening exchanges of an SMB2/3 connection as objects that turn themselves into
// bytes or are filled from them. The requests override only Write and the responses only Read,
// while the negotiate contexts override both, since the same kinds of context travel in either
// direction. A caller fills a request's public fields before Write, and looks at a response's
// public fields after Read has succeeded. Contexts of different kinds share one list through
// pointers to their base class, so a list is duplicated entry by entry with Clone.
enum EnTavSmbDialect : int32_t {
  TavSmbDialect_None = 0,
  TavSmbDialect_202 = 0x0202,
  TavSmbDialect_210 = 0x0210,
  TavSmbDialect_2FF = 0x02FF,
  TavSmbDialect_300 = 0x0300,
  TavSmbDialect_302 = 0x0302,
  TavSmbDialect_310 = 0x0310,
  TavSmbDialect_311 = 0x0311,
};

// These numbers are the cipher IDs that SMB 3.1.1 puts on the wire, so they must not be
// renumbered.
enum EnTavSmb3EncryptionAlgorithm : int32_t {
  TavSmb3Cipher_AES128CCM = 1,
  TavSmb3Cipher_AES128GCM = 2,
  TavSmb3Cipher_AES256CCM = 3,
  TavSmb3Cipher_AES256GCM = 4,
};

enum EnTavSmb3HashAlgorithm : int32_t { TavSmb3Hash_SHA512 = 1 };

TAV::CStringT<char> TavSmbDialectToString(int32_t nDialect);
TAV::CStringT<char> TavSmbEncryptionAlgorithmToString(int32_t nCipher);

// Base of the contexts kept in a TavSmb3ContextList. A new kind needs its own context ID and a
// Clone that copies its full type, because code holding only a base pointer cannot know what to
// copy.
class TavSmb3NegotiateContext : public TavSmbProtocolUnit {
 public:
  virtual uint16_t GetContextID() const = 0;
  // The result comes from new and belongs to the caller, who should put it into a unique_ptr at
  // once.
  virtual TavSmb3NegotiateContext* Clone() const = 0;
};

class TavSmb3PreauthIntegrityCapabilities : public TavSmb3NegotiateContext {
 public:
  void Init() {
    m_hashAlgorithms.clear();
    m_salt.clear();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  // Reads the context data (behind the 8-byte context header).
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // This ID tells the receiver how to interpret the context data; it has to differ from the 2 of
  // the encryption context.
  uint16_t GetContextID() const override { return 1; }
  TavSmb3NegotiateContext* Clone() const override {
    return new TavSmb3PreauthIntegrityCapabilities(*this);
  }
  // A 32-byte salt: the SHA-256 of a fresh nonce.
  bool GenerateSalt(TavTermErr& err, TAV::CStringT<char>& sErr);

  std::vector<int32_t> m_hashAlgorithms;
  std::vector<unsigned char> m_salt;
};

class TavSmb3EncryptionCapabilities : public TavSmb3NegotiateContext {
 public:
  void Init() { m_ciphers.clear(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t GetContextID() const override { return 2; }
  TavSmb3NegotiateContext* Clone() const override {
    return new TavSmb3EncryptionCapabilities(*this);
  }

  std::vector<int32_t> m_ciphers;
};

using TavSmb3ContextList = std::vector<std::unique_ptr<TavSmb3NegotiateContext>>;

// Holds its contexts by unique_ptr, so a request cannot be copied as a whole.
class TavSmb23NegotiateRequest : public TavSmbProtocolUnit {
 public:
  TavSmb23NegotiateRequest() { Init(); }
  void Init() {
    m_nSecurityMode = 0;
    m_nCapabilities = 0;
    TavNullifyGuid(m_clientGuid);
    m_dialects.clear();
  }
  // Clones every non-empty entry of the list, in order.
  void SetNegotiateContexts(const TavSmb3ContextList& list);
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;

  uint16_t m_nSecurityMode;
  uint32_t m_nCapabilities;
  TavPortGUID m_clientGuid;
  // Holds EnTavSmbDialect values as plain int32_t.
  std::vector<int32_t> m_dialects;
  TavSmb3ContextList m_contexts;
};

class TavSmb23NegotiateResponse : public TavSmbProtocolUnit {
 public:
  TavSmb23NegotiateResponse() { Init(); }
  void Init();
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  bool ReadNegotiateContextList(const unsigned char* p, unsigned long nRemain, uint16_t nCount,
                                unsigned long& nRead, TavTermErr& err, TAV::CStringT<char>& sErr);
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> GetSummaryStr() const;

  uint16_t m_nSecurityMode;
  int32_t m_nDialectRevision;
  TavPortGUID m_serverGuid;
  uint32_t m_nCapabilities;
  uint32_t m_nMaxTransactSize;
  uint32_t m_nMaxReadSize;
  uint32_t m_nMaxWriteSize;
  _FILETIME m_systemTime;
  _FILETIME m_serverStartTime;
  std::vector<TAV::CStringT<char>> m_mechList;
  TavSmb3ContextList m_contexts;
};

class TavSmb2SessionSetupRequest : public TavSmbProtocolUnit {
 public:
  void Init() { m_securityBuffer.clear(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  std::vector<unsigned char> m_securityBuffer;
};

// The constructor calls Init because m_nSessionFlags has no initializer of its own and would
// otherwise be indeterminate until a Read.
class TavSmb2SessionSetupResponse : public TavSmbProtocolUnit {
 public:
  TavSmb2SessionSetupResponse() { Init(); }
  void Init() {
    m_nSessionFlags = 0;
    m_securityBuffer.clear();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nSessionFlags;
  std::vector<unsigned char> m_securityBuffer;
};
