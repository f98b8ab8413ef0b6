// zm-net-browse.h: the browsed local network (networks, workgroups, hosts
// and shares) and its discovery: SMB browse results, the shares of one
// server, local addresses and the choice of one for a host name.
//
// The SMB model turns into JSON objects and back (the keys "name",
// "description", "ipAddress" and the children "workgroups", "hosts",
// "shares"), each of its four classes on its own; the parent link is
// rebuilt on reading. "name" and "description" are written only when the
// entity has them, "ipAddress" always, a children key always (an empty
// array for none). Reading makes each child with the plain constructor and
// lets it read its own object, so a workgroup read without "description"
// has none; a value that is not a text reads as a missing key. On Linux the tools are
// Samba's: `smbtree -N` (and `-N -S`) browses, `smbclient -L //SERVER -N
// -g` lists shares, `nmblookup` finds a NetBIOS name, all run with an
// argument vector; the host's addresses come from getifaddrs. AFP has no
// Linux client: its service finds nothing.
//
// Thread-safety: the process-wide objects are made on first use under a
// lock; callers use them from one thread at a time. The tool runs block.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json2.h"

// A property-list dictionary in JSON form: keys with their JSON value
// texts, in the order they were first set.
class TavPlistDict {
 public:
  // Sets the key's value (a JSON text), replacing an earlier one.
  void Set(const std::string& sKey, const std::string& sJsonValue);
  bool Has(const std::string& sKey) const;
  // The object: "{" members "," separated "}".
  std::string ToJson() const;

 private:
  std::vector<std::pair<std::string, std::string>> m_members;
};

// A JSON text of `s` (quoted, escaped).
std::string TavJsonText(const std::string& s);

class GeneralNetworkEntity {
 public:
  GeneralNetworkEntity() = default;
  explicit GeneralNetworkEntity(const std::string& sName) : m_bHasName(true), m_sName(sName) {}
  virtual ~GeneralNetworkEntity() = default;

  bool hasName() const { return m_bHasName; }
  const std::string& getName() const { return m_sName; }
  void setDescription(const std::string& s) {
    m_bHasDesc = true;
    m_sDesc = s;
  }
  bool hasDescription() const { return m_bHasDesc; }
  const std::string& getDescription() const { return m_sDesc; }
  void setIPAddress(const std::string& s) { m_sIpAddress = s; }
  const std::string& getIPAddress() const { return m_sIpAddress; }
  // A back link: the holder's lifetime is not extended by it.
  void setParent(GeneralNetworkEntity* p) { m_pParent = p; }
  GeneralNetworkEntity* getParent() const { return m_pParent; }

  // Writes "name" and "description" when set, and "ipAddress".
  void saveToPListSavableDictionary(TavPlistDict& dict) const;
  // Name, description and IP address from the object's keys; a missing key
  // (or one whose value is not a text) leaves the field without a value.
  void loadFromPListSavableDictionary(const JSON2Document::CValue& dict);

 protected:
  bool m_bHasName = false;
  std::string m_sName;
  bool m_bHasDesc = false;
  std::string m_sDesc;
  std::string m_sIpAddress;
  GeneralNetworkEntity* m_pParent = nullptr;
};

class SambaShare : public GeneralNetworkEntity {
 public:
  using GeneralNetworkEntity::GeneralNetworkEntity;
  std::string toPListSavableObject() const;
  // False when the value is not an object.
  bool fromPListSavableObject(const JSON2Document::CValue* pObj);
  // The same from a JSON text; false too when it is not JSON.
  bool fromPListSavableObject(const std::string& sJson);
};

class SambaHost : public GeneralNetworkEntity {
 public:
  using GeneralNetworkEntity::GeneralNetworkEntity;
  // Sets the share's parent to this host, then appends it.
  void addShare(const std::shared_ptr<SambaShare>& p);
  const std::vector<std::shared_ptr<SambaShare>>& getShares() const { return m_shares; }
  std::vector<std::shared_ptr<SambaShare>>& shares() { return m_shares; }
  std::string toPListSavableObject() const;
  // Replaces the shares by those read (the ones read before a failure stay).
  bool fromPListSavableObject(const JSON2Document::CValue* pObj);
  bool fromPListSavableObject(const std::string& sJson);

 private:
  std::vector<std::shared_ptr<SambaShare>> m_shares;
};

class SambaWorkgroup : public GeneralNetworkEntity {
 public:
  SambaWorkgroup() = default;
  // The description is "<WORKGROUP>".
  explicit SambaWorkgroup(const std::string& sName);
  void addHost(const std::shared_ptr<SambaHost>& p) { m_hosts.push_back(p); }
  const std::vector<std::shared_ptr<SambaHost>>& getHosts() const { return m_hosts; }
  std::vector<std::shared_ptr<SambaHost>>& hosts() { return m_hosts; }
  std::string toPListSavableObject() const;
  bool fromPListSavableObject(const JSON2Document::CValue* pObj);
  bool fromPListSavableObject(const std::string& sJson);

 private:
  std::vector<std::shared_ptr<SambaHost>> m_hosts;
};

class SambaNetworkInfo : public GeneralNetworkEntity {
 public:
  using GeneralNetworkEntity::GeneralNetworkEntity;
  void addWorkgroup(const std::shared_ptr<SambaWorkgroup>& p) { m_workgroups.push_back(p); }
  const std::vector<std::shared_ptr<SambaWorkgroup>>& getWorkgroups() const { return m_workgroups; }
  void clear() { m_workgroups.clear(); }

  // The JSON object of the network with its workgroups, hosts and shares.
  std::string toPListSavableObject() const;
  // Replaces the network's name, texts and workgroups by those of the JSON
  // object; false when the text is not JSON or a level is not an object
  // (what was read before stays).
  bool fromPListSavableObject(const JSON2Document::CValue* pObj);
  bool fromPListSavableObject(const std::string& sJson);

  // The writer of the four classes: the entity's keys and, with a children
  // list, its children's objects under `pszKey`.
  template <typename Child>
  static std::string toPListSavableObjectEntity(
      const GeneralNetworkEntity& entity, const std::vector<std::shared_ptr<Child>>* pChildren,
      const char* pszKey);
  // The reader of the four classes: false when the value is not an object;
  // else the entity's keys and, with a children list and an array under
  // `pszKey`, one child of the class `Child` per element, each made with
  // the plain constructor, given its parent and appended once it has read
  // its element; false at the first element that fails (those before
  // stay). No list, no value or no array: no children, true.
  template <typename Child>
  static bool fromPListSavableObject(const JSON2Document::CValue* pObj,
                                     GeneralNetworkEntity& entity,
                                     std::vector<std::shared_ptr<Child>>* pChildren,
                                     const char* pszKey);

 private:
  std::vector<std::shared_ptr<SambaWorkgroup>> m_workgroups;
};

class AFPShare : public GeneralNetworkEntity {
 public:
  using GeneralNetworkEntity::GeneralNetworkEntity;
};

class AFPHost : public GeneralNetworkEntity {
 public:
  using GeneralNetworkEntity::GeneralNetworkEntity;
  void addShare(const std::shared_ptr<AFPShare>& p);
  const std::vector<std::shared_ptr<AFPShare>>& getShares() const { return m_shares; }

 private:
  std::vector<std::shared_ptr<AFPShare>> m_shares;
};

class AFPNetworkInfo : public GeneralNetworkEntity {
 public:
  explicit AFPNetworkInfo(const std::string& sName) : GeneralNetworkEntity(sName) {}
  void addHost(const std::shared_ptr<AFPHost>& p) { m_hosts.push_back(p); }
  const std::vector<std::shared_ptr<AFPHost>>& getHosts() const { return m_hosts; }
  void clear() { m_hosts.clear(); }

 private:
  std::vector<std::shared_ptr<AFPHost>> m_hosts;
};

inline constexpr const char AFPNetworkName[] = "Apple computers";

// The registry of the networks found so far.
class GeneralNetworkInfo {
 public:
  static GeneralNetworkInfo& getInstanse();
  void addNetwork(const std::shared_ptr<GeneralNetworkEntity>& p) { m_networks.push_back(p); }
  const std::vector<std::shared_ptr<GeneralNetworkEntity>>& networks() const { return m_networks; }
  void clear() { m_networks.clear(); }

 private:
  std::vector<std::shared_ptr<GeneralNetworkEntity>> m_networks;
};

// SMB browse results ({"WG": {"HOST": {"srv_comment": ..., "srv_addr": ...,
// "srv_shares": {"Share": "comment"}}}}) read into the process's network.
class SambaInfoParser {
 public:
  static SambaInfoParser& getInstanse();
  std::shared_ptr<SambaNetworkInfo> getSmbInfo() const { return m_pSmbInfo; }
  // Takes the network, lists its hosts and registers it.
  void setSmbInfo(const std::shared_ptr<SambaNetworkInfo>& p);
  bool parseFromJson(const std::string& sJson);
  bool isHasInfo() const { return m_bHasInfo; }
  void clear();
  const std::vector<std::shared_ptr<SambaHost>>& hosts() const { return m_hostEntries; }

 private:
  std::shared_ptr<SambaNetworkInfo> m_pSmbInfo =
      std::make_shared<SambaNetworkInfo>("Windows Workgroup");
  bool m_bHasInfo = false;
  std::vector<std::shared_ptr<SambaHost>> m_hostEntries;
};

// No AFP client on Linux: `search` finds nothing.
class AFPDiscoveryService {
 public:
  static AFPDiscoveryService& getInstanse();
  std::shared_ptr<AFPNetworkInfo> networkInfo() const { return m_pInfo; }
  void setNetworkInfo(const std::shared_ptr<AFPNetworkInfo>& p) { m_pInfo = p; }
  void search() {}
  bool isHasInfo() const { return !m_pInfo->getHosts().empty(); }
  void clear() { m_pInfo->clear(); }

 private:
  std::shared_ptr<AFPNetworkInfo> m_pInfo = std::make_shared<AFPNetworkInfo>(AFPNetworkName);
};

namespace NetworkAddition {
// One of this host's addresses, character for character.
bool isLocalHostIPAddress(const std::string& sAddress);
// An IPv6 link-local address (above fe80::, up to febf:ff..ff).
bool isIPV6LocalNet(const std::string& sAddress);
// The address of the name that a private network of this host most likely
// reaches (192.168., then 172.16., then 10., then link-local IPv6, else the
// first).
bool getLocalIPAddressByHostName(const std::string& sHost, std::string& sAddress);
// The choice of `getLocalIPAddressByHostName` among numeric texts; empty
// for none.
std::string ChooseLocalAddress(const std::vector<std::string>& texts);
// The NetBIOS lookup (`nmblookup`): the address of the name.
bool getLocalIPAddressByHostNameLegacy(const std::string& sHost, std::string& sAddress);
// The first answer in `nmblookup`'s output (standard output and error)
// for `sName`: a line "<IPv4 address> <name><TT>" with the name the same
// but for case and TT the name's type (hex; "NAME#20" asks for 20, a bare
// name for 00). Query lines, failures and answers for other names or
// types are passed over; false when none is left.
bool AddressFromNmbLookup(const std::string& sOutput, const std::string& sName,
                          std::string& sAddress);
// The IPv4 address in bytes 4 to 7 of a socket address.
std::string getIPAddressFromRawData(const unsigned char* pData, size_t nLength);
// `smbtree -N` and `smbtree -N -S` (as the guest user with an empty
// password): their output; true for status 0.
bool getRawSMBNetworkInfo(std::string& sOut);
bool getRawSMBGroupsServers(std::string& sOut);
// `smbclient -L //SERVER -N -g`: the listing; kind 7 for a refused login
// or access, 9 otherwise, with the output and " (code N)".
bool listShares(const std::string& sServer, std::string& sShares, TavTermErr& err,
                std::string& sErr, int nPort = 0);
// The Samba programs (tests set the folder; empty: /usr/bin).
void SetToolFolder(const std::string& sFolder);
}  // namespace NetworkAddition
