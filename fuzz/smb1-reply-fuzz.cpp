// smb1-reply-fuzz.cpp: fuzzes the SMB1 reply readers with arbitrary bytes,
// as an SMB1 server (or a forger on the path) could send them: the first
// byte picks the reply (NEGOTIATE, SESSION_SETUP_ANDX, TREE_CONNECT_ANDX,
// NT_CREATE_ANDX, CLOSE, READ_ANDX, WRITE_ANDX, the TRANSACTION2 query,
// FIND_FIRST2, FIND_NEXT2, SET_FILE_INFORMATION, NT_TRANSACT notify, the
// DCE/RPC bind and share enumeration replies) and the rest is the received
// buffer, NetBIOS header included, with the connection's spare zero byte
// behind it.
//
// A failure must carry a text; a read reply never claims more data than
// its destination holds; listed names are not empty. Violations trap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz-unit-read.h"
#include "smb/tav-smb1-units.h"

namespace {

using Str = TAV::CStringT<char>;

using zemo::fuzz::Check;
using zemo::fuzz::ReadOne;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1 || nSize > 1 << 20) return 0;
  std::vector<unsigned char> buf(pData + 1, pData + nSize);
  buf.push_back(0);
  switch (pData[0] % 16) {
    case 0: {
      TavCIFSMessage<TavCIFSNegotiateResponse, SMB_COM_NEGOTIATE> m;
      ReadOne(m, buf);
      break;
    }
    case 1: {
      TavCIFSMessage<TavCIFSSessionSetupResponse, SMB_COM_SESSION_SETUP_ANDX> m;
      ReadOne(m, buf);
      break;
    }
    case 2: {
      TavCIFSMessage<TavCIFSTreeConnectResponse, SMB_COM_TREE_CONNECT_ANDX> m;
      ReadOne(m, buf);
      break;
    }
    case 3: {
      TavCIFSMessage<TavCIFSNtCreateResponse, SMB_COM_NT_CREATE_ANDX> m;
      ReadOne(m, buf);
      break;
    }
    case 4: {
      TavCIFSMessage<TavCIFSCloseResponse, SMB_COM_CLOSE> m;
      ReadOne(m, buf);
      break;
    }
    case 5: {
      TavCIFSMessage<TavCIFSReadAndXResponse, SMB_COM_READ_ANDX> m;
      std::vector<unsigned char> dest(4096);
      m.m_payload.m_pDest = dest.data();
      m.m_payload.m_nCapacity = static_cast<uint32_t>(dest.size());
      if (ReadOne(m, buf) && m.m_header.m_nStatus == 0)
        Check(m.m_payload.m_nDataLength <= dest.size());
      break;
    }
    case 6: {
      TavCIFSMessage<TavCIFSWriteResponse, SMB_COM_WRITE_ANDX> m;
      ReadOne(m, buf);
      break;
    }
    case 7:
    case 8: {
      static const uint16_t kKinds[][2] = {{3, 259}, {7, 1004}, {7, 1005}};
      TavCIFSMessage<TavCIFSTrans2Response, SMB_COM_TRANSACTION2> m;
      const uint16_t* k = kKinds[(nSize / 7) % 3];
      m.m_payload.m_nSubcommand = k[0];
      m.m_payload.m_nLevelOfInterest = k[1];
      ReadOne(m, buf);
      break;
    }
    case 9:
    case 10: {
      // No proxy: a reply that announces further messages fails.
      TavCIFSMessage<TavCIFSFindFileAndFolderResponse, SMB_COM_TRANSACTION2> m;
      m.m_payload.m_nSubcommand = pData[0] % 16 == 9 ? 1 : 2;
      if (ReadOne(m, buf))
        for (const CFileInfo& fi : m.m_payload.m_entries) Check(!fi.sNameA.IsEmpty());
      break;
    }
    case 11: {
      TavCIFSMessage<TavCIFSFindFileAndFolderContinuationResponse, SMB_COM_TRANSACTION2> m;
      std::vector<unsigned char> dest(2048);
      m.m_payload.m_pDest = dest.data();
      m.m_payload.m_nExpected = static_cast<uint16_t>(dest.size());
      m.m_payload.m_nDisplacement = static_cast<uint16_t>(nSize % 512);
      if (ReadOne(m, buf) && m.m_header.m_nStatus == 0)
        Check(m.m_payload.m_nExpected <= dest.size());
      break;
    }
    case 12: {
      TavCIFSMessage<TavCIFSSetInfoResponse, SMB_COM_TRANSACTION2> m;
      ReadOne(m, buf);
      break;
    }
    case 13: {
      TavSmbNotifyList list;
      TavCIFSMessage<TavCIFSNtTransResponse, SMB_COM_NT_TRANSACT> m;
      m.m_payload.m_pList = &list;
      ReadOne(m, buf);
      break;
    }
    case 14: {
      TavCIFSMessage<TavCIFSBindResponse, SMB_COM_WRITE_ANDX> m;
      ReadOne(m, buf);
      break;
    }
    default: {
      TavCIFSMessage<TavCIFSShareEnumAllResponse, SMB_COM_TRANSACTION> m;
      if (ReadOne(m, buf) && m.m_header.m_nStatus == 0) {
        TavDceRpcPacket<NetShareEnumAllResponse, DCERPC_RESPONSE> pdu;
        ReadOne(pdu, m.m_payload.m_data);
      }
      break;
    }
  }
  return 0;
}
