// smb2-reply-fuzz.cpp: fuzzes the SMB2 reply readers with arbitrary bytes,
// as an SMB server (or a forger on the path) could send them: the first
// byte picks the response message (NEGOTIATE, SESSION_SETUP, TREE_CONNECT,
// CREATE, CLOSE, READ, WRITE, QUERY_DIRECTORY, CHANGE_NOTIFY, QUERY_INFO,
// IOCTL) and the rest is the received buffer, transport header included;
// the IOCTL outputs the file service parses (DFS referrals, reparse data,
// symbolic link error responses, DCE/RPC bind answers and NetShareEnumAll
// responses) and the transform header read the rest as their bodies.
//
// A failure must carry an error kind and a text; a read response never
// claims more data than its buffer holds; listed names are not empty.
// Violations trap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz-unit-read.h"
#include "smb/tav-smb-dcerpc.h"
#include "smb/tav-smb2-message.h"
#include "smb/tav-smb2-negotiate.h"
#include "smb/tav-smb2-units.h"
#include "smb/tav-smb3-crypto.h"

namespace {

using Str = TAV::CStringT<char>;

using zemo::fuzz::Check;
using zemo::fuzz::ReadOne;

template <class Resp, EnTavSmb23CommandCode Cmd>
TavSmb2Message<Resp, Cmd>& Message() {
  static TavSmb2Message<Resp, Cmd> m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1 || nSize > 1 << 20) return 0;
  std::vector<unsigned char> buf(pData + 1, pData + nSize);
  switch (pData[0] % 16) {
    case 0: ReadOne(Message<TavSmb23NegotiateResponse, SMB2_NEGOTIATE>(), buf); break;
    case 1: ReadOne(Message<TavSmb2SessionSetupResponse, SMB2_SESSION_SETUP>(), buf); break;
    case 2: ReadOne(Message<TavSmb2TreeConnectResponse, SMB2_TREE_CONNECT>(), buf); break;
    case 3: ReadOne(Message<TavSmb2CreateResponse, SMB2_CREATE>(), buf); break;
    case 4: ReadOne(Message<TavSmb2CloseResponse, SMB2_CLOSE>(), buf); break;
    case 5: {
      TavSmb2Message<TavSmb2ReadResponse, SMB2_READ> m;
      std::vector<unsigned char> dest(4096);
      m.m_payload.m_pDest = dest.data();
      m.m_payload.m_nCapacity = static_cast<uint32_t>(dest.size());
      if (ReadOne(m, buf)) Check(m.m_payload.m_nDataLength <= buf.size());
      break;
    }
    case 6: ReadOne(Message<TavSmb2WriteResponse, SMB2_WRITE>(), buf); break;
    case 7: {
      TavSmb2Message<TavSmb2QueryDirectoryResponse, SMB2_QUERY_DIRECTORY> m;
      if (ReadOne(m, buf))
        for (const CFileInfo& fi : m.m_payload.m_entries) Check(!fi.sNameA.IsEmpty());
      break;
    }
    case 8: {
      TavSmbNotifyList list;
      TavSmb2Message<TavSmb2ChangeNotifyResponse, SMB2_CHANGE_NOTIFY> m;
      m.m_payload.m_pList = &list;
      ReadOne(m, buf);
      break;
    }
    case 9: {
      TavSmb2FileBasicInformation info;
      TavSmb2Message<TavSmb2GetInfoResponse, SMB2_QUERY_INFO> m;
      m.m_payload.m_pInfo = &info;
      ReadOne(m, buf);
      break;
    }
    case 10: ReadOne(Message<TavSmb2IoctlResponse, SMB2_IOCTL>(), buf); break;
    case 11: {
      TavSmbDFSGetReferralsResponse r;
      ReadOne(r, buf);
      break;
    }
    case 12: {
      TavSmbReparseDataBuffer r;
      TavTermErr err;
      Str sErr;
      if (!r.ReadSymlinkErrorResponse(buf.data(), buf.size(), err, sErr)) Check(!sErr.IsEmpty());
      ReadOne(r, buf);
      break;
    }
    case 13: {
      TavDceRpcPacket<TavDceRpcBindResponse, DCERPC_BIND_ACK> p;
      ReadOne(p, buf);
      break;
    }
    case 14: {
      TavDceRpcPacket<NetShareEnumAllResponse, DCERPC_RESPONSE> p;
      if (ReadOne(p, buf)) Check(p.m_payload.m_stub.size() <= buf.size());
      break;
    }
    default: {
      TavSmb3TransformHeader h;
      ReadOne(h, buf);
      break;
    }
  }
  return 0;
}
