// forwarder-standin-reg.cpp: the registration routes and the UDP side of
// the relay stand-in; see forwarder-standin-reg.h.
#include "testsupport/forwarder-standin-reg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

constexpr int kUdpPollMs = 100;

bool SendDatagram(int fd, const std::string& sHost, int nPort, const std::string& sData) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(nPort));
  inet_pton(AF_INET, sHost.c_str(), &to.sin_addr);
  return sendto(fd, sData.data(), sData.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(sData.size());
}

bool IsTestBody(const CStr& s) {
  for (int i = 0; i < s.GetLength(); i++)
    if (static_cast<unsigned char>(s[i]) != 0x61 + (i % 55)) return false;
  return s.GetLength() > 0;
}

}  // namespace

CForwarderReg::CForwarderReg(CForwarderStandin& forw) : m_forw(forw) {
  forw.SetRoute("/TestUploadDownload", [this](CStandinRequest& r) {
    m_nTests++;
    if (!IsTestBody(r.txn.m_sRecvBodyStrA)) m_nBadTestBodies++;
    return r.Reply(200, "OK", "");
  });
  forw.SetRoute("/register-server", [this](CStandinRequest& r) {
    m_nRegisters++;
    return r.Reply(200, "OK", "");
  });
  forw.SetRoute("/unregister-server", [this](CStandinRequest& r) {
    m_nUnregisters++;
    return r.Reply(200, "OK", "");
  });
  forw.SetRoute("/PickupSessions", [this](CStandinRequest& r) {
    m_nTcpPickups++;
    std::lock_guard<std::mutex> guard(m_lock);
    int t = 1;
    for (const auto& q : m_queued) {
      r.txn.m_outHeaders.SetOutHeader(C("session-" + std::to_string(t)), C(q.first));
      r.txn.m_outHeaders.SetOutHeader(C("to-" + std::to_string(t)), C(q.second));
      t++;
    }
    m_queued.clear();
    return r.Reply(200, "OK", "");
  });
  forw.SetRoute("/PickupSessAck", [this](CStandinRequest& r) {
    m_nAcks++;
    std::lock_guard<std::mutex> guard(m_lock);
    m_tcpAcks.push_back(r.Header("x-tav-session") + "|" + r.Header("error") + "|" +
                        S(r.txn.m_sRecvBodyStrA));
    return r.Reply(200, "OK", "");
  });
}

CForwarderReg::~CForwarderReg() { StopUdp(); }

bool CForwarderReg::StartUdp() {
  m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return false;
  m_nUdpPort = ntohs(a.sin_port);
  m_bStop = false;
  m_thread = std::thread([this] { UdpLoop(); });
  return true;
}

void CForwarderReg::StopUdp() {
  m_bStop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

QmCompToTest CForwarderReg::Record(const std::string& sComp, const std::string& sUser) const {
  QmCompToTest rec;
  rec.m_sUserIdA = C(sUser);
  rec.m_sCompIdA = C(sComp);
  rec.m_sPublicAddrA = "127.0.0.1";
  rec.m_nPublicPort = m_forw.Port();
  rec.m_sLocalAddrA = "127.0.0.1";
  rec.m_nLocalPort = m_forw.Port();
  rec.m_nCarriedU = m_nUdpPort;
  rec.m_bOfficialForwarder = false;
  return rec;
}

void CForwarderReg::UdpLoop() {
  std::vector<char> buf(65536);
  while (!m_bStop) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, kUdpPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t n = sizeof from;
    ssize_t k = recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (k <= 0) continue;
    std::string sData(buf.data(), static_cast<size_t>(k));
    char host[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
    const int nPort = ntohs(from.sin_port);
    if (sData.rfind("MEDPING", 0) == 0) {
      m_nPings++;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sPingHost = host;
        m_nPingPort = nPort;
        m_sLastPing = sData;
      }
      if (m_bAnswerPings) SendDatagram(m_fd, host, nPort, "MEDBACK\r\n");
    } else if (sData.rfind("PICKUPSESSACK", 0) == 0) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_acks.push_back(sData);
    }
  }
}

bool CForwarderReg::SendPickup(const QmArrangeConnectComputer& rec, const std::string& sFromAddr,
                               int nPadBytes) {
  std::string sHost;
  int nPort;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    sHost = m_sPingHost;
    nPort = m_nPingPort;
  }
  if (nPort == 0) return false;
  std::string sData = "PICKUPSESSION\r\n";
  for (int i = 0; nPadBytes > 0; i++, nPadBytes -= 1000)
    sData += "x-pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
  sData += "to: " + S(rec.ToTic());
  if (sFromAddr == "127.0.0.1") return SendDatagram(m_fd, sHost, nPort, sData);
  // A stranger: its own socket on another loopback address.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, sFromAddr.c_str(), &a.sin_addr);
  bool bOk = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             SendDatagram(fd, sHost, nPort, sData);
  if (fd >= 0) close(fd);
  return bOk;
}

void CForwarderReg::QueueTcpPickup(const std::string& sSession,
                                   const QmArrangeConnectComputer& rec) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_queued.emplace_back(sSession, S(rec.ToTic()));
}

std::vector<std::string> CForwarderReg::Acks() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_acks;
}

std::vector<std::string> CForwarderReg::TcpAcks() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_tcpAcks;
}

std::string CForwarderReg::LastPing() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sLastPing;
}

}  // namespace zemo::test
