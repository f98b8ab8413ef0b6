// qz-folder-coords-filelist.cpp: folder coordinates with a selection of
// item names, and its one-string form (qz-folder-coords.h).
//
// The string is the standard Base64 of the Tic form, so that it passes a
// command line ("/conn=") and the pasteboard unchanged.
#include "filesys/qz-folder-coords-internal.h"
#include "filesys/qz-folder-coords.h"
#include "portable/crypto/tav-encode.h"

using namespace qz_folder_forms;

QzFolderConnOptsFileList::QzFolderConnOptsFileList(const QzFolderConnOptsFileList& other)
    : m_fc(other.m_fc) {
  items.Copy(other.items);
}

QzFolderConnOptsFileList& QzFolderConnOptsFileList::operator=(
    const QzFolderConnOptsFileList& other) {
  if (this != &other) {
    m_fc = other.m_fc;
    items.Copy(other.items);
  }
  return *this;
}

TAV::CStringT<char> QzFolderConnOptsFileList::StrA() const {
  CStr s;
  s.Format("m_fc=%s items-%d=[", static_cast<const char*>(m_fc.StrA()),
           static_cast<int>(items.GetCount()));
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    s += "'" + items.GetNext(pos) + "' ";
  }
  s += "]";
  return s;
}

bool QzFolderConnOptsFileList::PutTic(TavStream& stream, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) const {
  if (!stream.PutChar('[', err, sErr) || !stream.PutChar('f', err, sErr) ||
      !m_fc.PutTic(stream, err, sErr) || !stream.PutChar('l', err, sErr) ||
      !stream.PutChar('<', err, sErr)) {
    return false;
  }
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    if (!PutTicCStringA(stream, items.GetNext(pos), err, sErr)) return false;
  }
  return stream.PutChar('>', err, sErr) && stream.PutChar(']', err, sErr);
}

namespace {

// "<", texts up to ">", after the tag "l".
bool GetTicItems(TavStream& stream, TAV::CTavList<CStr>& items, TavTermErr& err, CStr& sErr) {
  items.RemoveAll();
  if (!GetTicObjPrefix(stream, '<', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.Peek(ch, err, sErr)) return false;
    if (ch == '>') return stream.GetChar(ch, err, sErr);
    CStr sItem;
    if (!GetTicCStringA(stream, 'l', sItem, err, sErr)) return false;
    items.AddTail(sItem);
  }
}

}  // namespace

bool QzFolderConnOptsFileList::GetTic(TavStream& stream, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    bool bOk = true;
    switch (ch) {
      case ']':
        return true;
      case 'f':
        bOk = m_fc.GetTic(stream, err, sErr);
        break;
      case 'l':
        bOk = GetTicItems(stream, items, err, sErr);
        break;
      default:
        bOk = GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

TAV::CStringT<char> QzFolderConnOptsFileList::ToStr() const {
  CStr sTic;
  TavStrStream stream(sTic);
  TavTermErr err;
  CStr sErr;
  const bool bOk = stream.Open(false, err, sErr) && PutTic(stream, err, sErr);
  TAV_ASSERT(bOk);
  if (!bOk) return CStr();
  return TavBase64Encode(sTic, false);
}

bool QzFolderConnOptsFileList::FromStr(const TAV::CStringT<char>& sText) {
  CStr sTic = TavBase64Decode8(sText);
  if (sTic.IsEmpty()) return false;
  TavStrStream stream(sTic);
  TavTermErr err;
  CStr sErr;
  return stream.Open(true, err, sErr) && GetTic(stream, err, sErr);
}
