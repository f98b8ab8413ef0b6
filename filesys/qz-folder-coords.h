// qz-folder-coords.h: the folder records of the file-system layer: which
// folder of which account to open (`QzFolderCoords`), how to treat the
// items in it (`QzFolderOptionsFS`), and a folder with a selection of item
// names that travels as one Base64 text (`QzFolderConnOptsFileList`).
//
// Folder coordinates name a folder twice. The reference part (account key,
// server folder, bookmark name, time stamp) is what is stored and passed
// around; the resolved part (connection description, folder options,
// account display name) is filled by the account manager from the
// reference before a file system connects. Every file system keeps one as
// its coordinates; every asynchronous file-system task takes one.
//
// Stored forms (all written and read with the primitives of
// portable/formats; readers fill the record they are given without
// clearing it, take fields in any order, skip unknown ones and convert the
// fields of older layouts):
//   coordinates  Tic  "[" k:acct-key U:server-dir m:bookmark T=time "]"
//                Tix  record "SideOptions" (AcctKey, ServerDir, Name,
//                     TimeStamp)
//                JSON {"conn":{..},"opts":{..},"sAcctKeyA":..,
//                     "sServerDirA":..,"sBmkNameA":..,"tTimeStamp":..}
//   options      Tic  "[" t f n e p w W X 1 3 4 5 6 7 A B C D E c r "]"
//                Tix  record "FolderOptions", JSON object (see the .cpp)
//   file list    Tic  "[" f<coordinates> l<:len:item|...> "]", and its
//                standard Base64 text (`ToStr`, `FromStr`): the value of
//                the explorer's "/conn=" argument and of the pasteboard.
// The Tic and Tix forms of the coordinates carry the reference part only;
// the time stamp travels as its low 32 bits.
//
// Secrets: the encryption password of the options lives in memory in its
// garbled form (`sEncryptionPasswd`), never in the clear; before storing
// or sending, a caller adds the local or master form (`ConvGarbledToEnc*`),
// and after reading turns it back (`ConvEnc*ToGarbled`). Log texts (`StrA`)
// never show a password, only whether there is one.
//
// Error convention: readers and writers return true on success; on failure
// they leave the error kind and text of the primitive that failed (kind 6
// for malformed input, the stream's own error otherwise), and the fields
// read before the failure stay set.
//
// Thread-safety: plain values with copy-on-write strings; a record shared
// between threads is guarded by its owner. Nothing blocks beyond the
// stream's own reads and writes. `ConvGarbledToEncMaster` and
// `ConvEncMasterOrLocalToGarbled` read the signed-in account
// `g_QzAcct_conn` and must not run while it is being replaced.
#pragma once

#include <cstdint>

#include "filesys/qz-connect-info.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

// The permission words given to new items: bit 31 set (the value is set)
// plus the mode, 0644 for files and 0755 for folders.
inline constexpr uint32_t kQzDefaultNewFilePerms = 0x800001A4;
inline constexpr uint32_t kQzDefaultNewFolderPerms = 0x800001ED;

// The per-folder file-system options. A plain value: copied and assigned
// member by member.
class QzFolderOptionsFS {
 public:
  using tav_relocatable = std::true_type;  // strings and scalars only

  // --- Log and password forms ------------------------------------------

  // A short text of the non-default options ("encrypt-bodies; EncPwd; "),
  // empty for the defaults. Shows whether a password is set, never which.
  TAV::CStringT<char> StrA() const;

  // The clear password: empty when no garbled password is set; a garbled
  // text that does not decrypt gives a soft assertion and empty.
  TAV::CStringT<char> GetPwd() const;
  // Stores the garbled form of `sPassword` (empty stays empty). The same
  // password always gives the same garbled text.
  void SetPwd(const TAV::CStringT<char>& sPassword);

  // `sEncryptionPasswdEncLocA` := the clear password protected for the
  // current user (empty for no password). The garbled text stays. False
  // with the protection's error; the field is then unchanged.
  bool ConvGarbledToEncLocal(TavTermErr& err, TAV::CStringT<char>& sErr);
  // `sEncryptionPasswdEncMasterA` := the clear password encrypted under the
  // signed-in account's clear password. The garbled text stays. A failed
  // encryption raises an assertion (level 1) and gives false with its
  // message; the field is then unchanged.
  bool ConvGarbledToEncMaster(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same under the caller's 32-byte key and 16-byte IV.
  bool ConvGarbledToEncExternal(const TAV::CTavArray<unsigned char>& arrKey,
                                const TAV::CTavArray<unsigned char>& arrIV, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
  // Back to the garbled form, each step only while the garbled text is
  // empty: (1) a master form is decrypted under the signed-in account's
  // password and emptied, (2) a local form is unprotected and emptied.
  // True when nothing failed. On a failed step: a log line, false with the
  // decryption's error, the protected text kept and the garbled text
  // empty, so the caller may retry with other credentials.
  bool ConvEncMasterOrLocalToGarbled(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same, step (1) under the caller's key and IV.
  bool ConvEncExternalOrLocalToGarbled(const TAV::CTavArray<unsigned char>& arrKey,
                                       const TAV::CTavArray<unsigned char>& arrIV, TavTermErr& err,
                                       TAV::CStringT<char>& sErr);

  // --- Stored forms ----------------------------------------------------

  // Every field in its fixed order; the Tic form carries all three
  // password texts. The older tag "P" read as true sets both encryption
  // switches at the end of the object.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The record "FolderOptions"; without `bWriteAll` only lines that differ
  // from the defaults. Field lines are indented two blanks per `nDepth`.
  // The local and master password texts have no line.
  bool PutTix(TavStream& stream, bool bWriteAll, int nDepth, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A JSON object; without `bWriteAll` only members that differ from the
  // defaults; `nFlags` are the writer flags of tav-json-write.h. The local
  // password text has no member.
  bool PutJson(TavStream& stream, int nDepth, bool bWriteAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  // Reads an object; values of the wrong kind and unknown members are
  // skipped; absent fields keep their values except the two permission
  // words, which fall back to their defaults. With `bSkipOnly` the object
  // is checked and nothing is stored.
  bool GetJson(TavStream& stream, int nDepth, bool bSkipOnly, TavTermErr& err,
               TAV::CStringT<char>& sErr);

  // --- Fields, in their declared order ----------------------------------

  int32_t nCompressType = 0;                         // non-zero selects the compressing overlay
  int32_t nCipherType = 0;                           // cipher of the encrypting overlay
  bool bEncryptBodies = false;                       // encrypt file contents
  bool bEncryptPaths = false;                        // encrypt file and folder names
  TAV::CStringT<char> sEncryptionPasswd;             // the password, garbled (in-memory form)
  TAV::CStringT<char> sEncryptionPasswdEncLocA;      // protected for this user (or computer)
  TAV::CStringT<char> sEncryptionPasswdEncMasterA;   // under the account password or a key
  bool bPreferEncrypted = false;                     // prefer the encrypted form
  bool bPreferCompressed = false;                    // prefer the compressed form
  bool bFatLike = false;                             // FAT-like names
  bool bUnMountOnDisconnect = false;                 // unmount when the connection is lost
  uint32_t nFilePerms = kQzDefaultNewFilePerms;      // permissions of new files
  uint32_t nFolderPerms = kQzDefaultNewFolderPerms;  // permissions of new folders
  bool bNoQzData = false;                            // no product data in the folder
  bool bCompareCheckSums = false;                    // compare checksums
  bool bCompareAttrs = false;                        // compare attributes
  bool bCompareOwner = false;                        // compare owners
  bool bCompareACL = false;                          // compare access control lists
  bool bCompareExtendedAttrs = false;                // compare extended attributes
  bool bTrustStateFile = false;                      // trust the state file, do not list
  bool bUseTmpDestFile = true;                       // write to a temporary destination first
};

// Appends the name and "; " of every differing compared field to `sDiff`
// (in the order bEncryptBodies, bEncryptPaths, sEncryptionPasswd,
// nCompressType, nCipherType, bPreferCompressed, bPreferEncrypted,
// bFatLike, bUnMountOnDisconnect, nFilePerms, nFolderPerms, bNoQzData; the
// comparison switches, bTrustStateFile, bUseTmpDestFile and the local and
// master password texts are not compared). True when `sDiff` is empty
// afterwards, so a caller passing a non-empty text gets false.
bool QzCompare_FolderOptsFs(const QzFolderOptionsFS& a, const QzFolderOptionsFS& b,
                            TAV::CStringT<char>& sDiff);

// The overlay to put over the target file system: 2 (compressing) when
// `nCompressType` is non-zero, else 1 (encrypting) when either encryption
// switch is set, else 0 (none).
int QzGetAdapterFSType(const QzFolderOptionsFS& opts);

// Folder coordinates. A plain value: copying and assignment copy every
// field, `sAcctNameA` and `bDeleted` included.
class QzFolderCoords {
 public:
  using tav_relocatable = std::true_type;  // members are relocatable values

  // The log line: "(Deleted)" for a deleted reference, else the bookmark
  // name, account key, time, server folder, the connection's log line
  // (without secrets) and the options' log text.
  TAV::CStringT<char> StrA() const;

  // The reference part only (account key, server folder, bookmark name,
  // low 32 bits of the time). The reader also takes the older layout's
  // tags: "d" (connection), "e" "p" "n" "f" "t" "w" (options), "O" (a
  // whole options record) and "u" (a URL, split into account and folder
  // at the end, see the .cpp).
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The record "SideOptions": the three texts (without `bWriteAll` only
  // when not empty) and always "TimeStamp". The reader also takes "Conn"
  // or "Dir", "AcctUrl" and five option lines of older layouts.
  bool PutTix(TavStream& stream, bool bWriteAll, int nDepth, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A JSON object with "conn" and "opts" (always) and the reference
  // fields (without `bWriteAll` only when set). The reader skips members
  // it does not know and values of the wrong kind; with `bSkipOnly` it
  // checks the object and stores nothing.
  bool PutJson(TavStream& stream, int nDepth, bool bWriteAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkipOnly, TavTermErr& err,
               TAV::CStringT<char>& sErr);

  // --- Fields, in their declared order ----------------------------------

  CTime tTimeStamp;                 // time stamp of the reference; 0: none
  bool bDeleted = false;            // the reference is marked deleted
  TAV::CStringT<char> sAcctNameA;   // display name of the resolved account; never stored
  TAV::CStringT<char> sAcctKeyA;    // account key in the account manager (input)
  TAV::CStringT<char> sServerDirA;  // folder on the account, as a bookmark key (input)
  TAV::CStringT<char> sBmkNameA;    // bookmark name
  QzConnectInfo conn;               // resolved connection (output of resolution)
  QzFolderOptionsFS opts;           // resolved folder options (output of resolution)
};

// True when `a` and `b` name the same folder. With both account keys
// empty they are compared by their resolved part (connection by
// `QzCompareConns` with tokens compared, then
// options: "m_conn;" or "m_opts;" appended on a difference); otherwise by
// account key, server folder and bookmark name, byte for byte
// ("m_sAcctKeyA;", "m_sServerDir;", "m_sBmkName;" for the first
// difference).
bool FolderCoordsCompare(const QzFolderCoords& a, const QzFolderCoords& b,
                         TAV::CStringT<char>& sDiff);

// Folder coordinates plus the names of the selected items, in order.
class QzFolderConnOptsFileList {
 public:
  QzFolderConnOptsFileList() = default;
  QzFolderConnOptsFileList(const QzFolderConnOptsFileList& other);
  QzFolderConnOptsFileList& operator=(const QzFolderConnOptsFileList& other);

  // "m_fc=<coordinates> items-<n>=['a' 'b' ]".
  TAV::CStringT<char> StrA() const;

  // "[", "f" and the coordinates' Tic object, "l" and "<" the items ">",
  // "]". The reader takes "f" and "l" in any order; "l" replaces `items`.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The Tic form in standard Base64 with "=" fill and no line breaks; a
  // failed write raises an assertion (level 1) and gives an empty text.
  TAV::CStringT<char> ToStr() const;
  // Reads `ToStr`'s text into this record: false when it decodes to
  // nothing, else the result of reading the Tic form.
  bool FromStr(const TAV::CStringT<char>& sText);

  QzFolderCoords m_fc;
  TAV::CTavList<TAV::CStringT<char>> items{10};
};
