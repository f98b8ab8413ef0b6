// qm-arrange-record.cpp: the Tic form of a computer's resolved coordinates.
#include "qztp/qm-arrange-record.h"

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"

using CStr = TAV::CStringT<char>;

namespace {

bool PutS(TavStream& s, char chTag, const CStr& str, TavTermErr& err, CStr& sErr) {
  return PutTicChar(s, static_cast<unsigned char>(chTag), err, sErr) &&
         PutTicCStringA(s, str, err, sErr);
}

CStr* StringField(QmArrangeConnectComputer& r, char c) {
  switch (c) {
    case 'v': return &r.m_sRequesterUserIdA;
    case 'u': return &r.m_sUserIdA;
    case 'n': return &r.m_sCompIdA;
    case 'T': return &r.m_sRequesterUser2A;
    case 'N': return &r.m_sTargetCompA;
    case 'o': return &r.m_sCarriedOA;
    case 't': return &r.m_sCarriedTA;
    case 'k': return &r.m_sTicketKeyA;
    case 'K': return &r.m_sTicketA;
    case 's': return &r.m_sSessionIdA;
    case 'l': return &r.m_sRequesterExtIpA;
    case 'e': return &r.m_sExtIpA;
    case 'i': return &r.m_sIntlIpA;
    case 'D': return &r.m_sForwUserIdA;
    case 'd': return &r.m_sForwCompIdA;
    case 'f': return &r.m_sForwExtIpA;
    case 'g': return &r.m_sForwLocalIpA;
    default: return nullptr;
  }
}

int32_t* IntField(QmArrangeConnectComputer& r, char c) {
  switch (c) {
    case 'R': return &r.m_nAttempt;
    case 'p': return &r.m_nExtPort;
    case 'P': return &r.m_nIntlPort;
    case 'F': return &r.m_nForwExtPort;
    case 'G': return &r.m_nForwLocalPort;
    default: return nullptr;
  }
}

bool ReadField(QmArrangeConnectComputer& r, TavStream& s, char c, TavTermErr& err, CStr& sErr) {
  if (CStr* p = StringField(r, c)) return GetTicCStringA(s, c, *p, err, sErr);
  if (int32_t* p = IntField(r, c)) return GetTicInt32No(s, c, '=', '|', *p, err, sErr);
  if (c == 'c') return GetTicBool(s, c, r.m_bDirectOnly, err, sErr);
  if (c == 'z') return GetTicBool(s, c, r.m_bSSL, err, sErr);
  return GetTicSkip(s, c, 0, err, sErr);
}

}  // namespace

bool QmArrangeConnectComputer::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutTicChar(s, '[', err, sErr) && PutS(s, 'u', m_sUserIdA, err, sErr) &&
         PutS(s, 'T', m_sRequesterUser2A, err, sErr) &&
         PutS(s, 'v', m_sRequesterUserIdA, err, sErr) && PutS(s, 'n', m_sCompIdA, err, sErr) &&
         PutS(s, 'N', m_sTargetCompA, err, sErr) && PutS(s, 'e', m_sExtIpA, err, sErr) &&
         PutS(s, 'i', m_sIntlIpA, err, sErr) && PutTicInt32No(s, 'p', m_nExtPort, err, sErr) &&
         PutTicInt32No(s, 'P', m_nIntlPort, err, sErr) &&
         PutS(s, 'D', m_sForwUserIdA, err, sErr) && PutS(s, 'd', m_sForwCompIdA, err, sErr) &&
         PutS(s, 'f', m_sForwExtIpA, err, sErr) &&
         PutTicInt32No(s, 'F', m_nForwExtPort, err, sErr) &&
         PutS(s, 'g', m_sForwLocalIpA, err, sErr) &&
         PutTicInt32No(s, 'G', m_nForwLocalPort, err, sErr) &&
         PutS(s, 's', m_sSessionIdA, err, sErr) && PutS(s, 't', m_sCarriedTA, err, sErr) &&
         PutTicBool(s, 'z', m_bSSL, err, sErr) && PutTicBool(s, 'a', true, err, sErr) &&
         PutTicBool(s, 'm', true, err, sErr) && PutTicBool(s, 'c', m_bDirectOnly, err, sErr) &&
         PutS(s, 'l', m_sRequesterExtIpA, err, sErr) &&
         PutTicInt32No(s, 'R', m_nAttempt, err, sErr) && PutS(s, 'k', m_sTicketKeyA, err, sErr) &&
         PutS(s, 'K', m_sTicketA, err, sErr) && PutS(s, 'o', m_sCarriedOA, err, sErr) &&
         PutTicChar(s, ']', err, sErr);
}

bool QmArrangeConnectComputer::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char chTag;
    if (!s.GetChar(chTag, err, sErr)) return false;
    if (chTag == ']') return true;
    if (!ReadField(*this, s, static_cast<char>(chTag), err, sErr)) return false;
  }
}

CStr QmArrangeConnectComputer::ToTic() const {
  CStr sText, sErr;
  TavTermErr err;
  TavStrStream stream(sText);
  if (!stream.Open(false, err, sErr) || !PutTic(stream, err, sErr)) return CStr();
  stream.Close(err, sErr);
  return sText;
}

bool QmArrangeConnectComputer::FromTic(const CStr& sText, TavTermErr& err, CStr& sErr) {
  CStr sCopy(sText);
  TavStrStream stream(sCopy);
  return stream.Open(true, err, sErr) && GetTic(stream, err, sErr);
}
