// zm-client.h: the client program's core without windows: its folders,
// the one instance per user, the account, and the server mount review
// thread that keeps the mounted servers in step with the mediator.
//
//   profile  $XDG_CONFIG_HOME/Zemo (default ~/.config/Zemo): "ZemoAcct.tic",
//            "Zemo.tix", the instance lock "zemo.lock"
//   log      $XDG_STATE_HOME/Zemo/logs (default ~/.local/state/Zemo/logs)
//   mounts   ~/Zemo/<computer>
//
// Thread-safety: `ServerMountReviewThread` runs on its own thread; its
// stop and its wake-up may come from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The profile and log folders from the environment.
TAV::CStringT<char> ZmClientProfileFolder();
TAV::CStringT<char> ZmClientLogFolder();

// Holds the user's instance lock (an exclusive lock of "zemo.lock" in the
// profile) for the life of the process: false with "Zemo is already
// running" when another instance holds it.
bool ZmTakeInstanceLock(const TAV::CStringT<char>& sProfile, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// A copy of the program on a removable disk is a portable installation:
// its account is stored under the disk's key, readable on any computer the
// disk is plugged into. Sets the portable flag from the program's own path
// and gives the account store the disk id of the program's volume. Call
// before the computer's ids are read and before any account is loaded.
void ZmSetUpPortableInstall();

// Loads an account bookmark (`QzConnectAccountLoad`: the stored password
// form opened with this user's or this computer's key, or the portable
// form) and checks that it has a user id and a password. Kind 17 for a
// missing file.
bool ZmGetCheckAccount(const TAV::CStringT<char>& sPath, class QzAccountInfo& acct,
                       TavTermErr& err, TAV::CStringT<char>& sErr);

// Lists the account's computers and reviews them (then cares for the
// cache) every 300 seconds, at
// once when `g_bAccelerateServerReview` is set. A listing that fails
// reviews nothing (a network blip never unmounts).
class ServerMountReviewThread {
 public:
  ServerMountReviewThread() = default;
  ~ServerMountReviewThread() { Stop(); }
  void Start();
  // Ends the wait and joins the thread.
  void Stop();
  // Reviews done so far.
  int Reviews() const { return m_nReviews.load(); }

 private:
  void Run();
  void ReviewOnce();
  // The disk speed measured while unknown, the periodic cleanup, another
  // folder when the cleanup fails.
  void CareForTheCache();

  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_bStop = false;
  std::atomic<int> m_nReviews{0};
};
