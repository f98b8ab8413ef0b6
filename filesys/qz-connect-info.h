// qz-connect-info.h: the connection description `QzConnectInfo`, one
// connection to a storage place: the URL whose scheme selects the backend,
// the user, the secrets in their protected forms and the protocol options
// of the backends; and the local secret form that stored records use on
// this computer.
//
// The record is a plain value: copying copies every member, nothing in it
// is shared or owned (the two pointers of the run-time part are borrowed).
// It has two parts: the stored part (every member of `QzConnectInfo` but
// `m_nonper`, `m_sUrlUnExpanded`, `m_sUrlExpanded`, `m_sCommentA` and
// `m_bSSL`), which the record forms may write, and the run-time part
// `m_nonper`, which no form writes.
//
// Secrets. Four secrets (password, refresh token, access token, private
// key) each have three members:
//  - the in-memory member: the password garbled (the password string
//    encryption of tav-password.h under the master password, repeatable, so
//    equal passwords give equal texts); tokens and key clear;
//  - the local form (`...EncLocA`): the clear value protected for the
//    current user of this computer (`QzProtectLocalSecret` below);
//  - the master form (`...EncMasterA`): the clear value under the password
//    string encryption, keyed with the signed-in account's password
//    (`g_QzAcct_conn`) or with an explicit 32-byte key and 16-byte IV; both
//    give the same text when the key and IV are the ones that password
//    derives.
// A record is converted to the local or master form before it is stored or
// sent, and back to the in-memory form after it is read. The conversions
// into the in-memory members act only while that member is empty and empty
// the stored form they read. The conversions into a stored form leave the
// in-memory members filled and write a stored form only when it is empty
// or no longer holds the current secret; an empty secret leaves its stored
// form alone. Empty input gives empty output in every conversion. No
// secret is ever logged or put into an error text.
//
// Thread-safety: the record has no lock; a thread works on its own copy or
// under the lock of the object that holds it. The master conversions read
// the process-wide `g_QzAcct_conn` without a lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

class QzConnectInfo;
class TavStream;

// The function through which a backend asks the user for the credentials
// of `conn` (filling its user id and secrets): true when the user gave
// them, otherwise false with the error kind (13 when the user cancelled)
// and text. `pContext` is the connection's `m_pGuiPromptContext`. Runs on
// the backend's thread and blocks until the user answers.
using QzGuiPromptFunc = bool (*)(void* pContext, QzConnectInfo& conn, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);

class QzConnectInfo {
 public:
  // The run-time part: time-outs, prompts and facts about a listed
  // computer. No record form writes it.
  class QzFsNonPersistent {
   public:
    using tav_relocatable = std::true_type;  // strings, scalars and borrowed pointers

    bool m_bFastResolvedUrl = false;             // resolved from network browsing
    bool m_bCopyLockedFiles = false;             // copy files others hold locked
    bool m_bCopySnapshot = false;                // read files through a snapshot
    bool m_bSendCookies = true;                  // HTTP backends keep and send cookies
    bool m_bGetSetFileCreateTime = false;        // read and set creation times
    int32_t m_nReconnectSeconds = 300;           // reconnect window of a copy
    int32_t m_nTimeoutSeconds = 90;              // network time-out
    TAV::CStringT<char> m_sOneTimePasswordA;     // one-time password of the next login
    bool m_bQuickBrowse = false;                 // quick-browse mode
    bool m_bRequireWDserver = false;             // require a "NAS-WD" server
    bool m_bUsePrivateBrowserMode = false;       // OAuth consent in a private browser
    bool m_bExportPlainTokens = false;           // the Tic form writes in-memory secrets too
    bool m_bListAll = false;                     // list every server of the account
    void* m_pGuiPromptContext = nullptr;         // handed to the prompt; not owned
    QzGuiPromptFunc m_pGuiPromptFunc = nullptr;  // the prompt; not owned
    bool m_bHasCheckedIn = false;                // listed computer reported in
    bool m_bDirectOnlyServer = false;            // listed server takes direct connections only
    bool m_bReadOnly = false;                    // listed share is read-only
    bool m_bThisComputer = false;                // listed entry is this computer
    TAV::CStringT<char> m_sFrUserIdA;            // user id of the sharing user
    TAV::CStringT<char> m_sFrEmailA;             // e-mail of the sharing user
    CTime m_tLastSeen;                           // listed computer last online; 0 = never
    int32_t m_nRdcPort = 0;                      // remote desktop port
    int32_t m_nVncPort = 0;                      // VNC port
    int32_t m_nWebPort = 0;                      // web interface port
  };

  using tav_relocatable = std::true_type;  // strings, scalars and the run-time part

  // A record with the defaults of the members below.
  QzConnectInfo() = default;

  // ---- Password --------------------------------------------------------

  // The clear password: true with it in `sClear` (empty when
  // `m_sPasswordGarbledA` is empty). Failure: false with the decryption's
  // error kind and text; `sClear` emptied.
  bool GetPassword(TAV::CStringT<char>& sClear, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The clear password; a garbled text that does not decrypt reports the
  // soft assertion "bDec" and gives the empty text.
  TAV::CStringT<char> GetPwd() const;
  // Garbles `sClear` into `m_sPasswordGarbledA` (the empty text empties it).
  // True when the member changed, false when it is byte for byte what it
  // was. Emptying a set password also empties the password's local and
  // master forms, so that the removal reaches storage. A failing encryption
  // reports the soft assertion "rc" and leaves everything unchanged
  // (false).
  bool SetPwd(const TAV::CStringT<char>& sClear);

  // ---- Conversions between the forms of the four secrets ---------------
  // Order: password, refresh token, access token, private key.

  // Fills the local forms from the in-memory members. A secret that cannot
  // be protected is logged (without the secret) and reported as the soft
  // assertion "rc"; the next one follows.
  void ConvGarbledToEncLocal();
  // Fills the master forms under the signed-in account's password
  // (`g_QzAcct_conn`, read afresh for each secret). A failed encryption is
  // the soft assertion "rc"; the next secret follows.
  void ConvGarbledToEncMaster();
  // Fills the master forms under `arrKey` (32 bytes) and `arrIV` (16
  // bytes). A failed encryption (a key or IV of another size among the
  // causes) is the soft assertion "rc"; the next secret follows.
  void ConvGarbledToEncExternal(const TAV::CTavArray<unsigned char>& arrKey,
                                const TAV::CTavArray<unsigned char>& arrIV);
  // Restores the in-memory members from the local forms and from master
  // forms made under the signed-in account's password: as
  // `ConvEncExternalOrLocalToGarbled` with the key and IV that password
  // derives. False with the derivation's error when they cannot be made.
  bool ConvEncMasterOrLocalToGarbled(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Restores the in-memory members from the local forms and from master
  // forms made under `arrKey` and `arrIV`. Each step acts only when its
  // stored form is set and its in-memory member empty; a successful step
  // empties the stored form. A local token that does not decrypt is
  // dropped (both members emptied, the failure logged) and the operation
  // goes on; any other failure stops it: false, kind 6 and "Cannot decrypt
  // Local-Saved password for: <url>: <cause>" (or Local-Saved PrivateKey,
  // Master-Saved password, RefreshToken, AccessToken, PrivateKey), logged
  // once. The steps done before a failure keep their results. True when
  // every step succeeded or was not needed; `sErr` then holds the text of a
  // dropped local token, if any.
  bool ConvEncExternalOrLocalToGarbled(const TAV::CTavArray<unsigned char>& arrKey,
                                       const TAV::CTavArray<unsigned char>& arrIV, TavTermErr& err,
                                       TAV::CStringT<char>& sErr);

  // ---- Scheme ----------------------------------------------------------

  // False for an empty URL; otherwise whether "s://" occurs in it.
  bool IsSecureUrl() const;
  // On: when the URL holds no "s://", inserts an 's' before its first
  // "://" (http becomes https). Off: removes the 's' of the first "s://".
  // Then `m_bSSL` = `bOn`. A URL without "://" that is to be made secure
  // stays unchanged and is reported as the soft assertion "FALSE".
  void SetSecure(bool bOn);

  // ---- Texts -----------------------------------------------------------

  // A short name for lists and messages: for "qztps://" URLs the user id
  // "@" server (outside the product's domain) or the e-mail (else the user
  // id); for "onefile://" the file name of `m_sPrivateKeyPath`; for
  // "icloud://" and "iphotos://" the user id; else the e-mail, the display
  // name or user id "@" server. "Main Account" when that is empty.
  TAV::CStringT<char> GetSummary() const;
  // One diagnostic line: URL, user, which secrets are present ("..." or,
  // with `bShowSecrets`, the garbled password and MD5 digests of tokens and
  // key, never a clear secret) and with `bDetails` the options of the
  // URL's backend.
  TAV::CStringT<char> StrA(bool bShowSecrets, bool bDetails) const;
  // The Tic form in standard Base64 ("=" fill, one line); a failed write
  // is the soft assertion "FALSE" and gives the empty text.
  TAV::CStringT<char> ToStr() const;
  // Reads `ToStr`'s text into this record (members it does not name keep
  // their values): false when it decodes to nothing, else the Tic reader's
  // result.
  bool FromStr(const TAV::CStringT<char>& sText);

  // ---- Record forms (qz-connect-info-forms.cpp, -json.cpp; FORMAT.md) --
  // Writers put their members in the form's fixed order and stop at the
  // first failing write with the stream's error. Readers fill this record
  // without clearing it, take members in any order, skip unknown tags,
  // keys and mistyped values, and after the record convert the fields of
  // older records; a malformed value or a missing opening ends with false
  // and the primitive's error (members read before keep their values, no
  // conversion runs).

  // "[" tagged members "]": every stored member but the in-memory secrets,
  // which (the garbled password and the clear tokens) are written only
  // when `m_nonper.m_bExportPlainTokens` is set.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The object "Connect", lines indented two blanks per `nLevel`: the
  // in-memory secrets and the options; without `bWriteAll` only the lines
  // that differ from the defaults. "UseProxy" is read, never written. A
  // quoted name fails with kind 6 and "string where token expected: ".
  bool PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // One JSON object with all 46 keys (the master forms of the secrets, the
  // clear refresh token, no access token); `nFlags` are the writer flags
  // of tav-json-write.h; the bool is not used. With `bSkip` the reader
  // checks the object and stores nothing.
  bool PutJson(TavStream& stream, int nLevel, bool bUnused, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool GetJson(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr);

  // ---- Members (stored part unless noted) ------------------------------

  TAV::CStringT<char> m_sUrlA;                    // URL; the part before "://" picks the backend
  TAV::CStringT<char> m_sUrlUnExpanded;           // URL variable the expansion replaced; not stored
  TAV::CStringT<char> m_sUrlExpanded;             // the text that replaced it; not stored
  TAV::CStringT<char> m_sUserIdA;                 // user id at the server
  TAV::CStringT<char> m_sPasswordGarbledA;        // password, garbled (in-memory form)
  TAV::CStringT<char> m_sPasswordEncLocA;         // password, local form
  TAV::CStringT<char> m_sPasswordEncMasterA;      // password, master form
  TAV::CStringT<char> m_sRefreshTokenA;           // OAuth refresh token, clear
  TAV::CStringT<char> m_sRefreshTokenEncLocA;     // refresh token, local form
  TAV::CStringT<char> m_sRefreshTokenEncMasterA;  // refresh token, master form
  TAV::CStringT<char> m_sAccessTokenA;            // OAuth access token, clear
  TAV::CStringT<char> m_sAccessTokenEncLocA;      // access token, local form
  TAV::CStringT<char> m_sAccessTokenEncMasterA;   // access token, master form
  TAV::CStringT<char> m_sApiScopeA;               // OAuth scope of the tokens
  TAV::CStringT<char> m_sPrivateKeyA;             // private key text, clear
  TAV::CStringT<char> m_sPrivateKeyEncLocA;       // private key, local form
  TAV::CStringT<char> m_sPrivateKeyEncMasterA;    // private key, master form
  TAV::CStringT<char> m_sPrivateKeyPath;          // key file path (the file of "onefile://")
  TAV::CStringT<char> m_sUserEmailA;              // the user's e-mail
  TAV::CStringT<char> m_sDisplayNameA;            // name shown for the connection
  TAV::CStringT<char> m_sCommentA;                // free comment; not stored
  bool m_bSSL = false;                            // secure variant of the scheme; not stored
  bool m_bIgnoreBadCerts = false;                 // accept certificates that fail validation
  bool m_bUseProxy = true;                        // go through the configured proxy
  bool m_bWinInet = false;                    // platform HTTP client instead of the built-in one
  bool m_bEncodeUTF8 = true;                  // FTP: names in UTF-8
  bool m_bHostBasedAddr = true;               // object storage: host-style bucket addresses
  bool m_bUseV2signature = false;             // object storage: signature version 2
  bool m_bReducedRedundancy = false;          // legacy storage class flag
  bool m_bInfrequentAccess = false;           // legacy storage class flag
  bool m_bServerSideEncryption = false;       // object storage: server-side encryption
  bool m_bUsGovCloud = false;                 // object storage: US government region
  bool m_bRequireCheckSum = false;            // require checksums on transfers
  bool m_bCacheFileModTime = false;           // object storage: keep modification times
  TAV::CStringT<char> m_sStorageClassA;       // object storage: class of uploads
  TAV::CStringT<char> m_sAccessPolicyA;       // object storage: policy of uploads
  TAV::CStringT<char> m_sServerEncrKeyA;      // object storage: server-side encryption key
  bool m_bCnICloud = false;                   // iCloud: the China servers
  bool m_bImplicitMode = false;               // FTP over TLS, implicit
  bool m_bActiveMode = false;                 // FTP active mode (else passive)
  bool m_bUseEPSV = false;                    // FTP: EPSV
  bool m_bUseMDTM = false;                    // FTP: MDTM
  bool m_bUseMLSD = true;                     // FTP: list with MLSD
  bool m_bUseListLA = false;                  // FTP: list with "LIST -la"
  bool m_bMoveLevelOnly = false;              // FTP: renames within one level only
  bool m_bDataConnSessionReuse = true;        // FTP: reuse the TLS session on data connections
  bool m_bGroupReadPerms = false;             // Graph: Group.Read.All
  bool m_bGraphDirectoryReadPerms = false;    // Graph: Directory.Read.All
  bool m_bGraphMultiTenantReadPerms = false;  // Graph: MultiTenantOrganization.Read.All
  TAV::CStringT<char> m_sGeoLocationA;        // bucket location / national cloud
  TAV::CStringT<char> m_sClientCertA;         // SFTP client certificate
  bool m_bDisableStrictKex = false;           // SSH: no strict key exchange
  bool m_bDisableConveyor = false;            // no pipelined block transfers
  bool m_bQztpPlainDirect = false;            // transfer protocol: plain text on direct connections
  int32_t m_nUpDownThreads = 5;               // parallel chunk transfers
  bool m_bExportNativeDocs = false;           // Google team drives: export native documents
  TAV::CStringT<char> m_sOAuthClientIdA;      // OAuth client id
  TAV::CStringT<char> m_sOAuthClientSecretA;  // OAuth client secret
  TAV::CStringT<char> m_sOAuthRedirectUriA;   // OAuth redirect URI
  QzFsNonPersistent m_nonper;                 // run-time part; not stored
};

// True when `a` and `b` name the same connection with the same settings:
// URL, user id, garbled password (the garbling is repeatable), then, unless
// `bIgnoreTokens`, the clear tokens and the bad-certificates switch, then
// the private key and every option, byte for byte. Not compared: the
// stored forms of the secrets, the e-mail, display name, API scope,
// comment, the China-cloud and secure switches, the URL's expansion and
// the run-time part.
bool QzCompareConns(const QzConnectInfo& a, const QzConnectInfo& b, bool bIgnoreTokens);
// One line of what differs from `oldCi` to `newCi`: for each member that
// differs, "<Label> <old> -> <new>", secrets as MD5 digests; the first six
// entries (URL, user id, password, tokens, key) end with "; ", the others
// run together. The location compares without letter case. Empty when
// nothing it looks at differs.
TAV::CStringT<char> QzConnWhatDiffers(const QzConnectInfo& oldCi, const QzConnectInfo& newCi);
// Empty for an empty text, else its MD5 digest as 32 lower-case hex digits.
TAV::CStringT<char> TavEmptyHash(const TAV::CStringT<char>& s);

// A default record with the account's URL, user id, garbled password
// (copied unchanged: both records keep it in the same form), e-mail and
// display name.
QzConnectInfo QzAccountToConnectInfo(const QzAccountInfo& acct);

// ---------------------------------------------------------------------------
// The local secret form (qz-connect-info-local.cpp)
//
// A secret protected for the current user of this computer is
// "encrypted_per_usr-" followed by the Base64 text (24 characters) of a
// random 16-byte IV and the password string encryption of the secret under
// that IV and the user's 32-byte local key. The key is random, made on
// first use, and kept in an owner-only (0600) key file; a key file that is
// not a regular file of the current user with no group or other access is
// refused, never used or replaced. The key never leaves the process, is
// never logged and is read afresh for each call.
//
// The key file is "$XDG_CONFIG_HOME/Zemo/local-secret.key" (with
// "$HOME/.config" when XDG_CONFIG_HOME is not set) unless the program set
// another path; the server daemon sets one inside its own profile folder
// at start-up, before it starts other threads.
//
// Thread-safety: the path setting is guarded by a lock; any number of
// calls may run at once. Two processes making the key at the same time
// agree on one (the file is published only when complete).

// Sets the key file path (the empty text restores the default).
void QzSetLocalSecretKeyFile(const TAV::CStringT<char>& sPath);
// The key file path in use: the setting, else the default; empty when
// neither the setting nor the environment gives one.
TAV::CStringT<char> QzGetLocalSecretKeyFile();

// Protects `sClear` into `sProtected` (replaced): true. The empty text
// gives the empty text. Failure (no key file path, the key file cannot be
// read, made or trusted, randomness or cipher failure): false, kind 6 or
// 7, a text naming the key file, `sProtected` unchanged.
bool QzProtectLocalSecret(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sProtected,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
// Undoes `QzProtectLocalSecret`: true with the clear text. A text without
// the "encrypted_per_usr-" or "encrypted_per_cmp-" prefix comes back
// unchanged (older records hold clear values there); the empty text gives
// the empty text; a per-computer text is read with this computer's key
// file. Failure (a damaged text, another user's or a lost key; a key file
// that cannot be read or trusted): false, kind 6 (7 for a refused key
// file), a text without the secret, `sClear` emptied.
bool QzUnprotectLocalSecret(const TAV::CStringT<char>& sProtected, TAV::CStringT<char>& sClear,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
