// zm-dashboard-things.cpp: the store's lists for the dashboard (see
// zm-dashboard-things.h).
#include "programs/zemo/dashboard/zm-dashboard-things.h"

#include <QApplication>
#include <QMessageBox>
#include <cstring>

#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// "(" elements ")", each after an optional LF.
template <typename Elem>
bool ReadList(TavStream& s, std::vector<Elem>* pOut, TavTermErr& err, CStr& sErr) {
  // The next byte is only peeked at, so an element's first byte is still there for its own GetTic;
  // just LF and ")" are consumed here. A null pOut still parses each element, which is what moves
  // the stream past the list.
  if (!GetTicObjPrefix(s, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.Peek(ch, err, sErr)) return false;
    if (ch == '\n' || ch == ')') {
      if (!s.GetChar(ch, err, sErr)) return false;
      if (ch == ')') return true;
      continue;
    }
    Elem elem;
    if (!elem.GetTic(s, err, sErr)) return false;
    if (pOut != nullptr) pOut->push_back(elem);
  }
}

// The store's text holds the servers' secrets: it does not outlive the
// copy.
void Wipe(CStr& s) {
  if (s.GetLength() > 0) memset(s.GetBuffer(), 0, static_cast<size_t>(s.GetLength()));
  s.Empty();
}

}  // namespace

// Gets the lists by writing the whole store to text with PutTic and parsing that text back. Both
// outputs are emptied first, but a read that fails midway leaves the elements parsed so far in
// them, so the result has to be checked.
bool ZmDashListThings(ZemoAccountManager& am, std::vector<ZemoStaticServer>* pServers,
                      std::vector<TavSocketClientTunnelInfoSet>* pSets) {
  if (pServers != nullptr) pServers->clear();
  if (pSets != nullptr) pSets->clear();
  CStr sText;
  TavTermErr err;
  CStr sErr;
  bool bOk = false;
  {
    // The block ends the writer's life before a reader opens the same string.
    TavStrStream out(sText);
    bOk = out.Open(false, err, sErr) && am.PutTic(out, err, sErr);
  }
  if (bOk) {
    TavStrStream in(sText);
    bOk = in.Open(true, err, sErr) && GetTicObjPrefix(in, '[', err, sErr);
    while (bOk) {
      unsigned char ch = 0;
      if (!in.GetChar(ch, err, sErr)) {
        bOk = false;
        break;
      }
      if (ch == ']') break;
      // Tag "s" fills the servers and "t" the tunnel sets; the value of another tag is skipped, so
      // further members of the store do not stop the read.
      if (ch == 's')
        bOk = ReadList(in, pServers, err, sErr);
      else if (ch == 't')
        bOk = ReadList(in, pSets, err, sErr);
      else
        bOk = GetTicSkip(in, static_cast<char>(ch), 0, err, sErr);
    }
  }
  // Runs on success and on failure alike, after the reader's block has ended.
  Wipe(sText);
  if (!bOk) g_lf.WriteDateLogFmtA("ZmDashListThings: %s\n", sErr.GetRawString());
  return bOk;
}

ZmThingsVersion ZmThingsVersionOf(ZemoAccountManager& am) {
  return ZmThingsVersion{am.GetThingsTime().GetTime(), am.GetGeneration()};
}

namespace {
// A function-local static is built at its first use, so a hook can be set whatever the order of
// static initialisation.
std::function<void(const CStr&, const CStr&)>& ErrorHook() {
  static std::function<void(const CStr&, const CStr&)> s_fn;
  return s_fn;
}
}  // namespace

void ZmDashSetErrorHook(std::function<void(const CStr&, const CStr&)> fn) {
  ErrorHook() = std::move(fn);
}

void ZmDashShowErrorMessage(QWidget* pParent, const CStr& sCaption, const CStr& sText) {
  // Logged first, so the error is on record even when a hook takes it or no application exists to
  // show a box.
  g_lf.WriteDateLogFmtA("Dashboard -> error: %s: %s\n", sCaption.GetRawString(),
                        sText.GetRawString());
  if (ErrorHook()) {
    ErrorHook()(sCaption, sText);
    return;
  }
  if (QApplication::instance() == nullptr) return;
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(sCaption.GetRawString()),
                  QString::fromUtf8(sText.GetRawString()), QMessageBox::Ok, pParent);
  box.setObjectName("zemo-alert");
  box.exec();
}
