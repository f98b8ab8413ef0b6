// qm-comp-records.cpp: the Tic forms of the mediator's computer records.
#include "qztp/qm-comp-records.h"

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"
#include "qztp/qm-tic-record.h"

namespace {

using TAV::CStringT;

bool PutString(TavStream& stream, char chTag, const CStringT<char>& str, TavTermErr& err,
               CStringT<char>& sErr) {
  return PutTicChar(stream, static_cast<unsigned char>(chTag), err, sErr) &&
         PutTicCStringA(stream, str, err, sErr);
}

bool GetInt32(TavStream& stream, char chTag, int32_t& n, TavTermErr& err, CStringT<char>& sErr) {
  return GetTicInt32No(stream, chTag, '=', '|', n, err, sErr);
}

bool ReadServerEntryString(QmCompServerEntry& e, TavStream& stream, char c, bool& bKnown,
                           TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char>* pField = nullptr;
  switch (c) {
    case 'v':
      pField = &e.m_sUserIdA;
      break;
    case 'n':
      pField = &e.m_sCompIdA;
      break;
    case 'u':
      pField = &e.m_sFrUserIdA;
      break;
    case 'Z':
      pField = &e.m_sFrEmailA;
      break;
    case 'o':
      pField = &e.m_sStatusA;
      break;
    case 'e':
      pField = &e.m_sAddr1A;
      break;
    case 'V':
      pField = &e.m_sCarriedVA;
      break;
    case 'i':
      pField = &e.m_sAddr2A;
      break;
    case 'f':
      pField = &e.m_sAddrNoteA;
      break;
    case 'F':
      pField = &e.m_sCarriedFA;
      break;
    case 'g':
      pField = &e.m_sCarriedgA;
      break;
    default:
      bKnown = false;
      return false;
  }
  return GetTicCStringA(stream, c, *pField, err, sErr);
}

bool ReadServerEntryNumber(QmCompServerEntry& e, TavStream& stream, char c, bool& bKnown,
                           TavTermErr& err, CStringT<char>& sErr) {
  int32_t* pInt = nullptr;
  bool* pBool = nullptr;
  switch (c) {
    case 'q':
      pInt = &e.m_nPort1;
      break;
    case 'U':
      pInt = &e.m_nCarriedU;
      break;
    case 'P':
      pInt = &e.m_nPort2;
      break;
    case 'j':
      pInt = &e.m_nRdcPort;
      break;
    case 'J':
      pInt = &e.m_nVncPort;
      break;
    case 'K':
      pInt = &e.m_nWebPort;
      break;
    case 'E':
      pInt = &e.m_nCarriedE;
      break;
    case 'G':
      pInt = &e.m_nCarriedG;
      break;
    case 'a':
    case 'k':
      pBool = &e.m_bHasCheckedIn;
      break;
    case 'z':
      pBool = &e.m_bReadOnly;
      break;
    case 'D':
      pBool = &e.m_bDirectOnlyServer;
      break;
    case 'w': {
      uint32_t n;
      if (!GetTicUInt32No(stream, c, n, err, sErr)) return false;
      e.m_tLastSeen = static_cast<int64_t>(n);  // zero-extended, never negative
      return true;
    }
    default:
      bKnown = false;
      return false;
  }
  if (pInt != nullptr) return GetInt32(stream, c, *pInt, err, sErr);
  return GetTicBool(stream, c, *pBool, err, sErr);
}

}  // namespace

bool QmCompServerEntry::PutTic(TavStream& s, TavTermErr& err, CStringT<char>& sErr) const {
  uint32_t nLastSeen = static_cast<uint32_t>(m_tLastSeen.GetTime());
  return PutTicChar(s, '[', err, sErr) && PutString(s, 'u', m_sFrUserIdA, err, sErr) &&
         PutString(s, 'v', m_sUserIdA, err, sErr) && PutString(s, 'n', m_sCompIdA, err, sErr) &&
         PutString(s, 'e', m_sAddr1A, err, sErr) && PutString(s, 'i', m_sAddr2A, err, sErr) &&
         PutTicInt32No(s, 'P', m_nPort2, err, sErr) && PutTicInt32No(s, 'q', m_nPort1, err, sErr) &&
         PutTicBool(s, 'a', m_bHasCheckedIn, err, sErr) &&
         PutTicInt32No(s, 'U', m_nCarriedU, err, sErr) &&
         PutString(s, 'V', m_sCarriedVA, err, sErr) && PutString(s, 'f', m_sAddrNoteA, err, sErr) &&
         PutString(s, 'F', m_sCarriedFA, err, sErr) &&
         PutTicInt32No(s, 'E', m_nCarriedE, err, sErr) &&
         PutString(s, 'g', m_sCarriedgA, err, sErr) &&
         PutTicInt32No(s, 'G', m_nCarriedG, err, sErr) &&
         PutString(s, 'o', m_sStatusA, err, sErr) && PutTicUInt32No(s, 'w', nLastSeen, err, sErr) &&
         PutTicBool(s, 'k', m_bHasCheckedIn, err, sErr) &&
         PutTicBool(s, 'D', m_bDirectOnlyServer, err, sErr) &&
         PutTicBool(s, 'z', m_bReadOnly, err, sErr) &&
         PutTicInt32No(s, 'j', m_nRdcPort, err, sErr) &&
         PutTicInt32No(s, 'J', m_nVncPort, err, sErr) &&
         PutTicInt32No(s, 'K', m_nWebPort, err, sErr) &&
         PutString(s, 'Z', m_sFrEmailA, err, sErr) && PutTicChar(s, ']', err, sErr);
}

bool QmCompServerEntry::GetTic(TavStream& stream, TavTermErr& err, CStringT<char>& sErr) {
  return QmReadTicRecord(stream, err, sErr, [&](char c, bool& bKnown) {
    bool bOk = ReadServerEntryString(*this, stream, c, bKnown, err, sErr);
    if (bKnown) return bOk;
    bKnown = true;
    return ReadServerEntryNumber(*this, stream, c, bKnown, err, sErr);
  });
}

bool QmCompToTest::PutTic(TavStream& s, TavTermErr& err, CStringT<char>& sErr) const {
  return PutTicChar(s, '[', err, sErr) && PutString(s, 'u', m_sUserIdA, err, sErr) &&
         PutString(s, 'c', m_sCompIdA, err, sErr) && PutString(s, 'f', m_sPublicAddrA, err, sErr) &&
         PutTicInt32No(s, 'F', m_nPublicPort, err, sErr) &&
         PutString(s, 'g', m_sLocalAddrA, err, sErr) &&
         PutTicInt32No(s, 'G', m_nLocalPort, err, sErr) &&
         PutTicInt32No(s, 'U', m_nCarriedU, err, sErr) &&
         PutTicBool(s, 'o', m_bOfficialForwarder, err, sErr) && PutTicChar(s, ']', err, sErr);
}

bool QmCompToTest::GetTic(TavStream& stream, TavTermErr& err, CStringT<char>& sErr) {
  return QmReadTicRecord(stream, err, sErr, [&](char c, bool& bKnown) {
    switch (c) {
      case 'u':
        return GetTicCStringA(stream, c, m_sUserIdA, err, sErr);
      case 'c':
        return GetTicCStringA(stream, c, m_sCompIdA, err, sErr);
      case 'f':
        return GetTicCStringA(stream, c, m_sPublicAddrA, err, sErr);
      case 'F':
        return GetInt32(stream, c, m_nPublicPort, err, sErr);
      case 'g':
        return GetTicCStringA(stream, c, m_sLocalAddrA, err, sErr);
      case 'G':
        return GetInt32(stream, c, m_nLocalPort, err, sErr);
      case 'U':
        return GetInt32(stream, c, m_nCarriedU, err, sErr);
      case 'o':
        return GetTicBool(stream, c, m_bOfficialForwarder, err, sErr);
      default:
        bKnown = false;
        return false;
    }
  });
}
