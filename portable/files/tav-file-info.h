// tav-file-info.h: the file information record and its attribute word.
//
// `CFileInfo` describes one item of a file system (a file, a folder or a
// link) the way every part of the system sees it: name, kind, attribute
// word, modification and creation times, size and a few optional texts.
// The local file queries fill it; every file system fills it for its own
// items; file servers, the mounter, the caches and the copy accounting pass
// it on. It is a plain value: copied freely, kept in lists, arrays and hash
// maps, and moved bytewise by the containers (it holds no pointer into
// itself and has no virtual members).
//
// The record has two serialised forms:
//  - the compact Tic form (PutTic/GetTic), which the file server writes into
//    its replies and the protocol file system reads back, so it travels
//    between computers and program versions: every field is written, tags
//    are read in any order, unknown tags are skipped, and the legacy tag
//    "a" of older writers is still understood;
//  - the JSON form (PutJson/GetJson) of the JSON method services: fields at
//    their empty value are left out unless all fields are asked for, and the
//    64-bit numbers travel as decimal strings.
// Both are described with examples in portable/formats/FORMAT.md.
//
// The attribute word (`dwBitAttrs`). Bit 31 (`QzAttr_UnixBits`) decides
// what the low 16 bits hold: when set, the low 12 bits are Unix permission
// bits (rwx for owner, group, others, with set-uid, set-gid and sticky);
// when clear, the low 16 bits are a Windows attribute word. The bits above
// bit 15 are the system's own flags (the `QzAttr_*` constants below).
// 0xFFFFFFFF means that no attribute word is known.
//
// Thread-safety: the record has no lock. A record that several threads
// share is guarded by its owner; copies share their string texts by
// reference count, which is safe across threads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

// ---------------------------------------------------------------------------
// The attribute word

// The system's own flags, above bit 15.
enum : uint32_t {
  QzAttr_UnixBits = 0x80000000,  // the low 12 bits are Unix permission bits
  QzAttr_Hidden = 0x40000000,    // hidden item ("Hidden")
  QzAttr_System = 0x20000000,    // system item ("System")
  QzAttr_ReadOnly = 0x10000000,  // read-only item ("ReadOnly")
  QzAttr_Special = 0x8000000,    // block or character device, FIFO or socket
  QzAttr_Exec755 = 0x4000000,    // 0755 rather than 0644 when a word without
                                 // Unix bits becomes a Unix mode
  QzAttr_Disregard = 0x2000000,  // an item the system leaves alone ("Disregard")
  QzAttr_Temp = 0x1000000,       // a folder for temporary files ("Temp")
  QzAttr_Archive = 0x800000,     // archive flag ("Archive")
  QzAttr_Compressed = 0x400000,  // compressed (from the Windows word)
  QzAttr_Encrypted = 0x200000,   // encrypted (from the Windows word)
  QzAttr_Bundle = 0x100000,      // a folder whose child "Contents" is a folder
  QzAttr_Invalid = 0xFFFFFFFF,   // no attribute word is known
};

// Windows attribute bits (bit 31 clear), with the names of the text form.
enum : uint32_t {
  QzWinAttr_ReadOnly = 0x1,       // "WReadOnly"
  QzWinAttr_Hidden = 0x2,         // "WHidden"
  QzWinAttr_System = 0x4,         // "WSystem"
  QzWinAttr_Directory = 0x10,     // no name; carried by the kind flags
  QzWinAttr_Archive = 0x20,       // "WArchive"
  QzWinAttr_Device = 0x40,        // "WDevice"
  QzWinAttr_Normal = 0x80,        // no name (normal item)
  QzWinAttr_Temporary = 0x100,    // "WTemp"
  QzWinAttr_Sparse = 0x200,       // "WSparse"
  QzWinAttr_Reparse = 0x400,      // no name; carried by the kind flags
  QzWinAttr_Compressed = 0x800,   // "WCompressed"
  QzWinAttr_Offline = 0x1000,     // "WOffline"
  QzWinAttr_NotIndexed = 0x2000,  // "WNotIdexed"
  QzWinAttr_Encrypted = 0x4000,   // "WEncrypted"
  // The bits the strict conversion keeps: 0x1, 0x2, 0x4, 0x20, 0x80, 0x2000.
  QzWinAttr_StrictMask = 0x20A7,
};

// Makes `dwAttrs`, which holds a Unix mode, an attribute word with Unix
// bits: the low 12 bits of the mode with bit 31 set (the file-type bits are
// dropped). A value above 0xFFFF is a soft assertion and is cut to its low
// 16 bits first.
void QzAttrUnixToTav(uint32_t& dwAttrs);

// Adds the system's flags for the Windows bits of `dwAttrs`: 0x2 adds
// Hidden, 0x4 System, 0x1 ReadOnly, 0x20 Archive, 0x800 the compressed and
// 0x4000 the encrypted flag. The Windows bits stay in the low half, bit 31
// stays clear, and flags are only added. With `bStrict` a value above
// 0xFFFF is a soft assertion and is cut to 16 bits, then every bit outside
// `QzWinAttr_StrictMask` is cleared before the flags are added.
void QzAttrWindowsToTav(uint32_t& dwAttrs, bool bStrict);

// Converts whichever form `dwAttrs` holds: bit 31 clear goes through
// `QzAttrWindowsToTav` without the strict flag; bit 31 set has its low 16
// bits replaced by `QzAttrUnixToTav` of them, the high 16 bits kept.
void QzAttrNormalize(uint32_t& dwAttrs);

// The Windows attribute word of an attribute word: its bits of
// `QzWinAttr_StrictMask` when bit 31 is clear (none when set), plus 0x2 for
// Hidden, 0x4 for System, 0x1 for ReadOnly and 0x20 for Archive; 0 becomes
// 0x80 (normal item).
uint32_t QzAttrTavToWindowsPartial(uint32_t dwAttrs);

// The Unix permission mode of an attribute word: the low 12 bits when bit
// 31 is set; otherwise 0755 when `QzAttr_Exec755` is set, else 0644.
uint32_t QzAttrTavToUnix(uint32_t dwAttrs);

// The word as names, joined by ",": "-(invalid)-" for 0xFFFFFFFF; else the
// set flags of Disregard, Temp, ReadOnly, Hidden, System, Archive in that
// order. With `bWithLowBits` also the low bits: with bit 31 set the low 16
// bits in octal, appended with no separator; with it clear the names of the
// set Windows bits (WArchive, WSystem, WHidden, WReadOnly, WDevice, WTemp,
// WSparse, WCompressed, WEncrypted, WNotIdexed, WOffline). Empty when
// nothing applies.
TAV::CStringT<char> TavFileAttrToStrA(uint32_t dwAttrs, bool bWithLowBits);

// Writes one raw byte through the stream's `PutChar` and returns its
// result: the record writers use it for record brackets and the tags of
// string fields.
bool PutTicChar(TavStream& stream, unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// The record

class CFileInfo {
 public:
  // Only strings, flags and numbers: the containers may move it bytewise.
  using tav_relocatable = std::true_type;

  // The empty record (see `Empty`).
  CFileInfo() = default;
  CFileInfo(const CFileInfo&) = default;
  CFileInfo& operator=(const CFileInfo&) = default;
  ~CFileInfo() = default;

  // Sets every field to its empty value: empty strings, false flags, `rc`
  // true, zero numbers, `size` -1, no error.
  void Empty();
  // True when `sNameA` is empty, `size` is -1 and both times are 0; the
  // other fields are not looked at.
  bool IsEmpty() const;

  // A folder: `bIsFolder` only, `size` 0, `bLinkTargetNotPath` false, no
  // checksum.
  void SetFolder();
  // A file: `bIsFile` only; nothing else changes.
  void SetFile();
  // A link, to a folder and/or a file as the flags say; `size` 0.
  void SetLink(bool bToFolder, bool bToFile);

  bool IsLink() const { return bIsLink; }
  bool IsFolderOrLinkToFolder() const { return bIsFolder; }
  bool IsFileOrLinkToFile() const { return bIsFile; }
  bool IsFolderOrLinkToAny() const { return bIsFolder || bIsLink; }
  bool IsFileOrLinkToAny() const { return bIsFile || bIsLink; }
  bool IsFolderNotLink() const { return bIsFolder && !bIsLink; }
  bool IsFileNotLink() const { return bIsFile && !bIsLink; }

  // Records without any kind flag are equal whatever else they hold.
  // Otherwise they are equal when they share a kind flag (folder, link or
  // file) and have the same name (exact bytes), size and modification time;
  // no other field takes part. Caches compare a fresh listing with their
  // copy this way to detect a change.
  bool operator==(const CFileInfo& other) const;
  bool operator!=(const CFileInfo& other) const { return !(*this == other); }

  // `QzAttrTavToWindowsPartial` of `dwBitAttrs`, plus 0x10 for a folder and
  // 0x400 for a link.
  uint32_t QzAttrTavToWindowsFull() const;

  // Writes the Tic form: "[", every field as its tag and value in fixed
  // order, "]". On failure: false with the stream's error; the stream then
  // holds part of a record.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sMsg) const;
  // Reads the Tic form. Sets `dwBitAttrs` to 0xFFFFFFFF first; every other
  // field whose tag does not come keeps its value. Unknown tags are
  // skipped; the legacy tag "a" applies when no "A" (or "A" as -1) came.
  // On failure: false with kind 6 and the primitive's text (or the stream's
  // error); fields read so far keep their new values.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sMsg);

  // Writes the JSON object. `nIndent` is the nesting level of the object;
  // `bAllFields` writes every property, also those at their empty value;
  // `nFlags` are the JSON writer flags (0x20: pretty layout). On failure:
  // false with the first failing write's error.
  bool PutJson(TavStream& stream, int nIndent, bool bAllFields, unsigned int nFlags,
               TavTermErr& err, TAV::CStringT<char>& sMsg) const;
  // Empties the record, then reads one JSON object. `nDepth` is the nesting
  // depth of the object (nested values are skipped at depth + 1);
  // `bSkipOnly` checks the syntax and stores nothing. Unknown names and
  // values of an unexpected kind are skipped. On failure: false with kind 6
  // and the reader's text (or the stream's error); the record holds what
  // was read before the failure.
  bool GetJson(TavStream& stream, int nDepth, bool bSkipOnly, TavTermErr& err,
               TAV::CStringT<char>& sMsg);

  // The one-line diagnostic text: "name=... folder=... attrs=... size=...
  // mod-time=... cre-time=... ab=... ckt=... cks=... dsply=... cmnt=...",
  // the name in printable form, "BAD-rc: " in front when `rc` is false.
  TAV::CStringT<char> StrA() const;
  // "size=<grouped digits> time=<local modification time>".
  TAV::CStringT<char> StrShortA() const;

  TAV::CStringT<char> sNameA;        // the item's name (UTF-8)
  bool bIsFolder = false;            // a folder, or a link whose target is one
  bool bIsLink = false;              // a link
  bool bIsFile = false;              // a file, or a link whose target is one
  bool bLinkTargetNotPath = false;   // `sLinkTarget` describes the link, is no path
  bool rc = true;                    // false: getting the information failed (eErr, sErr)
  uint8_t nCkSumType = 0;            // kind of `sCheckSumA`; 0 is MD5
  uint32_t dwBitAttrs = 0;           // the attribute word; 0xFFFFFFFF: unknown
  uint32_t tMod_s = 0;               // modification time, Unix seconds; 0: none
  uint32_t tCre_s = 0;               // creation time, Unix seconds; 0: none
  uint32_t dwAbilities = 0;          // operations the item allows (file-system bits)
  int64_t size = -1;                 // bytes; -1: no size; folders and links 0
  uint64_t file_id = 0;              // identifier inside its file system; 0: none
  TAV::CStringT<char> sCheckSumA;    // content checksum as text
  TAV::CStringT<char> sDisplayName;  // a name to show in place of `sNameA`
  TAV::CStringT<char> sComment;      // a free comment
  TavTermErr eErr;                   // error kind of a failed query for this item
  TAV::CStringT<char> sErr;          // error text of a failed query for this item
  TAV::CStringT<char> sLinkTarget;   // a link's target text, filled on request
  TAV::CStringT<char> sOwner;        // owner as text ("user:group" for local items)
  TAV::CStringT<char> sAcl;          // access control list as text, on request
};
