// scram-fuzz.cpp: fuzzes the SCRAM exchange with messages from the input,
// at both ends, and the stored verifier's text form.
//
// The first byte chooses the part; the rest is split at line feeds into
// the peer's messages:
//  - 0, the client: after its client-first message ("user", "pencil"), the
//    first message is read as server-first; when it reads and names at
//    most 4096 iterations (so that one input stays fast), the client-final
//    message is made and the second is read as server-final and verified;
//    then a re-authentication message and the third as its server-final;
//  - 1, the server: the first message as client message; when it is a
//    client-first, the user's verifier (of "pencil") is set and the
//    server-first made; the second message as client-final, verified, the
//    server-final made; the third as a re-authentication, likewise;
//  - 2, the verifier: the rest is read by `TavAuthStoredData::FromStr`;
//    one that reads and has a type of 1 to 4 writes a text that reads back
//    to the same record.
// Checks (violations trap): every failure is of the kinds the interfaces
// name (client 2 or 9, with 6 for a computation; server 2 or 6; verifier
// 6); the states stay within their enumerations and a failure leaves the
// client in state 1, 2 or 7; the messages made of the exchange's own
// values (client-first, server-final) hold no control byte. (The others
// carry the peer's nonce as it came; they travel Base64-encoded.)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portable/crypto/tav-scram.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool Printable(const CStr& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch < 0x20 || ch == 0x7f) return false;
  }
  return true;
}

std::vector<CStr> Messages(const uint8_t* pData, size_t nSize) {
  std::vector<CStr> messages;
  size_t iStart = 0;
  for (size_t i = 0; i <= nSize && messages.size() < 3; ++i) {
    if (i == nSize || pData[i] == '\n') {
      messages.emplace_back(reinterpret_cast<const char*>(pData + iStart),
                            static_cast<int>(i - iStart));
      iStart = i + 1;
    }
  }
  while (messages.size() < 3) messages.emplace_back();
  return messages;
}

// The example exchange of SCRAM-SHA-256 (RFC 7677): its salt, its nonces.
const CStr kSalt("\x5b\x6d\x99\x68\x9d\x12\x35\x8e\xec\xa0\x4b\x14\x12\x36\xfa\x81", 16);
const char kClientNonce[] = "rOprNGfwEbeRWgbNEkqO";
const char kServerNonce[] = "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";

void ClientFailed(const TavScramAuthClient& client, const TavTermErr& err) {
  const auto eState = client.GetState();
  Check(eState == TavScramAuthClient::enFailed || eState == TavScramAuthClient::enServerError ||
        eState == TavScramAuthClient::enAuthRejected);
  Check(err == TavTErr_Refused || err == TavTErr_Closing || err == TavTErr_Failure);
}

void RunClient(const std::vector<CStr>& messages) {
  TavScramAuthClient client;
  TavTermErr err;
  CStr sErr;
  Check(Printable(client.MakeClientFirstMessage("user", "pencil", kClientNonce)));
  if (!client.ParseServerFirstMessage(messages[0], err, sErr)) return ClientFailed(client, err);
  Check(client.GetState() == TavScramAuthClient::enServerFirstMessageRecieved);
  if (client.GetHashIterations() > 4096) return;
  CStr sFinal;
  if (!client.MakeClientFinalMessage(sFinal, err, sErr)) return ClientFailed(client, err);
  if (!client.ParseServerFinalMessage(messages[1], err, sErr)) return ClientFailed(client, err);
  if (!client.VerifyServer(err, sErr)) return ClientFailed(client, err);
  Check(client.GetState() == TavScramAuthClient::enServerVerified);
  CStr sNext;
  if (!client.MakeClientNextMessage("anothernonce", sNext, err, sErr))
    return ClientFailed(client, err);
  if (!client.ParseServerFinalMessage(messages[2], err, sErr)) return ClientFailed(client, err);
  if (!client.VerifyServer(err, sErr)) ClientFailed(client, err);
}

void CheckServerState(const TavScramAuthServer& server) {
  const int32_t n = server.GetState();
  Check(n >= TavScramAuthServer::enNotStarted && n <= TavScramAuthServer::enServerFinalMessageSent);
}

void ServerFailed(const TavScramAuthServer& server, const TavTermErr& err) {
  CheckServerState(server);
  Check(err == TavTErr_Refused || err == TavTErr_Failure);
}

// One client-final or re-authentication message, verified and answered.
void ServerFinal(TavScramAuthServer& server, const CStr& sMessage) {
  TavTermErr err;
  CStr sErr;
  bool bStartOver = false;
  if (!server.ParseClientMessage(sMessage, bStartOver, err, sErr)) return ServerFailed(server, err);
  CheckServerState(server);
  if (server.GetState() != TavScramAuthServer::enClientFinalMessageReceived) return;
  if (!server.VerifyClient(err, sErr)) {
    Check(server.GetState() == TavScramAuthServer::enFailed ||
          server.GetState() == TavScramAuthServer::enClientRejected);
    if (server.GetState() == TavScramAuthServer::enFailed) return;  // no reply is made then
  }
  CStr sOut;
  if (!server.MakeServerFinalMessage(sOut, err, sErr)) return ServerFailed(server, err);
  Check(Printable(sOut));
  Check(server.GetState() == TavScramAuthServer::enServerFinalMessageSent);
}

void RunServer(const std::vector<CStr>& messages) {
  static CStr sServerKey, sStoredKey;
  if (sServerKey.IsEmpty()) {
    TavAuthAlgCommon alg(TavAuthAlgCommon::enAuthAlgSha256);
    TavTermErr err;
    CStr sErr;
    Check(alg.CalcStoredInfo("pencil", kSalt, 4096, sServerKey, sStoredKey, err, sErr));
  }
  TavScramAuthServer server;
  TavTermErr err;
  CStr sErr;
  bool bStartOver = false;
  if (!server.ParseClientMessage(messages[0], bStartOver, err, sErr))
    return ServerFailed(server, err);
  CheckServerState(server);
  if (server.GetState() != TavScramAuthServer::enClientFirstMessageReceived) return;
  server.SetUserAuthInfo("user", TavAuthAlgCommon::enAuthAlgSha256, kSalt, 4096, sServerKey,
                         sStoredKey);
  server.MakeServerFirstMessage(kServerNonce);
  ServerFinal(server, messages[1]);
  ServerFinal(server, messages[2]);
}

void RunStoredData(const uint8_t* pData, size_t nSize) {
  const CStr sText(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  TavAuthStoredData data;
  TavTermErr err;
  CStr sErr;
  if (!data.FromStr(sText, err, sErr)) {
    Check(err == TavTErr_Failure);
    return;
  }
  if (data.m_type < TavAuthStoredData::enSCRAM_SHA256 ||
      data.m_type > TavAuthStoredData::enSCRAM_SHA512)
    return;
  const CStr sOut = data.ToStr();
  Check(Printable(sOut));
  TavAuthStoredData again;
  Check(again.FromStr(sOut, err, sErr));
  Check(again.m_type == data.m_type && again.m_iterations == data.m_iterations &&
        again.m_salt == data.m_salt && again.m_keys == data.m_keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1 || nSize > 1 << 16) return 0;
  const uint8_t nPart = pData[0] % 3;
  if (nPart == 2) {
    RunStoredData(pData + 1, nSize - 1);
    return 0;
  }
  const std::vector<CStr> messages = Messages(pData + 1, nSize - 1);
  if (nPart == 0) {
    RunClient(messages);
  } else {
    RunServer(messages);
  }
  return 0;
}
