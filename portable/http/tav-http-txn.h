// tav-http-txn.h: the value types of an HTTP client request.
//
// `TavHttpConnectoid` says where to connect and how, `TavHttpTxn` holds one
// request and its response, and `CTavHttpHeaders` is the header collection
// of requests and responses on both the client and the server side. Also
// the small helpers that neutralise header text and format headers and
// body lengths for log lines; those helpers never put the values of the
// credential and cookie headers into a log text (see
// `TavIsSecretHttpHeader`).
//
// Thread-safety: these are plain values without locks; one object is used
// by one thread at a time, distinct objects from any threads.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-cookies.h"

// One header: the name as the caller passed it (or as it was received) and
// its value.
class CTavHttpHeader {
 public:
  CTavHttpHeader() = default;
  CTavHttpHeader(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sValue)
      : m_sNameA(sName), m_sValueA(sValue) {}
  CTavHttpHeader(const CTavHttpHeader&) = default;
  CTavHttpHeader& operator=(const CTavHttpHeader&) = default;

  TAV::CStringT<char> m_sNameA;
  TAV::CStringT<char> m_sValueA;
};

// The header collection: an ordered multimap from a key to a header record.
// Keys compare without regard to case ("Host" and "host" are one key) and
// are walked in ascending order; among equal keys the entry inserted last
// comes first, and every lookup by key finds that first entry.
//
// Iteration: `GetHeadPosition`, then `GetNext` (or `GetNextAssoc`) until the
// position is null (backwards: `GetTailPosition`, `GetPrev`);
// `GetKeyAt` / `GetValueAt` read without moving. A
// position stays valid until its entry is removed or the collection emptied.
// Allocation failure raises `TAV::CTavMemoryException` (collection unchanged).
class CTavHttpHeaders {
 public:
  using CTree = TAV::CRBTree<TAV::CStringT<char>, CTavHttpHeader,
                             TAV::CStringElementTraitsI<TAV::CStringT<char>>>;
  using CPair = CTree::CPair;

  CTavHttpHeaders() : m_tree(10) {}
  ~CTavHttpHeaders() = default;
  // A copy holds every entry of the other collection, repeated keys included.
  CTavHttpHeaders(const CTavHttpHeaders& other);
  // Removes every entry, then stores the other's entries in its iteration
  // order with find-or-insert semantics: the result holds one entry per key,
  // for a repeated key the header of the last one walked (the oldest).
  CTavHttpHeaders& operator=(const CTavHttpHeaders& other);

  void Empty() { m_tree.RemoveAll(); }
  bool IsEmpty() const { return m_tree.IsEmpty(); }
  uint64_t GetCount() const { return m_tree.GetCount(); }

  // Nothing when sName or sValue is empty; otherwise replaces the header of
  // the first entry with key sName by (sName, sValue), or inserts one.
  void SetOutHeader(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sValue);
  // Nothing when sName or sValue is empty; otherwise inserts a further
  // entry under sName, also when the key exists (it then comes first).
  void SetOutHeaderNU(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sValue);
  // Inserts a further entry under sKey holding `header`, whatever its
  // contents; the header readers use the lower-cased name as key.
  void InsertEntry(const TAV::CStringT<char>& sKey, const CTavHttpHeader& header);
  // `SetOutHeader` with the record's name and value.
  void AddHeader(const CTavHttpHeader& header) { SetOutHeader(header.m_sNameA, header.m_sValueA); }
  // `SetOutHeader` for every header of `other`, in its iteration order.
  void AddHeaders(const CTavHttpHeaders& other);
  // Removes every entry with key sName.
  void RemoveHeader(const TAV::CStringT<char>& sName);

  // The value of the first entry with key sName, or an empty string.
  TAV::CStringT<char> GetInHeader(const TAV::CStringT<char>& sName) const;
  // The header of the first entry with key sName, or null.
  CTavHttpHeader* Lookup(const TAV::CStringT<char>& sName);
  const CTavHttpHeader* Lookup(const TAV::CStringT<char>& sName) const;

  // Splits sText into lines at "\n" (one trailing "\r" removed), each line
  // at its first ": " into name and value (no separator: the whole line is
  // the name, the value empty) and calls `SetOutHeader` for each.
  void ParseLinesSimple(TAV::CStringT<char> sText);

  // name "=" value "|" for every header in iteration order, with the value
  // of a secret header (`TavIsSecretHttpHeader`) replaced by "[redacted]".
  // The text is meant for logs and tests: it is not in printable form.
  TAV::CStringT<char> GetShortStrA() const;

  __POSITION* GetHeadPosition() const { return m_tree.GetHeadPosition(); }
  const CPair* GetNext(__POSITION*& pos) const { return m_tree.GetNext(pos); }
  void GetNextAssoc(__POSITION*& pos, TAV::CStringT<char>& sKey, CTavHttpHeader& header) const {
    m_tree.GetNextAssoc(pos, sKey, header);
  }
  __POSITION* GetTailPosition() const { return m_tree.GetTailPosition(); }
  const CPair* GetPrev(__POSITION*& pos) const { return m_tree.GetPrev(pos); }
  const TAV::CStringT<char>& GetKeyAt(__POSITION* pos) const { return m_tree.GetKeyAt(pos); }
  const CTavHttpHeader& GetValueAt(__POSITION* pos) const { return m_tree.GetValueAt(pos); }
  CTavHttpHeader& GetValueAt(__POSITION* pos) { return m_tree.GetValueAt(pos); }

 private:
  CTree m_tree;
};

// The target of a client request. Defaults are those of the constructor's
// member initialisers; `Empty` restores them.
class TavHttpConnectoid {
 public:
  TavHttpConnectoid() = default;

  void Empty() { *this = TavHttpConnectoid(); }
  // Retry count = nRetries; the connect, send, receive and after-first-byte
  // receive time-outs all = nTimeoutSec.
  void SetTimeoutRetries(int nTimeoutSec, int nRetries);

  TAV::CStringT<char> m_sUrlA;          // "http://", "https://" or "file://" URL
  TAV::CStringT<char> m_sHostA;         // host name or address of the server
  TAV::CStringT<char> m_sConnectAddrA;  // when set, resolved and connected to instead of the host
  int32_t m_nPort = 0;
  bool m_bSSL = false;                 // speak TLS to the server
  uint32_t m_nSslFlags = 0x330;        // option bits for the socket's switch to TLS
  TAV::CStringT<char> m_sUserIdA;      // user id for server authentication
  TAV::CStringT<char> m_sPasswordA;    // password; never logged
  TAV::CStringT<char> m_sClientCertA;  // client certificate with key; empty = none
  bool m_bSkipCertCheck = false;       // do not verify the server's certificate
  bool m_bKeepCookies = false;         // the connection keeps a cookie jar
  bool m_bAllowIPv6 = true;
  bool m_bUseWinInet = false;                   // no such stack here: a connection with it fails
  bool m_bUseProxy = true;                      // the process's effective proxy may be used
  bool m_bUseFtpProxy = false;                  // connect through the manual FTP proxy
  int32_t m_nRetries = 1;                       // attempts to open the socket
  int32_t m_nConnectTimeoutSec = 0;             // 0 = the socket layer's default
  int32_t m_nSendTimeoutSec = 90;               // 0 = 90
  int32_t m_nRecvTimeoutSec = 90;               // until the first bytes; 0 = 90
  int32_t m_nRecvTimeoutAfterFirstByteSec = 0;  // 0 = keep the receive time-out
};

// Where a request body comes from, or where a response body goes.
enum TavBodyMode : int32_t {
  TavBody_Str = 0,      // the body text of the transaction
  TavBody_Buf = 1,      // the caller's buffer (request side)
  TavBody_CallSeq = 2,  // the caller sends or reads the body on the socket
};

class TavHttpConnection;

// One request and its response. Defaults are those of `Empty`.
class TavHttpTxn {
 public:
  TavHttpTxn() { Empty(); }
  TavHttpTxn(const TavHttpTxn& other) = default;
  TavHttpTxn& operator=(const TavHttpTxn& other) = default;

  // Every field back to its default: headers and cookies emptied, strings
  // emptied, body pointer null.
  void Empty();
  // The value of the response header sName (any case), or an empty string.
  TAV::CStringT<char> GetRecvHeader(const TAV::CStringT<char>& sName) const {
    return m_respHeaders.GetInHeader(sName);
  }
  // The request body text becomes the nCount bytes at pData (none when
  // nCount <= 0) and the request body length nCount (0 when negative).
  void SetSendBinString(const void* pData, int nCount);
  // Response body reception and the request CRC header: contracts in
  // tav-http-recv-body.h, which also declares what they use.
  bool RecvBodyBuf(TavHttpConnection& conn, void* pBuf, uint32_t nBufSize, uint32_t& nPlaced,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RecvBodyStr(TavHttpConnection& conn, TAV::CStringT<char>& sBody, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
  void Crc32RequestBody();

  TAV::CStringT<char> m_sMethodA;   // "GET", "POST", "HEAD", "CONNECT" ...
  TAV::CStringT<char> m_sApiVerbA;  // application verb of an API request
  TAV::CStringT<char> m_sUriA;      // request target (path and query)
  TAV::CStringT<char> m_sApiPathA;  // URL-escaped path argument of an API request
  CTavHttpHeaders m_reqHeaders;
  bool m_bAddStdHeaders;                // sender adds Date, Connection, User-Agent
  int32_t m_nReqBodyMode;               // a `TavBodyMode`
  TAV::CStringT<char> m_sSendBodyStrA;  // the body in mode 0
  const unsigned char* m_pSendBody;     // the body bytes; not owned
  int64_t m_nSendBodyLen;               // bytes; -2 chunked; other negatives refused
  int32_t m_nReqHeaderLen;              // bytes of the request as sent
  bool m_bCheckStatus;                  // non-2xx/304 is a failure, auth step or redirect
  bool m_bFollowRedirects;              // 301, 302, 303, 305, 307, 308 followed
  bool m_bRetryAfterNetErr;             // send once more on a new connection
  bool m_bCheckSeqNo;                   // check the response's sequence number
  TavTermErr m_errServer;               // kind the server reported in "x-tav-err"
  TAV::CStringT<char> m_sErrTextA;      // "server: " + the server's reason header
  int32_t m_nStatus;                    // 0 before a response arrives
  TAV::CStringT<char> m_sReasonA;       // reason phrase of the status line
  CTavHttpHeaders m_respHeaders;        // received; keys in lower case
  CTavHttpCookies m_respCookies;        // the cookies of this response
  int32_t m_nRespBodyMode;              // a `TavBodyMode` (0 or 2)
  bool m_bRecvUntilClose;               // no length, not chunked: body runs to close
  bool m_bRespBodyComplete;             // whole body received, or none
  int64_t m_nRespBodyLen;               // -1 unknown, -2 chunked, else bytes
  int64_t m_nRespBodyRecv;              // body bytes received so far
  int64_t m_nBytesRecv;                 // header and body bytes received
  TAV::CStringT<char> m_sRecvBodyStrA;  // the response body text
  // Memory of the caller for a successful body of known length and no
  // content coding that fits it: such a body is received there (checked
  // against its digests like any other) and `m_bRecvBodyInDest` set, the
  // text staying empty; any other body goes to the text. Not owned: the
  // memory must outlive the receive, and the pointer is cleared after it.
  unsigned char* m_pRecvBodyDest;
  uint32_t m_nRecvBodyDestSize;  // its capacity
  bool m_bRecvBodyInDest;        // the body, m_nRespBodyLen bytes, is there
  int32_t m_nSeqNo;              // sequence number of a pipelined request
};

// True for the headers whose values are credentials or session state:
// Authorization, Proxy-Authorization, Cookie, Set-Cookie, and every name
// holding "token", "secret", "password", "session", "pass-hash",
// "otp-value", "privatekey" or "ticket" (any case).
bool TavIsSecretHttpHeader(const TAV::CStringT<char>& sName);

// Replaces in place every byte below 0x20 by "_"; with bMarkupToo also
// every "<", "=" and ">". Bytes 0x7F and above stay.
void TavNeutralizeNonAllowedHttpHeadChars(TAV::CStringT<char>& sText, bool bMarkupToo);

// "[unknown]" for -1, "[chunked]" for -2, else the decimal number with a
// comma between groups of three digits.
TAV::CStringT<char> TavHttpLengthStr(int64_t nLength);

// Appends name "=" value "|" for every header (in iteration order) to
// sHeaders and then turns sHeaders into its printable form; sLength becomes
// `TavHttpLengthStr(nBodyLength)`. Secret header values read "[redacted]".
void TavFormatOutHttpHeadersForLogging(const CTavHttpHeaders& headers, int64_t nBodyLength,
                                       TAV::CStringT<char>& sHeaders, TAV::CStringT<char>& sLength);

// Appends key "=" printable value "|" for every entry in iteration order
// except the keys "cache-control" and "pragma". Secret header values read
// "[redacted]".
void TavFormatInHttpHeadersForLogging(const CTavHttpHeaders& headers, TAV::CStringT<char>& sText);

// Reads the response header `sName` of `txn` as an unsigned 32-bit decimal
// number into `nOut`. An absent (or empty) header: with `bRequired` false
// with kind 9 and "field '" + name + "' is missing in response"; without
// it 0 and true. Otherwise the core 32-bit parser reads it, with the
// transaction's verb (the API verb, else the method; none: left out), ": "
// and the header name as its context: a malformed value fails with its kind
// and text ("bad UInt32(A) number in GetInfo: n: ..."), one above 4294967295
// with kind 6 "uinteger overflow 32-bit: " + the value. `nOut` is 0 after a
// failure.
bool QzParseUInt32(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, bool bRequired,
                   uint32_t& nOut, TavTermErr& err, TAV::CStringT<char>& sErr);
// The 64-bit readers always require the header: absent or empty, false
// with kind 9 and "field '" + name + "' is missing in response". Otherwise
// the core parsers of the same width and sign read it, with the context
// `QzParseUInt32` gives ("bad UInt64(A) number in GetInfo: size: ..."); their
// kind and text on failure.
bool QzParseUInt64(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, uint64_t& nOut,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
bool QzParseInt64(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, int64_t& nOut,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
