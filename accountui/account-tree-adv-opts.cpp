// account-tree-adv-opts.cpp: the advanced option table, the kinds' GUI
// records and the icon name of a backend.
#include "accountui/account-tree-adv-opts.h"

#include "accountui/account-tree-utils.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;

namespace {

// Describes connection kinds for the GUI: a table of editable options per URL prefix, a parser for
// the choices of a select option, and fixed title and description records looked up by display
// name. PopulateServerAcctOpts builds the table through Add, copying captions and help texts into
// each record but storing plain pointers to the values in the connection passed in. Editing
// through a record therefore changes that connection directly, and the connection must outlive the
// table. The lookups at the end are independent of the table and keep no state.
void Add(TAV::CTavArray<QzAdvOpt>& opts, const char* pszScheme, QzAdvOptType type,
         const CStr& sCaption, const CStr& sHelp, bool* pBool = nullptr, CStr* pStr = nullptr,
         int32_t* pInt = nullptr, const char* pszList = "") {
  QzAdvOpt o;
  o.m_type = type;
  o.m_sScheme = pszScheme;
  o.m_sCaption = sCaption;
  o.m_sHelp = sHelp;
  o.m_pBool = pBool;
  o.m_pStr = pStr;
  o.m_pInt = pInt;
  o.m_sOptionList = pszList;
  opts.Add(o);
}

CStr T(const char* pszId, const char* pszEnglish) { return AccountUiText(pszId, pszEnglish); }

}  // namespace

// Splits the list at spaces and each entry at its first '|'. The pCloud list gives the values
// api.pcloud.com and eapi.pcloud.com, with the captions United-States and Europe. Since a space
// ends an entry, neither a value nor a caption can contain one. "{}" succeeds with no values. sErr
// is written on failure alone, so it may hold an older text after success.
bool QzAdvOpt::ParseSelectOptionList(std::vector<CStr>& values, std::map<CStr, CStr>& captions,
                                     CStr& sErr) const {
  values.clear();
  captions.clear();
  CStr s = m_sOptionList;
  s.Trim();
  // The length check comes first, so the indexing is valid and a lone "{" cannot serve as both
  // braces.
  if (s.GetLength() < 2 || s[0] != '{' || s[s.GetLength() - 1] != '}') {
    sErr = "option list is not enclosed in {}: " + m_sOptionList;
    return false;
  }
  // Drops the outer braces: "{a b}" has length 5 and leaves the 3 characters "a b".
  const std::string body(s.GetRawString() + 1, size_t(s.GetLength() - 2));
  if (body.find_first_of("{}") != std::string::npos) {
    sErr = "unbalanced braces in option list: " + m_sOptionList;
    return false;
  }
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && body[i] == ' ') ++i;
    // Trailing spaces end the loop here instead of producing an empty entry.
    if (i >= body.size()) break;
    size_t nEnd = body.find(' ', i);
    if (nEnd == std::string::npos) nEnd = body.size();
    const std::string item = body.substr(i, nEnd - i);
    i = nEnd;
    const size_t nBar = item.find('|');
    // Without a bar nBar is npos, and substr then yields the whole item as the value.
    const CStr sValue(item.substr(0, nBar).c_str());
    if (nBar != std::string::npos) {
      const CStr sCaption(item.substr(nBar + 1).c_str());
      // Rejects a bare "|"; "|Default" passes as an empty value with a caption. Entries read
      // before the failure remain in both containers.
      if (sValue.IsEmpty() && sCaption.IsEmpty()) {
        sErr = "empty entry in option list: " + m_sOptionList;
        return false;
      }
      // A repeated value appears twice in values, but the map keeps just its last caption.
      captions[sValue] = sCaption;
    }
    values.push_back(sValue);
  }
  return true;
}

// Records are appended in the order of the calls below, grouped by prefix. Field records such as
// user id and password carry texts and no value pointer; checkbox, number and select records point
// into c.
void PopulateServerAcctOpts(TAV::CTavArray<QzAdvOpt>& opts, QzConnectInfo& c) {
  // Emptying first lets a caller refill the table for another connection without keeping pointers
  // into the old one.
  opts.RemoveAll();
  const CStr sUser = T("Browse_Str_UserID", "User ID");
  const CStr sPassword = T("Str_Password", "Password");
  const CStr sCerts = T("Browse_Str_IgnoreBadCerts", "Do not check SSL server certificates");
  const CStr sCertsTip = T("Browse_Tip_IgnoreBadCerts",
                           "Accept server certificates that fail validation, such as "
                           "self-signed ones. Less secure.");
  const CStr sProxy = T("Browse_Str_UseProxy", "Use proxy");
  const CStr sProxyTip =
      T("Browse_Tip_UseProxy", "Connect through the proxy of the Connection Proxy Options.");
  const CStr sThreads = T("Browse_Str_UpDownThreads", "Parallel transfers");
  const CStr sThreadsTip =
      T("Browse_Tip_UpDownThreads", "How many parts of a large file are sent at the same time.");
  // WebDAV, plain and over TLS.
  for (const char* pszScheme : {"webdav://", "webdavs://"}) {
    Add(opts, pszScheme, QzAdvOpt_ServerAddress, T("Str_ServerAddress", "Server Address"),
        T("Browse_Account_Tip_DavServer",
          "Host name or address of the WebDAV server, such as dav.example.com; add a port "
          "after a colon: dav.example.com:8080"));
    Add(opts, pszScheme, QzAdvOpt_UserId, sUser,
        T("Browse_Tip_DavUserID", "The user name of your login at the WebDAV server."));
    Add(opts, pszScheme, QzAdvOpt_Password, sPassword,
        T("Browse_Tip_DavPassword", "The password of your login at the WebDAV server."));
    Add(opts, pszScheme, QzAdvOpt_Checkbox, sCerts, sCertsTip, &c.m_bIgnoreBadCerts);
    Add(opts, pszScheme, QzAdvOpt_Checkbox, sProxy, sProxyTip, &c.m_bUseProxy);
    Add(opts, pszScheme, QzAdvOpt_Number, sThreads, sThreadsTip, nullptr, nullptr,
        &c.m_nUpDownThreads);
  }
  // SFTP.
  Add(opts, "sftp://", QzAdvOpt_UserId, sUser,
      T("Browse_Tip_SftpUserID", "The user name of your login at the SSH server."));
  Add(opts, "sftp://", QzAdvOpt_Password, sPassword,
      T("Browse_Tip_SftpPassword", "The password of your login; may stay empty with a key."));
  Add(opts, "sftp://", QzAdvOpt_PrivateKey, T("Browse_Str_PrivKey", "Private key"),
      T("Browse_Tip_PrivKey", "An OpenSSH private key, pasted or loaded from a file."));
  Add(opts, "sftp://", QzAdvOpt_Checkbox,
      T("Browse_Str_DisableStrictKex", "Disable strict key exchange"),
      T("Browse_Tip_DisableStrictKex",
        "For old servers that fail the strict key exchange. Less secure."),
      &c.m_bDisableStrictKex);
  // SMB shares.
  Add(opts, "smb://", QzAdvOpt_UserId, sUser,
      T("Browse_Tip_SmbUserID", "The user name at the file server, or DOMAIN\\user."));
  Add(opts, "smb://", QzAdvOpt_Password, sPassword,
      T("Browse_Tip_SmbPassword", "The password of that user at the file server."));
  // pCloud: the region of the account.
  Add(opts, "pcloud://", QzAdvOpt_Select, T("Browse_Str_Region", "Region"),
      T("Browse_Tip_pCloudRegion", "Where your pCloud account is kept."), nullptr,
      &c.m_sGeoLocationA, nullptr, "{api.pcloud.com|United-States eapi.pcloud.com|Europe}");
  // The account file system: the computer of the account (temporary value 0).
  for (const char* pszScheme : {"qztp://", "qztps://"}) {
    Add(opts, pszScheme, QzAdvOpt_UserId, T("Browse_Str_ZemoAccount", "Zemo Account"),
        T("Browse_Tip_ZemoAccount", "The e-mail or user id of your Zemo Account."));
    Add(opts, pszScheme, QzAdvOpt_Password, sPassword,
        T("Browse_Tip_ZemoPassword", "The password of your Zemo Account."));
    // No string is passed, so m_pStr is null when this function returns and must be set before a
    // value is read or written through it.
    Add(opts, pszScheme, QzAdvOpt_Temp, T("Browse_Str_Computer", "Computer"),
        T("Browse_Tip_Computer",
          "The computer of your account to connect to; empty lists the computers."));
  }
}

namespace {

// The first record has to stay first, because GetFsUinfo returns it for unknown names.
const FsUinfo kFsUinfo[] = {
    {"", "Browse_Str_Connection", "Connection", "Browse_Str_ConnectionDesc",
     "A connection to a storage place."},
    {"WebDAV", "Browse_Str_WebDAV", "WebDAV Server", "Browse_Str_WebDAVDesc",
     "Files of a WebDAV server over HTTP or HTTPS."},
    {"SFTP", "Browse_Str_SFTP", "SFTP Server", "Browse_Str_SFTPDesc",
     "Files of an SSH server through SFTP."},
    {"Net Shares (Tav-SMB)", "Browse_Str_SMB", "Network Shares (SMB)", "Browse_Str_SMBDesc",
     "Shared folders of a Windows, macOS or Samba file server."},
    {"pCloud", "Browse_Str_pCloud", "pCloud", "Browse_Str_pCloudDesc",
     "Files of your pCloud online storage."},
    {"Zemo Connection", "Browse_Str_ZemoConn", "Zemo Account", "Browse_Str_ZemoConnDesc",
     "The computers of your Zemo Account."},
    {"Zemo Connect", "Browse_Str_ZemoConn", "Zemo Account", "Browse_Str_ZemoConnDesc",
     "The computers of your Zemo Account."},
};

}  // namespace

// Compares names exactly, including case, and returns a reference into static storage that callers
// may keep.
const FsUinfo& FsUinfo::GetFsUinfo(const CStr& sDisplayName) {
  for (const FsUinfo& u : kFsUinfo)
    if (sDisplayName == CStr(u.m_pszDisplayName)) return u;
  return kFsUinfo[0];
}

// sKind and sType are overwritten even when the backend returns empty strings, unlike sIcon, so a
// caller can preset a default icon.
bool TavGetFileSysInfo(QzFileSys* pFs, CStr& sKind, CStr& sIcon, CStr& sType) {
  if (pFs == nullptr) return false;
  sKind = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_DisplayName));
  sType = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Scheme));
  CStr s = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Icon));
  const int n = s.ReverseFind('.');
  // For "fs_zip.svg" n is 6, which leaves "fs_zip"; a name without a dot gives -1 and is used
  // unchanged.
  if (n > 0) s = s.Left(n);
  if (!s.IsEmpty()) sIcon = s;
  return true;
}
