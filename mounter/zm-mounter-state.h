// zm-mounter-state.h: `CZemoMounterState`, a snapshot of the mounter (the
// result of the last server review and, per mounted server, its name and
// mount status) written to and read from a file in the Tic format.
//
// The file is one Tic record (portable/formats/FORMAT.md for the forms):
//   "[" 'e' review code (16-bit number, 65535 as "-1")
//       'f' "(" per server: LF, "[" 'n' name (string) 's' status (16-bit) "]" ")"
//       'm' review message (string) "]"
// An empty state is the 14 bytes "[e=0|f()m:0:|]"; one server "x" mounted:
// "[e=0|f(\n[n:1:x|s=4|])m:0:|]". The reader skips tags it does not know,
// takes each server's name trimmed of blanks as its key, and lets a later
// entry of the same name replace an earlier one (with a message, not a
// failure). The review's flag is not written.
//
// Thread-safety: none of its own; the filler holds the servers' lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mounter/zm-mount-point-state.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"

// The outcome of one review of the servers.
struct CServersReviewResult {
  int32_t m_nCode = 0;  // 0: no error
  TAV::CStringT<char> m_sMessage;
  bool m_bFlag = false;
  // Only the code and the flag count: two results that differ in their
  // message alone are equal.
  bool operator!=(const CServersReviewResult& o) const {
    return m_nCode != o.m_nCode || m_bFlag != o.m_bFlag;
  }
  bool operator==(const CServersReviewResult& o) const { return !(*this != o); }
};

struct ZmMountPointState {
  TAV::CStringT<char> m_sName;
  int32_t m_nStatus = eZmMsOffline;
};

class CZemoMounterState {
 public:
  CZemoMounterState() { Empty(); }
  ~CZemoMounterState() { m_servers.clear(); }

  void Empty();
  // True when every write succeeded.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // True when a whole record was read; after a failure the state is
  // partly filled. A repeated name leaves its message in `sErr` and reads
  // on.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool Load(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool Save(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);

  CServersReviewResult m_review;
  std::map<std::string, ZmMountPointState> m_servers;  // by name

 private:
  bool GetServers(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  TAV::CStringT<char> StateText() const;
};

// The process's snapshot and the results of the last reviews of the
// product's computers and of the sibling product's, under their lock.
extern CZemoMounterState g_mounter_state;
extern CServersReviewResult g_ZemoServersReviewResult;
extern CServersReviewResult g_QuorvaneServersReviewResult;
extern QzAutoCriticalSection g_ZemoServersReviewResultCS;
