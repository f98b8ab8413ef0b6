// miniupnpd-gateway.h: Debian's miniupnpd (over nftables) as the home
// router of a test that runs in a network namespace of its own
// (testsupport/netns-test-util.h): veth links "lan0" (10.66.0.1/24,
// where the gateway listens and the test's client sits) and "wan0" (the
// WAN address given; a private one makes miniupnpd refuse every mapping,
// an address outside the reserved ranges lets it map, and nothing leaves
// the namespace either way).
//
//   ASSERT_NO_FATAL_FAILURE(CMiniupnpdGateway::SetUpLinks("11.22.0.2/24"));
//   CMiniupnpdGateway gw;
//   ASSERT_TRUE(gw.Start()) << gw.Output();
//
// Header-only, so that any folder's tests may use it without linking more.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

class CMiniupnpdGateway {
 public:
  static bool Installed() {
    return HaveProgram("/usr/sbin/miniupnpd") && HaveProgram("/usr/sbin/nft");
  }
  // Loopback, the two veth pairs and the multicast route.
  static void SetUpLinks(const std::string& sWanAddr) {
    ASSERT_EQ(0, Shell("ip link set lo up && ip link set lo multicast on"));
    ASSERT_EQ(0, Shell("ip link add lan0 type veth peer name lan1 && "
                       "ip link add wan0 type veth peer name wan1 && "
                       "ip addr add 10.66.0.1/24 dev lan0 && ip addr add " +
                       sWanAddr +
                       " dev wan0 && for l in lan0 lan1 wan0 wan1; do ip link set $l up; done && "
                       "ip route add 224.0.0.0/4 dev lan0"));
  }
  bool Start() {
    m_dir.Write("ruleset.nft", kRuleset);
    m_dir.Write("miniupnpd.conf", kConfig);
    m_dir.Write("probe.py", kProbe);
    if (Shell("nft -f " + m_dir.File("ruleset.nft")) != 0) return false;
    // A pid file of its own: the default one in /run is shared with every
    // other gateway the machine's tests start at the same time.
    if (!m_peer.StartPiped({"/usr/sbin/miniupnpd", "-d", "-f", m_dir.File("miniupnpd.conf"), "-P",
                            m_dir.File("miniupnpd.pid")}))
      return false;
    if (!m_peer.WaitFor("HTTP listening on port")) return false;
    return Shell("/usr/bin/python3 " + m_dir.File("probe.py")) == 0;
  }
  std::string Output() const { return m_peer.Output(); }
  // The nftables ruleset now (the gateway's rules are in it).
  static std::string Ruleset() {
    std::string s;
    FILE* p = popen("nft list ruleset", "r");
    char ach[512];
    while (p && fgets(ach, sizeof(ach), p)) s += ach;
    if (p) pclose(p);
    return s;
  }
  ~CMiniupnpdGateway() { m_peer.Stop(); }

 private:
  static int Shell(const std::string& sCmd) {
    int n = system(sCmd.c_str());
    return WIFEXITED(n) ? WEXITSTATUS(n) : -1;
  }
  static constexpr const char* kRuleset = R"(table inet filter {
  chain miniupnpd {
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
  chain forward {
    type filter hook forward priority 0; policy drop;
    jump miniupnpd
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
  }
}
)";
  static constexpr const char* kConfig = R"(ext_ifname=wan0
listening_ip=lan0
http_port=0
enable_upnp=yes
enable_natpmp=no
secure_mode=no
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
allow 1024-65535 10.66.0.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
)";
  // Sends M-SEARCH until the gateway answers (it logs no line once its
  // SSDP socket is open).
  static constexpr const char* kProbe = R"(import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('10.66.0.1', 0)); s.settimeout(0.5)
q = b'M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nMAN: "ssdp:discover"\r\nMX: 1\r\n\r\n'
for i in range(40):
    s.sendto(q, ('239.255.255.250', 1900))
    try:
        s.recvfrom(4000); sys.exit(0)
    except socket.timeout:
        pass
sys.exit(1)
)";
  CTempDir m_dir;
  CPeerProcess m_peer;
};

}  // namespace zemo::test
