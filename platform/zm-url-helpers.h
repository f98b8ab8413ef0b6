// zm-url-helpers.h: URL, scheme and path helpers on UTF-16 strings.
//
// A connection address is treated as text: a scheme with "://", a host
// part, a path, and optional credentials before an "@". The functions of
// `QZAddition` know the scheme words of the storage services and a few
// rules for SMB and AFP share addresses; each is a pure function of its
// arguments (it never changes them), comparisons are case-sensitive unless
// a function says otherwise, and positions count UTF-16 units. Where the
// answer may be "none", the result is a `std::optional`.
//
// The path operations follow the usual rules of path texts: "/" separates
// components, repeated slashes count as one, a trailing slash is dropped
// (but "/" stays "/").
//
// Not here: the folder under which the system mounts a network share
// (Linux mounts shares on folders the caller chooses).
//
// Thread-safety: no state; `stringByStandardizingPathEnv` reads the process
// environment at the call.
#pragma once

#include <optional>

#include <vector>

#include "portable/core/tav-string.h"

namespace QZAddition {

using WStr = TAV::CStringT<char16_t>;

// The scheme prefixes.
inline constexpr const char16_t* filePrefix = u"file:";
inline constexpr const char16_t* fullFilePrefix = u"file://";
inline constexpr const char16_t* finderPrefix = u"file://";
inline constexpr const char16_t* sftpPrefix = u"sftp:";
inline constexpr const char16_t* sftpPrefixLong = u"sftp://";
inline constexpr const char16_t* ftpPrefix = u"ftp:";
inline constexpr const char16_t* ftpPrefixLong = u"ftp://";
inline constexpr const char16_t* ftpsPrefix = u"ftps:";
inline constexpr const char16_t* ftpsPrefixLong = u"ftps://";
inline constexpr const char16_t* webDavPrefix1 = u"http:";
inline constexpr const char16_t* webDavPrefix1Long = u"http://";
inline constexpr const char16_t* webDavPrefix2 = u"https:";
inline constexpr const char16_t* webDavPrefix2Long = u"https://";
inline constexpr const char16_t* webDavPrefix3 = u"webdav:";
inline constexpr const char16_t* qztpPrefix = u"qztp:";
inline constexpr const char16_t* qztpsPrefix = u"qztps:";
inline constexpr const char16_t* qzstorePrefix = u"qzstore:";
inline constexpr const char16_t* s3Prefix = u"s3:";
inline constexpr const char16_t* s3sPrefix = u"s3s:";
inline constexpr const char16_t* smbPrefix = u"smb:";
inline constexpr const char16_t* smbPrefixLong = u"smb://";
inline constexpr const char16_t* cifsPrefix = u"cifs:";
inline constexpr const char16_t* afpPrefix = u"afp:";
inline constexpr const char16_t* afpPrefixLong = u"afp://";
inline constexpr const char16_t* gdocsPrefix = u"gdrive:";
inline constexpr const char16_t* gdV2Prefix = u"gdrive2:";
inline constexpr const char16_t* gDocsPrefix = u"gdocs3:";
inline constexpr const char16_t* gdTDPrefix = u"gteamdrive://";
inline constexpr const char16_t* acdPrefix = u"amazoncd:";
inline constexpr const char16_t* azurePrefix = u"azure:";
inline constexpr const char16_t* azureSecPrefix = u"azures:";
inline constexpr const char16_t* sdPrefix = u"sd:";
inline constexpr const char16_t* sdsPrefix = u"sds:";
inline constexpr const char16_t* adobePrefix = u"accs:";
inline constexpr const char16_t* dropboxPrefixLong = u"dropbox://";
inline constexpr const char16_t* oneDrivePrefix = u"onedrive:";
inline constexpr const char16_t* sharePointPrefix = u"sfile:";
inline constexpr const char16_t* sharePoint2013Prefix = u"sharepoint:";
inline constexpr const char16_t* office365Prefix = u"office365:";
inline constexpr const char16_t* oneDriveV2Prefix = u"msdrive:";
inline constexpr const char16_t* msGraphPrefix = u"msgraph:";
inline constexpr const char16_t* boxComPrefixLong = u"box://";
inline constexpr const char16_t* BackBlazePrefixLong = u"backblaze://";
inline constexpr const char16_t* azureFAPrefix = u"azurefiles:";
inline constexpr const char16_t* megaPrefix = u"mega://";
// "http://" and the host of the iDisk service (a build setting,
// ZEMO_MOBILEME_HOST).
WStr mobileMePrefix();

// URL decomposition.
// The text up to and including the first "://"; empty when there is none.
WStr getScheme(const WStr& s);
// The first path component after the scheme (credentials and port kept);
// empty without a scheme, for "file:" URLs and for a bare scheme.
WStr getHost(const WStr& s);
// A scheme that is not the whole text.
bool isFullUrl(const WStr& s);
// For a full URL: the text after scheme and host, standardised.
std::optional<WStr> urlPathEnv(const WStr& s, bool bExpand);
std::optional<WStr> urlPath(const WStr& s);
// For a full URL: the text after the scheme, standardised.
std::optional<WStr> stringByDeletingUrlSchemeEnv(const WStr& s, bool bExpand);
std::optional<WStr> stringByDeletingUrlScheme(const WStr& s);
// For a full URL: scheme, host and path joined; empty otherwise.
WStr stringByStandardizingUrlEnv(const WStr& s, bool bExpand);
// With `bExpand`, the path macros expanded (`QzExpandPath`); then "~"
// expanded, "." and repeated slashes removed, ".." resolved in absolute
// paths, the trailing slash dropped; then components "$NAME" replaced by
// the environment's NAME where it has one.
WStr stringByStandardizingPathEnv(const WStr& s, bool bExpand);
// The URL or absolute path without its last component, and that component.
WStr urlByDeletingLastPathComponent(const WStr& s);
WStr lastUrlComponent(const WStr& s);

// Small tests and helpers.
bool hasPrefixCaseInsensitive(const WStr& s, const WStr& sPrefix);
bool isEmailAddress(const WStr& s);
bool isSlash(const WStr& s);
bool hasSlashPrefix(const WStr& s);
bool hasSlashSuffix(const WStr& s);
WStr getSlash();
WStr getBackSlash();
WStr getAfpPrefixLong();
// Split at every line feed.
std::vector<WStr> separateByLines(const WStr& s);
// Every occurrence of `sTarget` replaced (case-sensitive).
WStr stringByReplacingOccurrencesOfStringTigerComp(const WStr& s, const WStr& sTarget,
                                                   const WStr& sReplacement);
bool isLastPathComponentPrefix(const WStr& s);     // always false
std::optional<WStr> passwordFromUrl(const WStr& s);  // always none

// Scheme tests: case-insensitive.
bool isFileLocalHost(const WStr& s);
bool isFinderPath(const WStr& s);
bool isFTPPath(const WStr& s);
bool isFTPSPath(const WStr& s);
bool isSFTPPath(const WStr& s);
bool isWebDavPath(const WStr& s);
bool isAmazonPath(const WStr& s);
bool isSMBPathLong(const WStr& s);
bool isAFPPathLong(const WStr& s);
bool isSMBPath(const WStr& s);
bool isAFPPath(const WStr& s);
bool isQZTPPath(const WStr& s);
bool isQZTPSPath(const WStr& s);
bool isQZStoragePath(const WStr& s);
bool isMobileMePath(const WStr& s);
bool isAppleSupportedNetworkPath(const WStr& s);
// Scheme tests: case-sensitive.
bool isGooglePath(const WStr& s);
bool isGoogleV2Path(const WStr& s);
bool isGoogleDocsPath(const WStr& s);
bool isGoogleTDPath(const WStr& s);
bool isACDPath(const WStr& s);
bool isSkyDrivePath(const WStr& s);
bool isOneDrivePath(const WStr& s);
bool isOneDriveV2Path(const WStr& s);
bool isMSGraphPath(const WStr& s);
bool isSharePointPath(const WStr& s);
bool isSharePoint2013Path(const WStr& s);
bool isOffice365Path(const WStr& s);
bool isAdobePath(const WStr& s);
bool isAzurePath(const WStr& s);
bool isAzureFAPath(const WStr& s);
bool isMegaPath(const WStr& s);
bool isDropBoxPath(const WStr& s);
bool isBoxComPath(const WStr& s);
bool isBackBlazePath(const WStr& s);

// Prefix removals: the text without the first matching scheme word and its
// colon (slashes after it stay), else unchanged.
WStr removeAfpPrefix(const WStr& s);
WStr removeSmbPrefix(const WStr& s);
WStr removeHttpOrHttpsPrefix(const WStr& s);
WStr removeFtpOrFtpsPrefix(const WStr& s);
WStr removeQztpOrQztpsPrefix(const WStr& s);
WStr removeS3OrS3SPrefix(const WStr& s);
WStr removeSkyDriveOrSecureSkyDrivePrefix(const WStr& s);
WStr removeAzureOrSecureAzurePrefix(const WStr& s);
WStr removeFtpPrefix(const WStr& s);
WStr removeFtpsPrefix(const WStr& s);
WStr removeFileLocalHostPrefix(const WStr& s);
// One leading "/" or backslash removed.
WStr removeSlashPrefix(const WStr& s);

// Network share addresses (SMB and AFP).
// "smb:/x" or "afp:/x" (as path standardisation leaves them) with the
// double slash restored; none in every other case.
std::optional<WStr> prepareCorrectNetworkPath(const WStr& s);
// The text as "smb://..." or "afp://..." (AFP unless it began with "smb:").
WStr networkPathWithUsersCorrection(const WStr& s);
// Scheme, server and share: "afp://server/share".
WStr networkServerConnectAddressFromFullUrl(const WStr& s);
// The path inside the share, beginning with "/".
WStr networkInsidePathFromUrl(const WStr& s);
// The URL with "user:password@" (";" with `bSemicolon`) inserted after the
// scheme; user and password percent-encoded, so that neither can change
// where the address points.
WStr networkWithUserName(const WStr& s, const WStr& sUser, const WStr& sPassword,
                         bool bSemicolon);
// For "afp://server/...": the server; none otherwise and for "afp://".
std::optional<WStr> serverNameFromAFPPath(const WStr& s);
// The user name written in the URL's authority, or none.
std::optional<WStr> usernameFromUrl(const WStr& s);
// The URL without its credentials; none without a scheme separator.
std::optional<WStr> removeUserNameAndPasswordFromUrl(const WStr& s);

// Path helpers.
WStr addFinalSlash(const WStr& s);
WStr removeFinalSlash(const WStr& s);
// The part of `sPath` below `sBase` (beginning with "/"), or none.
std::optional<WStr> subPathOfPath(const WStr& sBase, const WStr& sPath);
// The text after the last "/" (the whole text when that is empty).
WStr lastPathComponentNoPrefix(const WStr& s);
// `s`, a "/" unless it ends with one, and `sComponent`.
WStr stringByAppendingPathComponentNoPrefix(const WStr& s, const WStr& sComponent);
// A valid file name: "?", ":", backslash, "<", ">", "|", "*", '"', CR, LF
// and "/" replaced by "_" (`QzNormalizePath`; names are bytes here, so
// nothing is composed).
WStr stringByNormalizingFileName(const WStr& s);

}  // namespace QZAddition

// The position of the last "/" of `sPath` with `nSkip` 1; 0 with `nSkip` 0
// when there is none.
int GetSeparatorRevPos(const TAV::CStringT<char16_t>& sPath, int& nSkip);
// The tail of `sPath` after its last "/" (all of it when there is none);
// `sPath` keeps the text before that "/" (empty when it held none or only a
// leading one).
TAV::CStringT<char16_t> QzBiteOffPathTail(TAV::CStringT<char16_t>& sPath);
// `sHead`, "/" when `sHead` holds a "/" after its first unit, and `sTail`.
TAV::CStringT<char16_t> QzAppendPathTail(const TAV::CStringT<char16_t>& sHead,
                                         const TAV::CStringT<char16_t>& sTail);
