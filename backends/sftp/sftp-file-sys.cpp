// sftp-file-sys.cpp: `TavSftpFileSys` (sftp-file-sys.h): identity,
// connecting, items and folders.
#include "backends/sftp/sftp-file-sys.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "filesys/qz-fs-url.h"

// Connects to an SFTP server and carries out path-based work on it: listing, information, moving,
// deleting, links, times and modes. ConnectFS builds the transport, then the SFTP session on it,
// and Disconnect takes them down in reverse. Most operations check Ready, turn the path into a
// server path with WirePath, call libssh and hand a failure to SftpFail. A paged listing lives on
// between calls in a CListing, which owns its directory and one entry read ahead, and so must be
// destroyed before the session is freed.
struct TavSftpFileSys::CListing {
  CStr sPath;
  uint64_t nSerial = 0;
  int64_t nDelivered = 0;
  sftp_dir pDir = nullptr;
  sftp_attributes pAhead = nullptr;  // read, not yet delivered
  bool bEnd = false;
  ~CListing() {
    if (pAhead != nullptr) sftp_attributes_free(pAhead);
    if (pDir != nullptr) sftp_closedir(pDir);
  }
};

namespace {

using CStr = TAV::CStringT<char>;

// Servers list the folder itself and its parent too; without this filter a recursive listing would
// descend into "." without end.
bool IsDots(const char* psz) { return strcmp(psz, ".") == 0 || strcmp(psz, "..") == 0; }

}  // namespace

TavSftpFileSys::TavSftpFileSys() = default;

TavSftpFileSys::~TavSftpFileSys() { Disconnect(); }

// The order matters: the listing and the open files send their close requests over the session,
// and the session runs on the transport, so each goes before what it depends on. Calling it again,
// or before any connection, does nothing harmful, as the pointers are tested and reset.
void TavSftpFileSys::Disconnect() {
  m_pListing.reset();
  for (auto& [n, o] : m_open) {
    if (o.pFile != nullptr) sftp_close(o.pFile);
  }
  m_open.clear();
  if (m_pSftp != nullptr) sftp_free(m_pSftp);
  m_pSftp = nullptr;
  m_pTransport.reset();
  m_bConnected = false;
}

// The copy takes the SSH options but no connection, listing or open files; it needs its own
// ConnectFS. The caller owns the returned object.
QzFileSys* TavSftpFileSys::Clone() {
  auto* p = new TavSftpFileSys();
  p->m_sshOptions = m_sshOptions;
  return p;
}

bool TavSftpFileSys::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 30:
      // Known from the server's extensions, so it is set while connecting.
      return m_bStatVfs;
    // What the connection's dialogs offer: the home folder found on
    // connecting (`m_sServerHomeA`), a user id and password, and a private
    // key (the password is then its passphrase). No client certificate:
    // the SSH login takes none.
    case 130:
    case 133:
    case 134:
      return true;
    default:
      return false;
  }
}

QzFileSys::CStr TavSftpFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 0:
      return "SFTP";
    case 1:
      return "sftp://";
    case 4:
      return "fs_sftp.svg";
    default:
      return CStr();
  }
}

// 106 and 107 give the block size and depth that ReadBuf works with; 112 is the port ConnectFS
// uses when the URL names none.
int TavSftpFileSys::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 106:
      return static_cast<int>(kBlockSize);
    case 107:
      return kPipelineDepth;
    case 110:
      return 64;
    case 112:
      return 22;
    case 119:
      return 255;
    default:
      return 0;
  }
}

// Any earlier connection is dropped first, even if the new URL proves wrong. On each failure the
// object stays disconnected, and m_bConnected is set as the last step, so Ready refuses calls
// until everything is in place.
bool TavSftpFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, CStr& sErr) {
  Disconnect();
  m_Coords = coords;
  QzFileSys::SetCallbacks(pCallbacks);
  CStr sServer, sDir;
  QzSplitUrlIntoServerAndDir(coords.conn.m_sUrlA, sServer, sDir);
  std::string s(sServer.GetRawString(), sServer.GetLength());
  if (s.compare(0, 7, "sftp://") != 0 || s.size() == 7) {
    err = TavTErr_Failure;
    sErr = "Not an SFTP URL: " + coords.conn.m_sUrlA;
    return false;
  }
  std::string sHost = s.substr(7);
  std::string sUser(coords.conn.m_sUserIdA.GetRawString(), coords.conn.m_sUserIdA.GetLength());
  // The last '@' is the separator, so a user name may contain one: "a@b@host" gives the user "a@b"
  // and the host "host". A user id from the coordinates wins over the one in the URL.
  size_t nAt = sHost.rfind('@');
  if (nAt != std::string::npos) {
    if (sUser.empty()) sUser = sHost.substr(0, nAt);
    sHost = sHost.substr(nAt + 1);
  }
  int nPort = 22;
  size_t nColon = sHost.rfind(':');
  // A ']' means a bracketed IPv6 address, whose own colons must not be taken for the port's.
  if (nColon != std::string::npos && sHost.find(']') == std::string::npos) {
    nPort = atoi(sHost.c_str() + nColon + 1);
    sHost.resize(nColon);
  } else if (!sHost.empty() && sHost[0] == '[') {
    size_t nEnd = sHost.find(']');
    // For "[::1]:2222" the bracket closes at index 4, the port is read from index 6, and the host
    // becomes "::1".
    if (nEnd + 1 < sHost.size() && sHost[nEnd + 1] == ':') nPort = atoi(sHost.c_str() + nEnd + 2);
    sHost = sHost.substr(1, nEnd - 1);
  }
  // atoi gives 0 for text that is no number, so a malformed port ends here as well.
  if (sHost.empty() || nPort <= 0 || nPort > 65535) {
    err = TavTErr_Failure;
    sErr = "Wrong server in SFTP URL: " + coords.conn.m_sUrlA;
    return false;
  }

  TavSSHConnectionOptions opts = m_sshOptions;
  opts.m_sUser = sUser.c_str();
  opts.m_sKeyData = coords.conn.m_sPrivateKeyA;
  CStr sPwd = coords.conn.GetPwd();
  // There is one secret field: with a private key it is the key's passphrase, without one the
  // login password.
  if (!opts.m_sKeyData.IsEmpty()) {
    opts.m_sPassphrase = sPwd;
  } else {
    opts.m_sPassword = sPwd;
  }
  // A host key file set in the options is kept; otherwise it is placed under HOME, and without
  // HOME the connection is refused before anything is sent.
  if (opts.m_sKnownHostsFile.IsEmpty()) {
    const char* pszHome = getenv("HOME");
    if (pszHome == nullptr || *pszHome == 0) {
      err = TavTErr_Failure;
      sErr = "cannot generate hostkeys path: HOME is not set";
      return false;
    }
    opts.m_sKnownHostsFile = pszHome;
    if (opts.m_sKnownHostsFile[opts.m_sKnownHostsFile.GetLength() - 1] != '/')
      opts.m_sKnownHostsFile += "/";
    opts.m_sKnownHostsFile += ".zemo/sshhostkeys.txt";
  }
  if (opts.m_pCallbacks == nullptr) opts.m_pCallbacks = pCallbacks;
  m_pTransport = std::make_unique<SSHTransportImpl>();
  if (!m_pTransport->Connect(sHost.c_str(), nPort, opts, pCallbacks, err, sErr)) {
    m_pTransport.reset();
    return false;
  }
  m_pSftp = sftp_new(m_pTransport->Session());
  if (m_pSftp == nullptr || sftp_init(m_pSftp) != SSH_OK) {
    err = TavTErr_Failure;
    // The session's error text is copied before Disconnect, which frees the session that holds it.
    sErr = "SFTP: the server does not start its sftp subsystem: ";
    sErr += ssh_get_error(m_pTransport->Session());
    Disconnect();
    return false;
  }
  m_bStatVfs = sftp_extension_supported(m_pSftp, "statvfs@openssh.com", "2") != 0;
  m_bFsync = sftp_extension_supported(m_pSftp, "fsync@openssh.com", "1") != 0;
  m_sServerA = sServer;
  m_sRootDirA = sDir;
  // Paths are appended to the root directly, so its trailing slashes go: "/home/u/" becomes
  // "/home/u", and "/" becomes empty, which WirePath handles.
  while (m_sRootDirA.GetLength() > 0 && m_sRootDirA[m_sRootDirA.GetLength() - 1] == '/') {
    m_sRootDirA.Truncate(m_sRootDirA.GetLength() - 1);
  }
  char* pszHome = sftp_canonicalize_path(m_pSftp, ".");
  // A home of "/" is stored as empty, the same as when the server gives none. The string belongs
  // to libssh's allocator and is freed after the copy.
  m_sServerHomeA = pszHome != nullptr && strcmp(pszHome, "/") != 0 ? pszHome : "";
  if (pszHome != nullptr) ssh_string_free_char(pszHome);
  CStr sId = m_pTransport->GetServerIdString();
  // The 8 characters of the protocol prefix are cut, so "SSH-2.0-Name" is described as "Name".
  m_sServerDescrA =
      sId.GetLength() > 8 && strncmp(sId, "SSH-2.0-", 8) == 0 ? CStr(sId.GetRawString() + 8) : sId;
  m_sServerDetailsA = sId + "; " + m_pTransport->GetAlgorithms();
  m_bConnected = true;
  return true;
}

bool TavSftpFileSys::IsConnected() {
  return m_bConnected && m_pTransport != nullptr && m_pTransport->IsConnected();
}

void TavSftpFileSys::ForceStop(const CStr&) {
  // Wakes a blocked request: the connection is shut; the next call fails.
  if (m_pTransport != nullptr && m_pTransport->Session() != nullptr) {
    // The socket is shut down but not closed, because the descriptor still belongs to the SSH
    // session, which closes it when it is freed.
    int fd = ssh_get_fd(m_pTransport->Session());
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }
}

// Tests the stored state without touching the network. A link that has died since shows up as the
// failure of the next request.
bool TavSftpFileSys::Ready(TavTermErr& err, CStr& sErr) {
  if (m_pSftp != nullptr && m_bConnected) return true;
  err = TavTErr_Failure;
  sErr = "SFTP: not connected";
  return false;
}

// Turns the session's last SFTP error into the program's code and a readable text. It must run
// before another SFTP call, which would replace that error. The result is always false, so callers
// can return it directly.
bool TavSftpFileSys::SftpFail(const char* pszWhat, const CStr& sPath, TavTermErr& err, CStr& sErr) {
  int n = m_pSftp != nullptr ? sftp_get_error(m_pSftp) : SSH_FX_NO_CONNECTION;
  const char* pszWhy;
  switch (n) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
      err = TavTerr_NotFound;
      pszWhy = "no such file or folder";
      break;
    case SSH_FX_PERMISSION_DENIED:
    case SSH_FX_WRITE_PROTECT:
      err = TavTErr_AccessDenied;
      pszWhy = "permission denied";
      break;
    case SSH_FX_FILE_ALREADY_EXISTS:
      err = TavTErr_AlreadyExists;
      pszWhy = "already exists";
      break;
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
      err = TavTErr_Network;
      pszWhy = "the connection is lost";
      break;
    case SSH_FX_OP_UNSUPPORTED:
      err = TavTErr_Failure;
      pszWhy = "the server does not support it";
      break;
    default:
      err = TavTErr_Failure;
      pszWhy = m_pTransport != nullptr ? ssh_get_error(m_pTransport->Session()) : "failure";
      if (pszWhy == nullptr || *pszWhy == 0) pszWhy = "failure";
      break;
  }
  // A lost transport overrides the code found above, since that may be left from an earlier
  // request or be too general.
  if (m_pTransport != nullptr && !m_pTransport->IsConnected()) {
    err = TavTErr_Network;
    pszWhy = "the connection is lost";
  }
  sErr.Format("SFTP %s %s: %s", pszWhat, sPath.GetRawString(), pszWhy);
  return false;
}

// With the root "/home/u", "/a" becomes "/home/u/a". An empty root and path give "/", as SFTP
// servers take an empty path for the login folder.
QzFileSys::CStr TavSftpFileSys::WirePath(const CStr& sPath) const {
  CStr s = m_sRootDirA + sPath;
  if (s.IsEmpty()) s = "/";
  return s;
}

// Fills `info` from the attributes but does not free them; that stays with the caller. A field
// whose flag is missing is not read from them. For a link, a non-empty `sWire` costs one more
// request to learn what it points to.
void TavSftpFileSys::InfoOf(sftp_attributes a, const CStr& sWire, CFileInfo& info) {
  info.Empty();
  info.sNameA = a->name != nullptr ? a->name : "";
  uint32_t nType = a->type;
  if ((a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) != 0) {
    info.dwBitAttrs = QzAttr_UnixBits | (a->permissions & 07777);
    // The file type bits of the mode take precedence over `a->type`. For 0100644 the type is a
    // regular file, and 0644 is what was stored above.
    switch (a->permissions & S_IFMT) {
      case S_IFDIR:
        nType = SSH_FILEXFER_TYPE_DIRECTORY;
        break;
      case S_IFLNK:
        nType = SSH_FILEXFER_TYPE_SYMLINK;
        break;
      case S_IFREG:
        nType = SSH_FILEXFER_TYPE_REGULAR;
        break;
      default:
        break;
    }
  }
  if ((a->flags & SSH_FILEXFER_ATTR_ACMODTIME) != 0) info.tMod_s = a->mtime;
  if (nType == SSH_FILEXFER_TYPE_DIRECTORY) {
    info.SetFolder();
  } else if (nType == SSH_FILEXFER_TYPE_SYMLINK) {
    bool bFolder = false, bFile = false;
    // Without a path, or when the target cannot be reached, both flags stay false: the link's
    // target kind is unknown.
    if (!sWire.IsEmpty()) {
      sftp_attributes t = sftp_stat(m_pSftp, sWire);
      if (t != nullptr) {
        bFolder = t->type == SSH_FILEXFER_TYPE_DIRECTORY;
        bFile = !bFolder;
        sftp_attributes_free(t);
      }
    }
    info.SetLink(bFolder, bFile);
  } else {
    info.SetFile();
    info.size = (a->flags & SSH_FILEXFER_ATTR_SIZE) != 0 ? static_cast<int64_t>(a->size) : 0;
  }
  if ((a->flags & SSH_FILEXFER_ATTR_UIDGID) != 0) {
    info.sOwner.Format("%u:%u", a->uid, a->gid);
  }
}

bool TavSftpFileSys::GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  char* psz = sftp_canonicalize_path(m_pSftp, WirePath(sPath));
  if (psz == nullptr) return SftpFail("realpath", sPath, err, sErr);
  sRealPath = psz;
  ssh_string_free_char(psz);
  return true;
}

// Uses lstat, so a link is described as itself; its path goes to InfoOf to find the target's kind.
bool TavSftpFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  CStr sWire = WirePath(sPath);
  sftp_attributes a = sftp_lstat(m_pSftp, sWire);
  if (a == nullptr) return SftpFail("stat", sPath, err, sErr);
  InfoOf(a, sWire, info);
  sftp_attributes_free(a);
  int nSlash = -1;
  for (int i = 0; i < sPath.GetLength(); i++) {
    if (sPath[i] == '/') nSlash = i;
  }
  // The name is what follows the last slash: "/a/b.txt" has it at index 2, which gives "b.txt".
  // Without a slash the index is -1 and the whole path is the name.
  info.sNameA = sPath.IsEmpty() ? CStr() : CStr(sPath.GetRawString() + nSlash + 1);
  return true;
}

// Adds one folder's entries, then those of its subfolders, with names relative to the starting
// folder: "c" inside "b" is listed as "b/c". On failure the entries found so far stay in the list.
bool TavSftpFileSys::ListInto(const CStr& sPath, const CStr& sPrefix, bool bRecursive,
                              TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  CStr sWire = WirePath(sPath);
  sftp_dir d = sftp_opendir(m_pSftp, sWire);
  if (d == nullptr) return SftpFail("list", sPath, err, sErr);
  TAV::CTavList<CStr> folders;
  for (sftp_attributes a; (a = sftp_readdir(m_pSftp, d)) != nullptr;) {
    if (!IsDots(a->name)) {
      CFileInfo info;
      InfoOf(a, sWire + "/" + a->name, info);
      // Links to folders are not entered, so a link that points upward cannot make the recursion
      // endless.
      if (bRecursive && info.IsFolderNotLink()) folders.AddTail(CStr(a->name));
      info.sNameA = sPrefix + info.sNameA;
      entries.AddTail(info);
    }
    sftp_attributes_free(a);
  }
  // A null from readdir means either the end or an error, and the directory object tells which, so
  // it is asked before being closed.
  bool bEof = sftp_dir_eof(d) != 0;
  sftp_closedir(d);
  if (!bEof) return SftpFail("list", sPath, err, sErr);
  // Subfolders are visited only after this directory is closed, so a deep tree does not hold one
  // server handle per level.
  for (__POSITION* pos = folders.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = folders.GetNext(pos);
    if (!ListInto(sPath + "/" + sName, sPrefix + sName + "/", true, entries, err, sErr))
      return false;
  }
  return true;
}

bool TavSftpFileSys::ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                             TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  entries.RemoveAll();
  return ListInto(sPath, CStr(), bRecursive, entries, err, sErr);
}

// Each page continues one open directory on the server. The token is the listing's serial number
// and the count delivered: two entries from listing 5 give "5:2". An empty next token means there
// is no more.
bool TavSftpFileSys::ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize,
                                  const CStr& sToken, TAV::CTavList<CFileInfo>& entries,
                                  CStr& sNextToken, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  entries.RemoveAll();
  sNextToken.Empty();
  if (bRecursive) {
    // A tree is listed whole: its pages would need one listing per folder.
    if (!sToken.IsEmpty()) {
      err = static_cast<TavErrType>(23);
      sErr = "SFTP: stale page token";
      return false;
    }
    return ListDir(sPath, true, entries, err, sErr);
  }
  if (nPageSize < 1) nPageSize = 1;
  // An empty token starts over and drops any unfinished listing, as one is kept at a time.
  if (sToken.IsEmpty()) {
    m_pListing.reset();
    auto p = std::make_unique<CListing>();
    p->sPath = sPath;
    p->nSerial = ++m_nListSerial;
    p->pDir = sftp_opendir(m_pSftp, WirePath(sPath));
    if (p->pDir == nullptr) return SftpFail("list", sPath, err, sErr);
    m_pListing = std::move(p);
  } else {
    CStr sExpected;
    if (m_pListing != nullptr) {
      sExpected.Format("%llu:%lld", static_cast<unsigned long long>(m_pListing->nSerial),
                       static_cast<long long>(m_pListing->nDelivered));
    }
    // The token must match the exact point reached, so asking for an old page again is refused.
    // That also discards the listing, and the caller must start from the first page.
    if (m_pListing == nullptr || sExpected != sToken || m_pListing->sPath != sPath) {
      m_pListing.reset();
      err = static_cast<TavErrType>(23);
      sErr = "SFTP: stale page token";
      return false;
    }
  }
  CListing& l = *m_pListing;
  CStr sWire = WirePath(sPath);
  // Gives the entry read ahead, if there is one, else the next real entry from the server. `bEnd`
  // stops it from reading on after the end; the caller owns what it returns.
  auto Next = [&]() -> sftp_attributes {
    if (l.pAhead != nullptr) {
      sftp_attributes a = l.pAhead;
      l.pAhead = nullptr;
      return a;
    }
    for (;;) {
      if (l.bEnd) return nullptr;
      sftp_attributes a = sftp_readdir(m_pSftp, l.pDir);
      if (a == nullptr) {
        l.bEnd = true;
        return nullptr;
      }
      if (!IsDots(a->name)) return a;
      sftp_attributes_free(a);
    }
  };
  int nTaken = 0;
  while (nTaken < nPageSize) {
    sftp_attributes a = Next();
    if (a == nullptr) break;
    CFileInfo info;
    InfoOf(a, sWire + "/" + a->name, info);
    sftp_attributes_free(a);
    entries.AddTail(info);
    nTaken++;
  }
  // The directory ended within this page; if that was no true end of file, the page is incomplete
  // and the call fails.
  if (l.bEnd && sftp_dir_eof(l.pDir) == 0) {
    m_pListing.reset();
    return SftpFail("list", sPath, err, sErr);
  }
  l.nDelivered += nTaken;
  // One entry is read ahead so that a folder of exactly one page's size yields no token for an
  // empty second page. It is not counted in nDelivered until delivered.
  l.pAhead = Next();
  if (l.pAhead == nullptr) {
    bool bEof = sftp_dir_eof(l.pDir) != 0;
    m_pListing.reset();
    if (!bEof) return SftpFail("list", sPath, err, sErr);
    return true;
  }
  sNextToken.Format("%llu:%lld", static_cast<unsigned long long>(l.nSerial),
                    static_cast<long long>(l.nDelivered));
  return true;
}

bool TavSftpFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                      int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  if (!m_bStatVfs) {
    err = TavTErr_Failure;
    sErr = "SFTP: the server gives no disk space";
    return false;
  }
  sftp_statvfs_t v = sftp_statvfs(m_pSftp, WirePath(sPath));
  if (v == nullptr) return SftpFail("statvfs", sPath, err, sErr);
  // Block counts are in units of the fragment size, with the block size as a fallback when it is
  // 0: 1000 blocks of 4096 give 4096000 bytes.
  uint64_t nUnit = v->f_frsize != 0 ? v->f_frsize : v->f_bsize;
  nFree = static_cast<int64_t>(v->f_bavail * nUnit);
  nTotal = static_cast<int64_t>(v->f_blocks * nUnit);
  nAvail = nFree;
  sftp_statvfs_free(v);
  return true;
}

bool TavSftpFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  CStr sWireFrom = WirePath(sFrom), sWireTo = WirePath(sTo);
  if (sftp_rename(m_pSftp, sWireFrom, sWireTo) == 0) return true;
  SftpFail("rename", sFrom, err, sErr);
  // Only the general failure can mean that the target is in the way; a missing source or denied
  // access is final.
  if (err != TavTErr_Failure) return false;
  // SFTP 3 renames never replace (libssh 0.10 does not send OpenSSH's
  // posix-rename): an existing file is moved aside first and comes back
  // when the rename still fails, so that neither file is lost.
  sftp_attributes pTo = sftp_lstat(m_pSftp, sWireTo);
  if (pTo == nullptr) return false;
  bool bFile = pTo->type != SSH_FILEXFER_TYPE_DIRECTORY;
  sftp_attributes_free(pTo);
  // A folder at the target is left alone; the error from the first rename is returned.
  if (!bFile) return false;
  CStr sAside;
  // The suffix is added to the target's full path, so the file stays in its folder and both
  // renames work within the same directory. Time and object address make a clash unlikely.
  sAside.Format("%s.%llx._qztmp", sWireTo.GetRawString(),
                static_cast<unsigned long long>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(this));
  if (sftp_rename(m_pSftp, sWireTo, sAside) != 0) return SftpFail("rename", sTo, err, sErr);
  if (sftp_rename(m_pSftp, sWireFrom, sWireTo) != 0) {
    // The error is recorded before the old file is moved back, as that request would replace it.
    SftpFail("rename", sFrom, err, sErr);
    sftp_rename(m_pSftp, sAside, sWireTo);
    return false;
  }
  // The move is done by now, so a failure to remove the old file does not change the result.
  sftp_unlink(m_pSftp, sAside);
  return true;
}

bool TavSftpFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return MoveFile(sFrom, sTo, err, sErr);
}

bool TavSftpFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  if (sftp_unlink(m_pSftp, WirePath(sPath)) != 0) return SftpFail("delete", sPath, err, sErr);
  return true;
}

bool TavSftpFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  CStr sWire = WirePath(sPath);
  if (sftp_mkdir(m_pSftp, sWire, 0777) == 0) return true;
  SftpFail("make folder", sPath, err, sErr);
  // SFTP 3 servers answer a plain failure for an existing item.
  if (err == TavTErr_Failure) {
    // lstat also finds a link whose target is missing, which blocks the name just as well.
    sftp_attributes a = sftp_lstat(m_pSftp, sWire);
    if (a != nullptr) {
      sftp_attributes_free(a);
      err = TavTErr_AlreadyExists;
      sErr.Format("SFTP make folder %s: already exists", sPath.GetRawString());
    }
  }
  return false;
}

bool TavSftpFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  CStr sWire = WirePath(sPath);
  if (sftp_rmdir(m_pSftp, sWire) == 0) return true;
  SftpFail("delete folder", sPath, err, sErr);
  if (err == TavTErr_Failure) {
    // SFTP 3 has no "not empty": look.
    sftp_dir d = sftp_opendir(m_pSftp, sWire);
    if (d != nullptr) {
      bool bEntries = false;
      // The flag is tested before the read, so the search stops at the first real entry and no
      // attributes are fetched that nobody would free.
      for (sftp_attributes a; !bEntries && (a = sftp_readdir(m_pSftp, d)) != nullptr;) {
        bEntries = !IsDots(a->name);
        sftp_attributes_free(a);
      }
      sftp_closedir(d);
      if (bEntries) {
        err = TavTErr_NotEmpty;
        sErr.Format("SFTP delete folder %s: the folder is not empty", sPath.GetRawString());
      }
    }
  }
  return false;
}

bool TavSftpFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown,
                                 TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  CStr sWire = WirePath(sPath);
  char* psz = sftp_readlink(m_pSftp, sWire);
  if (psz == nullptr) return SftpFail("read link", sPath, err, sErr);
  sTarget = psz;
  ssh_string_free_char(psz);
  // stat follows the link. A dangling link still succeeds, with its target text and `bDrillDown`
  // false.
  sftp_attributes t = sftp_stat(m_pSftp, sWire);
  bDrillDown = t != nullptr && t->type == SSH_FILEXFER_TYPE_DIRECTORY;
  if (t != nullptr) sftp_attributes_free(t);
  return true;
}

bool TavSftpFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                       CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  sftp_attributes t = sftp_stat(m_pSftp, WirePath(sPath));
  if (t == nullptr) return SftpFail("stat", sPath, err, sErr);
  InfoOf(t, CStr(), info);
  sftp_attributes_free(t);
  return true;
}

bool TavSftpFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                                CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  // The target is stored as given, without the root in front, so relative targets stay relative;
  // only the link's own path is converted.
  if (sftp_symlink(m_pSftp, sTarget, WirePath(sLinkPath)) != 0) {
    return SftpFail("make link", sLinkPath, err, sErr);
  }
  return true;
}

// Unlink removes the link itself and leaves its target.
bool TavSftpFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return DeleteFile(sPath, err, sErr);
}

bool TavSftpFileSys::Utimes(const CStr& sPath, uint32_t tMod, TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  // The protocol sets access and modification time together, so both get the same value, in whole
  // seconds.
  timeval times[2] = {{static_cast<time_t>(tMod), 0}, {static_cast<time_t>(tMod), 0}};
  if (sftp_utimes(m_pSftp, WirePath(sPath), times) != 0) {
    return SftpFail("set times of", sPath, err, sErr);
  }
  return true;
}

bool TavSftpFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t, TavTermErr& err,
                                    CStr& sErr) {
  return Utimes(sPath, tMod, err, sErr);
}

bool TavSftpFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t, TavTermErr& err,
                                      CStr& sErr) {
  return Utimes(sPath, tMod, err, sErr);
}

bool TavSftpFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err,
                                   CStr& sErr) {
  // Attributes without Unix mode bits, and the all-ones value, have nothing to set here and count
  // as success, even without a connection.
  if ((dwAttrs & QzAttr_UnixBits) == 0 || dwAttrs == 0xFFFFFFFFu) return true;
  if (!Ready(err, sErr)) return false;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the marker bit.
  if (sftp_chmod(m_pSftp, WirePath(sPath), dwAttrs & 07777) != 0) {
    return SftpFail("set the mode of", sPath, err, sErr);
  }
  return true;
}
