// zm-net-browse.cpp: the browsed network model and its discovery
// (zm-net-browse.h).
#include "platform/zm-net-browse.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "portable/core/tav-array.h"
#include "portable/formats/tav-json2.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;
using JDoc = JSON2Document;

namespace {

// The returned pointer is borrowed from the object, and a missing key gives null. `TextOf` accepts
// that null, so the two calls nest without a check in between.
const JDoc::CValue* Prop(const JDoc::CValue& obj, const char* pszName) {
  const JDoc::CObjProp* p = obj.GetProp(pszName);
  return p ? static_cast<const JDoc::CValue*>(p->m_pValue) : nullptr;
}

// Leaves `s` as it was when the value is missing or not a text, so a caller that reuses a string
// has to clear it first, as `loadFromPListSavableDictionary` does.
bool TextOf(const JDoc::CValue* p, std::string& s) {
  CStr v;
  if (p == nullptr || !p->GetString(v)) return false;
  s.assign(v.GetRawString(), size_t(v.GetLength()));
  return true;
}

// Parses `sJson` and hands its root to `read`; false when it is not JSON.
template <typename Read>
bool FromText(const std::string& sJson, Read read) {
  // The document lives only for this call. `read` gets a pointer into it, so it must copy out what
  // it wants to keep; the entity readers do so by filling their own strings.
  JDoc doc;
  TavTermErr err;
  CStr sErr;
  if (!doc.GetJson(CStr(sJson.data(), int(sJson.size())), err, sErr)) return false;
  return read(static_cast<const JDoc::CValue*>(doc.m_pRoot));
}

// The members of a JSON object in their order.
template <typename Visit>
void Members(const JDoc::CValue* pObj, Visit visit) {
  const JDoc::CPropList* pList = nullptr;
  if (pObj == nullptr || !pObj->GetPropList(pList) || pList == nullptr) return;
  // There is no step in the loop header because `GetNext` returns the current entry and moves
  // `pos` on. A `continue` therefore still advances.
  for (auto pos = pList->GetHeadPosition(); pos;) {
    const JDoc::CObjProp* p = static_cast<const JDoc::CObjProp*>(pList->GetNext(pos));
    CStr sName;
    if (p == nullptr || !p->m_pName || !p->m_pName->GetString(sName)) continue;
    visit(std::string(sName.GetRawString(), size_t(sName.GetLength())), static_cast<const JDoc::CValue*>(p->m_pValue));
  }
}

// Guards `g_sToolFolder`, which `SetToolFolder` may replace while another thread builds a path.
std::mutex g_toolLock;
std::string g_sToolFolder = "/usr/bin";

// Returns a finished copy of the path, so the lock is not held while the program runs.
std::string Tool(const char* pszName) {
  std::lock_guard<std::mutex> lock(g_toolLock);
  return g_sToolFolder + "/" + pszName;
}

// The result and `nStatus` are separate answers: callers need a true result and status 0 to count
// a run as good. The output is handed over on failure too, because `listShares` builds its error
// text from it.
bool RunTool(const std::vector<std::string>& args, std::string& sOut, int& nStatus) {
  TAV::CTavArray<CStr> a;
  for (const std::string& s : args) a.Add(s.c_str());
  TavRunOptions opts;
  opts.nLimitSec = 120;
  CStr sText, sWhy;
  TavTermErr err;
  // Preset so that a run that sets no status cannot look like an exit with 0.
  nStatus = -1;
  const bool b = TavRunProgram(a, opts, nStatus, &sText, err, sWhy);
  sOut.assign(sText.GetRawString(), size_t(sText.GetLength()));
  return b;
}

}  // namespace

// The parent is a plain pointer to this host, so the host must stay at its address for as long as
// anyone follows `getParent` from the share. `p` must not be null.
void SambaHost::addShare(const std::shared_ptr<SambaShare>& p) {
  p->setParent(this);
  m_shares.push_back(p);
}

void AFPHost::addShare(const std::shared_ptr<AFPShare>& p) {
  p->setParent(this);
  m_shares.push_back(p);
}

SambaWorkgroup::SambaWorkgroup(const std::string& sName) : GeneralNetworkEntity(sName) {
  setDescription("<WORKGROUP>");
}

std::string TavJsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The value goes into the output as it stands, so plain text must pass through `TavJsonText`
// first. Replacing a key keeps its old place in the order.
void TavPlistDict::Set(const std::string& sKey, const std::string& sJsonValue) {
  for (auto& m : m_members) {
    if (m.first == sKey) {
      m.second = sJsonValue;
      return;
    }
  }
  m_members.emplace_back(sKey, sJsonValue);
}

bool TavPlistDict::Has(const std::string& sKey) const {
  for (const auto& m : m_members) {
    if (m.first == sKey) return true;
  }
  return false;
}

std::string TavPlistDict::ToJson() const {
  std::string out = "{";
  for (size_t i = 0; i < m_members.size(); i++) {
    // Only the key is escaped here. With "name" set to `"A"` and "hosts" set to `[]`, the result
    // is `{"name":"A","hosts":[]}`.
    out += (i ? "," : "") + TavJsonText(m_members[i].first) + ":" + m_members[i].second;
  }
  return out + "}";
}

void GeneralNetworkEntity::saveToPListSavableDictionary(TavPlistDict& dict) const {
  if (m_bHasName) dict.Set("name", TavJsonText(m_sName));
  if (m_bHasDesc) dict.Set("description", TavJsonText(m_sDesc));
  dict.Set("ipAddress", TavJsonText(m_sIpAddress));
}

void GeneralNetworkEntity::loadFromPListSavableDictionary(const JDoc::CValue& dict) {
  // The fields are cleared first because `TextOf` does not touch its target on failure; without
  // this a re-read entity would keep old texts under a false "has" flag. The parent link is not
  // changed.
  m_sName.clear();
  m_sDesc.clear();
  m_sIpAddress.clear();
  m_bHasName = TextOf(Prop(dict, "name"), m_sName);
  m_bHasDesc = TextOf(Prop(dict, "description"), m_sDesc);
  TextOf(Prop(dict, "ipAddress"), m_sIpAddress);
}

// Recursion runs through the children: each child's `toPListSavableObject` calls this template
// again for the level below, until a share passes no list. `pszKey` is used only together with a
// list, so both may be null.
template <typename Child>
std::string SambaNetworkInfo::toPListSavableObjectEntity(
    const GeneralNetworkEntity& entity, const std::vector<std::shared_ptr<Child>>* pChildren,
    const char* pszKey) {
  TavPlistDict dict;
  entity.saveToPListSavableDictionary(dict);
  if (pChildren != nullptr) {
    std::string sArray = "[";
    for (size_t i = 0; i < pChildren->size(); i++) {
      sArray += (i ? "," : "") + (*pChildren)[i]->toPListSavableObject();
    }
    dict.Set(pszKey, sArray + "]");
  }
  return dict.ToJson();
}

// Mirrors the writer: each child's reader calls this template again one level down. It only
// appends to `pChildren`, so the callers empty their list beforehand.
template <typename Child>
bool SambaNetworkInfo::fromPListSavableObject(const JDoc::CValue* pObj,
                                              GeneralNetworkEntity& entity,
                                              std::vector<std::shared_ptr<Child>>* pChildren,
                                              const char* pszKey) {
  if (pObj == nullptr || !pObj->IsObject()) return false;
  entity.loadFromPListSavableDictionary(*pObj);
  if (pChildren == nullptr) return true;
  const JDoc::CValue* pArr = Prop(*pObj, pszKey);
  if (pArr == nullptr || !pArr->IsArray()) return true;
  for (int i = 0; i < pArr->GetCount(); i++) {
    auto child = std::make_shared<Child>();
    // A failure deep in the tree travels up and drops every child on its path. For "hosts" holding
    // one good object and then the number 5, the first host stays, the second is not appended and
    // the result is false.
    if (!child->fromPListSavableObject(pArr->GetAt(i))) return false;
    // Stores the address of the caller's object, so the entity being read into must not be moved
    // or destroyed while its children use the link.
    child->setParent(&entity);
    pChildren->push_back(child);
  }
  return true;
}

// The header only declares the two templates and their bodies are here, so other translation units
// can link only to the instances listed below. A new child class needs its own pair.
template std::string SambaNetworkInfo::toPListSavableObjectEntity<SambaWorkgroup>(
    const GeneralNetworkEntity&, const std::vector<std::shared_ptr<SambaWorkgroup>>*, const char*);
template std::string SambaNetworkInfo::toPListSavableObjectEntity<SambaHost>(
    const GeneralNetworkEntity&, const std::vector<std::shared_ptr<SambaHost>>*, const char*);
template std::string SambaNetworkInfo::toPListSavableObjectEntity<SambaShare>(
    const GeneralNetworkEntity&, const std::vector<std::shared_ptr<SambaShare>>*, const char*);
template bool SambaNetworkInfo::fromPListSavableObject<SambaWorkgroup>(
    const JDoc::CValue*, GeneralNetworkEntity&, std::vector<std::shared_ptr<SambaWorkgroup>>*,
    const char*);
template bool SambaNetworkInfo::fromPListSavableObject<SambaHost>(
    const JDoc::CValue*, GeneralNetworkEntity&, std::vector<std::shared_ptr<SambaHost>>*,
    const char*);
template bool SambaNetworkInfo::fromPListSavableObject<SambaShare>(
    const JDoc::CValue*, GeneralNetworkEntity&, std::vector<std::shared_ptr<SambaShare>>*,
    const char*);

std::string SambaShare::toPListSavableObject() const {
  // `Child` is named explicitly because it cannot be deduced from a null list.
  return SambaNetworkInfo::toPListSavableObjectEntity<SambaShare>(*this, nullptr, nullptr);
}
bool SambaShare::fromPListSavableObject(const JDoc::CValue* pObj) {
  return SambaNetworkInfo::fromPListSavableObject<SambaShare>(pObj, *this, nullptr, nullptr);
}
bool SambaShare::fromPListSavableObject(const std::string& sJson) {
  return FromText(sJson, [&](const JDoc::CValue* p) { return fromPListSavableObject(p); });
}

std::string SambaHost::toPListSavableObject() const {
  return SambaNetworkInfo::toPListSavableObjectEntity(*this, &m_shares, "shares");
}
bool SambaHost::fromPListSavableObject(const JDoc::CValue* pObj) {
  // Emptied before the read, since the shared reader appends; reading twice would otherwise double
  // the shares.
  m_shares.clear();
  return SambaNetworkInfo::fromPListSavableObject(pObj, *this, &m_shares, "shares");
}
bool SambaHost::fromPListSavableObject(const std::string& sJson) {
  // Cleared here as well, so a text that is not JSON, and so never reaches the other overload,
  // also leaves the host without shares. Its name and other texts stay in that case.
  m_shares.clear();
  return FromText(sJson, [&](const JDoc::CValue* p) { return fromPListSavableObject(p); });
}

std::string SambaWorkgroup::toPListSavableObject() const {
  return SambaNetworkInfo::toPListSavableObjectEntity(*this, &m_hosts, "hosts");
}
bool SambaWorkgroup::fromPListSavableObject(const JDoc::CValue* pObj) {
  m_hosts.clear();
  return SambaNetworkInfo::fromPListSavableObject(pObj, *this, &m_hosts, "hosts");
}
bool SambaWorkgroup::fromPListSavableObject(const std::string& sJson) {
  m_hosts.clear();
  return FromText(sJson, [&](const JDoc::CValue* p) { return fromPListSavableObject(p); });
}

std::string SambaNetworkInfo::toPListSavableObject() const {
  return toPListSavableObjectEntity(*this, &m_workgroups, "workgroups");
}
bool SambaNetworkInfo::fromPListSavableObject(const JDoc::CValue* pObj) {
  m_workgroups.clear();
  return fromPListSavableObject(pObj, *this, &m_workgroups, "workgroups");
}
bool SambaNetworkInfo::fromPListSavableObject(const std::string& sJson) {
  m_workgroups.clear();
  return FromText(sJson, [&](const JDoc::CValue* p) { return fromPListSavableObject(p); });
}

GeneralNetworkInfo& GeneralNetworkInfo::getInstanse() {
  static GeneralNetworkInfo s_info;
  return s_info;
}

SambaInfoParser& SambaInfoParser::getInstanse() {
  static SambaInfoParser s_parser;
  return s_parser;
}

AFPDiscoveryService& AFPDiscoveryService::getInstanse() {
  static AFPDiscoveryService s_service;
  return s_service;
}

// The flat host list shares its objects with the tree, so a change to a host shows in both. `p`
// must not be null, as its workgroups are read at once.
void SambaInfoParser::setSmbInfo(const std::shared_ptr<SambaNetworkInfo>& p) {
  m_pSmbInfo = p;
  m_hostEntries.clear();
  for (const auto& w : p->getWorkgroups()) {
    for (const auto& h : w->getHosts()) m_hostEntries.push_back(h);
  }
  GeneralNetworkInfo::getInstanse().addNetwork(p);
  m_bHasInfo = true;
}

bool SambaInfoParser::parseFromJson(const std::string& sJson) {
  m_bHasInfo = false;
  m_pSmbInfo->clear();
  JDoc doc;
  TavTermErr err;
  CStr sErr;
  if (!doc.GetJson(CStr(sJson.data(), int(sJson.size())), err, sErr) || !static_cast<const JDoc::CValue*>(doc.m_pRoot) ||
      static_cast<const JDoc::CValue*>(doc.m_pRoot)->IsObject() == false) {
    return false;
  }
  Members(static_cast<const JDoc::CValue*>(doc.m_pRoot), [&](const std::string& sGroup, const JDoc::CValue* pHosts) {
    // A group whose value is not an object is passed over, and the remaining groups are still
    // read.
    if (pHosts == nullptr || pHosts->IsObject() == false) return;
    auto w = std::make_shared<SambaWorkgroup>(sGroup);
    Members(pHosts, [&](const std::string& sHost, const JDoc::CValue* pAttrs) {
      auto h = std::make_shared<SambaHost>(sHost);
      // When the attributes are not an object, `Members` visits nothing and the host is still
      // added, with its name alone.
      Members(pAttrs, [&](const std::string& sKey, const JDoc::CValue* pValue) {
        std::string s;
        if (sKey == "srv_comment" && TextOf(pValue, s)) h->setDescription(s);
        if (sKey == "srv_addr" && TextOf(pValue, s)) h->setIPAddress(s);
        if (sKey == "srv_shares") {
          Members(pValue, [&](const std::string& sShare, const JDoc::CValue* pComment) {
            // Names ending in `$`, such as `C$` or `IPC$`, are the hidden shares of Windows
            // networking and are kept out of the model.
            if (!sShare.empty() && sShare.back() == '$') return;
            auto sh = std::make_shared<SambaShare>(sShare);
            std::string sComment;
            if (TextOf(pComment, sComment)) sh->setDescription(sComment);
            h->addShare(sh);
          });
        }
      });
      w->addHost(h);
      m_hostEntries.push_back(h);
    });
    // Added only after its hosts are known, so a group such as `{"WG":{}}` does not appear.
    if (!w->getHosts().empty()) m_pSmbInfo->addWorkgroup(w);
  });
  m_bHasInfo = true;
  return true;
}

// Drops the flag and the flat list only; the network object and its workgroups remain available
// through `getSmbInfo`.
void SambaInfoParser::clear() {
  m_bHasInfo = false;
  m_hostEntries.clear();
}

namespace NetworkAddition {

void SetToolFolder(const std::string& sFolder) {
  std::lock_guard<std::mutex> lock(g_toolLock);
  // `Tool` adds the slash, so the folder is given without one at its end.
  g_sToolFolder = sFolder.empty() ? "/usr/bin" : sFolder;
}

bool isLocalHostIPAddress(const std::string& sAddress) {
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0) return false;
  bool bFound = false;
  for (ifaddrs* p = pList; p != nullptr && !bFound; p = p->ifa_next) {
    // `getifaddrs` lists interfaces without an address too, with a null pointer here.
    if (p->ifa_addr == nullptr) continue;
    const int family = p->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char host[NI_MAXHOST];
    // The list carries no address length on Linux, so it is derived from the family; `getnameinfo`
    // needs the matching size.
    const socklen_t n = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(p->ifa_addr, n, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
      // The comparison is between texts: `::1` is found, while the same address written as
      // `0:0:0:0:0:0:0:1` is not.
      bFound = sAddress == host;
    }
  }
  freeifaddrs(pList);
  return bFound;
}

bool isIPV6LocalNet(const std::string& sAddress) {
  unsigned char a[16];
  if (inet_pton(AF_INET6, sAddress.c_str(), a) != 1) return false;
  static const unsigned char lo[16] = {0xfe, 0x80};
  unsigned char hi[16];
  memset(hi, 0xff, sizeof hi);
  hi[0] = 0xfe;
  hi[1] = 0xbf;
  // The bytes are in network order, so `memcmp` orders addresses by value. `fe80::1` and `febf::1`
  // are inside, while `fe80::` itself and `fec0::1` are outside.
  return memcmp(a, lo, 16) > 0 && memcmp(a, hi, 16) <= 0;
}

bool getLocalIPAddressByHostName(const std::string& sHost, std::string& sAddress) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Fixing the socket type and protocol keeps `getaddrinfo` from returning each address once per
  // socket type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* pList = nullptr;
  if (getaddrinfo(sHost.c_str(), nullptr, &hints, &pList) != 0) return false;
  std::vector<std::string> texts;
  bool bOk = true;
  for (addrinfo* p = pList; p != nullptr; p = p->ai_next) {
    char host[1025];
    if (getnameinfo(p->ai_addr, p->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
      // Leaves the loop instead of returning, so that the list is freed below. One address that
      // cannot be turned into text fails the whole call, and `sAddress` stays as it was.
      bOk = false;
      break;
    }
    texts.push_back(host);
  }
  freeaddrinfo(pList);
  if (!bOk || texts.empty()) return false;
  sAddress = ChooseLocalAddress(texts);
  return true;
}

std::string ChooseLocalAddress(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::string();
  std::string sCandidate, sCandidate6;
  for (const std::string& t : texts) {
    if (t.rfind("192.168.", 0) == 0) {
      // Nothing ranks higher, so this match overrides any earlier candidate and ends the search.
      sCandidate = t;
      break;
    }
    if (t.rfind("172.16.", 0) == 0) {
      sCandidate = t;
    } else if (sCandidate.empty() && t.rfind("10.", 0) == 0) {
      sCandidate = t;
    } else if (t.find(':') != std::string::npos && isIPV6LocalNet(t)) {
      // Kept apart from the IPv4 candidate so that any private IPv4 match wins, wherever it stands
      // in the list.
      sCandidate6 = t;
    }
  }
  return !sCandidate.empty() ? sCandidate : !sCandidate6.empty() ? sCandidate6 : texts[0];
}

bool getLocalIPAddressByHostNameLegacy(const std::string& sHost, std::string& sAddress) {
  std::string sOut;
  int nStatus = -1;
  // The `--` ends the options, so a name starting with a dash is still taken as a name.
  if (!RunTool({Tool("nmblookup"), "--", sHost}, sOut, nStatus) || nStatus != 0) return false;
  return AddressFromNmbLookup(sOut, sHost, sAddress);
}

bool AddressFromNmbLookup(const std::string& sOutput, const std::string& sName,
                          std::string& sAddress) {
  // nmblookup prints the name as asked, with the type after a '#' turned
  // into "<TT>".
  std::string sBare = sName, sType = "00";
  const size_t hash = sName.rfind('#');
  if (hash != std::string::npos) {
    sBare = sName.substr(0, hash);
    const std::string t = sName.substr(hash + 1);
    // At most two hex digits are accepted, which also keeps the text below within `buf`. `NAME#`
    // and `NAME#123` fail here without a look at the output.
    if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    char buf[4];
    // Brings the type to two digits, as in the printed form: `NAME#0` looks for `NAME<00>` and
    // `NAME#1C` for `NAME<1c>`; the later comparison ignores case.
    snprintf(buf, sizeof buf, "%02x", unsigned(strtoul(t.c_str(), nullptr, 16)));
    sType = buf;
  }
  const std::string sWanted = sBare + "<" + sType + ">";
  size_t i = 0;
  while (i < sOutput.size()) {
    size_t j = sOutput.find('\n', i);
    // The last line may lack a line feed; `i` then ends up past the text, which stops the loop.
    if (j == std::string::npos) j = sOutput.size();
    std::string line = sOutput.substr(i, j - i);
    i = j + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first space only, since the name after it may contain spaces itself.
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string sAddr = line.substr(0, sp);
    const std::string sRest = line.substr(sp + 1);
    unsigned char a[4];
    // Lines that do not begin with an IPv4 address, such as the "querying" notices, are dropped
    // here.
    if (inet_pton(AF_INET, sAddr.c_str(), a) != 1) continue;
    // The length check makes this a comparison of the whole text; `strncasecmp` alone would also
    // accept a longer line that merely starts with the wanted name.
    if (sRest.size() != sWanted.size() || strncasecmp(sRest.c_str(), sWanted.c_str(), sWanted.size()) != 0)
      continue;
    sAddress = sAddr;
    return true;
  }
  return false;
}

std::string getIPAddressFromRawData(const unsigned char* pData, size_t nLength) {
  if (pData == nullptr || nLength < 8) return std::string();
  char buf[32];
  snprintf(buf, sizeof buf, "%d.%d.%d.%d", pData[4], pData[5], pData[6], pData[7]);
  return buf;
}

// smbtree with neither a user nor a password (`-N` alone, or "-U%") dies
// of a segmentation fault in libsmbclient (Samba 4.17) once it has found
// the master browser; the guest user with an empty password is the same
// anonymous browse and runs.
const char kBrowseUser[] = "guest%";

bool getRawSMBNetworkInfo(std::string& sOut) {
  int nStatus = -1;
  std::string s;
  if (!RunTool({Tool("smbtree"), "-N", "-U", kBrowseUser}, s, nStatus)) return false;
  // Stored before the status is judged, so a caller can see what the tool printed even when the
  // result is false. If the run itself fails, `sOut` is left alone.
  sOut = s;
  return nStatus == 0;
}

bool getRawSMBGroupsServers(std::string& sOut) {
  int nStatus = -1;
  std::string s;
  // `-S` stops the listing at the servers, leaving out their shares.
  if (!RunTool({Tool("smbtree"), "-N", "-U", kBrowseUser, "-S"}, s, nStatus)) return false;
  sOut = s;
  return nStatus == 0;
}

bool listShares(const std::string& sServer, std::string& sShares, TavTermErr& err,
                std::string& sErr, int nPort) {
  err = TavTErr_None;
  sErr.clear();
  const std::string sTool = Tool("smbclient");
  // Checked up front so that a missing program gets its own message and kind, apart from a failed
  // connection.
  if (access(sTool.c_str(), X_OK) != 0) {
    err = TavTErr_Failure;
    sErr = "smbclient not found";
    return false;
  }
  std::vector<std::string> args{sTool, "-L", "//" + sServer, "-N", "-g"};
  // Zero or a negative port adds no argument and leaves the choice to `smbclient`.
  if (nPort > 0) {
    args.push_back("-p");
    args.push_back(std::to_string(nPort));
  }
  std::string sOut;
  int nStatus = -1;
  const bool bRan = RunTool(args, sOut, nStatus);
  if (bRan && nStatus == 0) {
    sShares = sOut;
    return true;
  }
  std::string sText;
  // Line breaks become spaces so that the message stays on one line.
  for (char c : sOut) sText += (c == '\n' || c == '\r') ? ' ' : c;
  sErr = sText + " (code " + std::to_string(nStatus) + ")";
  // A refusal is recognised by the status names in the output, not by the exit code. Every other
  // failure past the program check, including a run that did not succeed, is reported as
  // `TavTErr_Closing`, and `sShares` keeps its old content.
  const bool bRefused = sOut.find("NT_STATUS_ACCESS_DENIED") != std::string::npos ||
                        sOut.find("NT_STATUS_LOGON_FAILURE") != std::string::npos;
  err = bRefused ? TavTErr_AccessDenied : TavTErr_Closing;
  return false;
}

}  // namespace NetworkAddition
