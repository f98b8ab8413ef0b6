// dav-xml-parser.h: `CDavXmlParser`, the reader of WebDAV PROPFIND replies
// (multistatus documents) into file information records.
//
// Each "response" element with an "href" becomes one `CFileInfo`, appended
// to the caller's list in document order:
//  - `sNameA`: the href's path (a full URL loses its scheme and host),
//    %XX and \uXXXX escapes decoded, as UTF-8, one trailing slash removed;
//  - a "collection" resource type makes a folder (size 0); anything else is
//    a file with the "getcontentlength" size;
//  - "getlastmodified" (Internet date or ISO 8601) gives `tMod_s` and
//    `tCre_s`.
// Element names match in any namespace and any letter case. The quota
// properties ("quota-available-bytes", "quota-used-bytes") of any response
// are kept for `GetSpace`.
//
// Item-level problems do not fail the parse: a date that does not read, a
// "propstat" whose status is not 200 for the resource type, the date or (of
// a file) the length, and (with the length requirement) a file without a
// length, clear the record's `rc` and say why in its `sErr`. Only XML that
// does not parse fails: error kind 9 with expat's code and position; the
// records read before the error stay in the list.
//
//   CDavXmlParser parser;
//   TAV::CTavList<CFileInfo> items;
//   if (!parser.ParseResponse(txn.m_sRecvBodyStrA, items, true, err, sErr)) ...
//
// Not thread-safe: one thread uses a parser at a time; one parser reads
// one reply after another.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/net/upnp/tav-expat-parser.h"

class CDavXmlParser : public CExpatParserT<CDavXmlParser> {
 public:
  // The value of a quota that the reply did not give.
  static constexpr int64_t kUnknown = INT64_MAX;

  // Bits of `m_nState`.
  enum : uint32_t {
    kInResponse = 0x01,
    kHrefSeen = 0x02,
    kModTimeParsed = 0x04,
    kLengthKnown = 0x08,  // or a failed length already reported
    kCollection = 0x10,
    kQuotaAvailParsed = 0x40,
    kQuotaUsedSeen = 0x80,
  };

  CDavXmlParser();

  // Parses the whole reply `sXml`, appending one record per response with
  // an href to `items` (not emptied first). `bRequireLength`: a file
  // without "getcontentlength" gets `rc` false and "File has no
  // getcontentlength attribute: " + its name. False when the XML does not
  // parse: kind 9 and "XML Parser error %d at line %d col %d", with " --
  // Parsing binary: " and the printable first 8192 bytes appended when the
  // reply is not text.
  bool ParseResponse(const TAV::CStringT<char>& sXml, TAV::CTavList<CFileInfo>& items,
                     bool bRequireLength, TavTermErr& err, TAV::CStringT<char>& sErr);

  // True with both quota values of the last reply when it gave both;
  // otherwise false with both 0.
  bool GetSpace(int64_t& nAvailable, int64_t& nUsed) const;

  // The event handlers of the expat wrapper.
  void onStart(const TAV::CStringT<char>& sName, const char** ppAttrs);
  void onEnd(const TAV::CStringT<char>& sName) override;
  void onCharData(const TAV::CStringT<char>& sText) override;

 private:
  void OnHref(const TAV::CStringT<char>& sText);
  void OnStatus(const TAV::CStringT<char>& sText);

  TAV::CTavList<CFileInfo>* m_pList = nullptr;  // output of the running parse
  bool m_bRequireLength = false;                // a file without a length is an error
  CFileInfo m_item;                             // the record being built
  int64_t m_nQuotaAvailable = kUnknown;         // "quota-available-bytes"
  int64_t m_nQuotaUsed = kUnknown;              // "quota-used-bytes"
  uint32_t m_nState = 0;                        // the bits above
  TAV::CTavList<TAV::CStringT<char>> m_props;   // properties since the last "propstat"
};
