// tav-server-tree.h: the server tree on which every listening, serving and
// background thread of a program runs.
//
// A tree has one root (`TavServerTreeRoot`, owned by the program) and any
// number of server nodes (subclasses of `TavServerTreeNode`). Every node
// runs on a thread of its own and may have children of its own: an accept
// server has one connection server per accepted connection
// (tav-accept-server.h). The root binds the ports of its children, starts
// their threads, asks them to stop and waits for them:
//
//   TavServerTreeRoot root;
//   auto* pServer = new CMyAcceptServer("Web");   // configured by its owner
//   root.AddServer(pServer);
//   if (!root.BindAll(err, sErr) || !root.StartAll(err, sErr)) ...;
//   ...
//   root.StopWaitAll("shutting down", 30);
//
// Ownership and lifetime. A node is created with `new` and added to its
// parent before its thread starts. A started node belongs to its own
// thread: when its work ends, the thread waits for the node's children,
// takes the node out of its parent's children and deletes it. The parent's
// list never owns its nodes. A node that was added but never started stays
// in the list until the parent is destroyed and is not deleted by the tree.
//
// Invariant: a node in a children list is alive. A child leaves the list
// under the parent's lock as the last thing it does with the tree, and the
// parent reads its children only under that lock, so a parent (or the
// root's owner, after `WaitAll` returned) never touches a deleted node, and
// a child never touches its parent after leaving it.
//
// Callbacks. Every node of a tree shares the root's progress object
// (`QzServerProgress`) as its `ICopyCallbacks`: one log, one status report
// and one stop request for the whole tree. A stop set by any node is seen
// by every node at its next check.
//
// Locks. Each node's lock (named after the node) guards its children list;
// locks are always taken parent before child (`StopAll` calls the children
// while holding the parent's lock). `WaitAll` holds the lock only while it
// looks at the list, never while it waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-server-progress.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

class TavServerTreeRoot;

class TavServerTreeNode : public TavThread {
 public:
  // A node named `sName` (its name in every log line and the tag by which
  // `TavServerTreeRoot::GetAssignedPort` finds it), with no parent, root,
  // callbacks or children.
  explicit TavServerTreeNode(const TAV::CStringT<char>& sName);
  // Empties the children list without touching the children.
  ~TavServerTreeNode() override;

  // The thread body: records the owner thread, logs " thread started", runs
  // `ThreadFunc` and logs its outcome, waits for the children (`WaitAll`
  // with limit 30), leaves the parent; the thread layer then deletes the
  // node. Returns what `ThreadFunc` returned.
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The server's work; true on success. Runs on the node's thread.
  virtual bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Asks every child to stop (their `StopAll`, in list order, under this
  // node's lock). Any thread.
  virtual void StopAll(const TAV::CStringT<char>& sReason);
  // Binds the node's port; a node without one binds nothing and succeeds.
  virtual bool BindToPort(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The port the node listens on; 0 for a node without one.
  virtual int GetPort();
  // The address the node listens on; empty for a node without one.
  virtual TAV::CStringT<char> GetListenIpAddrA() const;

  // Makes `pChild` a child of this node: its parent, root and callbacks
  // become this node's; logs ": AddServer, new server-count=". REQUIRES:
  // this node has callbacks (it is a root or lies under one).
  void AddServer(TavServerTreeNode* pChild);
  // Takes this node out of its parent's children (nothing without a
  // parent) and wakes the parent's `WaitAll`. A node missing from its
  // parent's list is an internal error (fatal assertion).
  void RemoveServer();
  // Waits until every child, except one run by the calling thread, has
  // ended. Passes of at most 1 second (a child that leaves ends the pass at
  // once). `nLimit` 0 waits without end; otherwise the counter grows by 2
  // a pass: from 20 on the stop request is repeated, and when it reaches
  // `nLimit` the process ends at once with exit status 1 (a server that
  // cannot be stopped must not keep the process half alive).
  void WaitAll(int nLimit);
  // A stop-aware pause: `nSeconds` times asks the callbacks for a stop
  // (false at once, with their error, when one is due), else sleeps 1
  // second. True after the last sleep.
  bool WaitCheckStop(int nSeconds, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Status reports through the tree's progress object, with this node's
  // name; the short forms pass (t2, t3, "", "", "", t1) and ("", ..., t1).
  void SetStatus(eLogLevel nLevel, QzConnectStage eStage, const TAV::CStringT<char>& s1,
                 const TAV::CStringT<char>& s2, const TAV::CStringT<char>& s3,
                 const TAV::CStringT<char>& s4, const TAV::CStringT<char>& s5,
                 const TAV::CStringT<char>& s6);
  void SetStatus(eLogLevel nLevel, QzConnectStage eStage, const TAV::CStringT<char>& s1,
                 const TAV::CStringT<char>& s2, const TAV::CStringT<char>& s3);
  void SetStatus(eLogLevel nLevel, QzConnectStage eStage, const TAV::CStringT<char>& s1);

  const TAV::CStringT<char>& GetName() const { return m_sName; }
  // The number of children now (under the lock).
  size_t GetServerCount();
  // The id of the thread running the node; null before it started.
  TavThreadId GetOwnerThreadId() const {
    return TavThreadId(m_owner_thread_id.load(std::memory_order_acquire));
  }
  TavServerTreeNode* GetParent() const { return m_pParent; }
  TavServerTreeRoot* GetRoot() const { return m_pRoot; }
  ICopyCallbacks* GetCallbacks() const { return m_pCallbacks; }

 protected:
  // Writes `sText` to the callbacks' log at `nLevel` (nothing without
  // callbacks).
  void Log(eLogLevel nLevel, const TAV::CStringT<char>& sText);
  // Steps 1 and 2 of the thread body: self-deletion at the end, the owner
  // thread id, and the start line "<name> thread<suffix> started" at
  // `nLevel`.
  void BeginThread(const char* pszSuffix, eLogLevel nLevel);
  // The outcome line of the work: "=== <name> thread<suffix> stopped OK"
  // (level 3) or "<name> thread<suffix> quit: <text>" (level 1).
  void LogThreadResult(const char* pszSuffix, bool bOk, const TAV::CStringT<char>& sErr);
  // The number of children, read without the lock (a hint, as for the
  // connection limit of accept servers).
  size_t GetServerCountUnlocked() const { return m_nChildren.load(std::memory_order_relaxed); }

  const TAV::CStringT<char> m_sName;                 // first: the lock keeps a pointer to it
  std::atomic<int64_t> m_owner_thread_id{0};         // the node's thread; 0 before it started
  TavServerTreeNode* m_pParent = nullptr;            // holds this node in its children
  TavServerTreeRoot* m_pRoot = nullptr;              // the tree's root; a root points to itself
  ICopyCallbacks* m_pCallbacks = nullptr;            // the tree's shared callbacks; not owned
  QzAutoCriticalSection m_cs;                        // guards m_children
  TAV::CTavList<TavServerTreeNode*> m_children{10};  // not owned
  std::atomic<size_t> m_nChildren{0};                // m_children's count, for unlocked reads
  TavEvent m_evChildLeft;                            // set when a child leaves (automatic reset)

 private:
  bool ScanChildren(bool bLog);
};

class TavServerTreeRoot : public TavServerTreeNode {
 public:
  // The root "Server": its own root, its progress object as the tree's
  // callbacks, state 1, not restarting.
  TavServerTreeRoot();
  ~TavServerTreeRoot() override;

  // A root never runs as a thread: kind 6, "TavServerTreeRoot::ThreadFunc
  // not implemented", false.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The stop request of the whole tree: a line in the process log, a soft
  // stop on the callbacks, state 2, then every child's `StopAll`.
  void StopAll(const TAV::CStringT<char>& sReason) override;

  // Binds every child's port in list order; false with the child's error at
  // the first failure (later children stay unbound; nothing is undone).
  bool BindAll(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The port of the first child whose name is `sTag` (case matters). No
  // such child: false with "server with given tag not found"; `err` and
  // `nPort` are left as they were.
  bool GetAssignedPort(const TAV::CStringT<char>& sTag, uint16_t& nPort, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  // Starts every child's thread in list order; false with the thread
  // layer's error at the first failure (children started before it keep
  // running). Success sets `g_tServerStarted`.
  bool StartAll(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The node's `WaitAll`, then clears the stop on the callbacks ("Server
  // Tree Wait Finished"), so the tree can be bound and started again.
  void WaitAll(int nLimit);
  // `StopAll`, `WaitAll`, then state 0.
  void StopWaitAll(const TAV::CStringT<char>& sReason, int nLimit);

  QzServerProgress m_progress;             // the callbacks of the whole tree
  std::atomic<int32_t> m_eServerState{1};  // 0 stopped, 1 running, 2 stop requested
  std::atomic<bool> m_bRestarting{false};  // a stop is meant as a restart (owner's flag)
};

// The client program's tree, made at program start and never destroyed.
extern TavServerTreeRoot& g_server_tree_root;
// Null until a root's `StartAll` succeeds; then the time of the latest
// success. Written by `StartAll`; read by status pages.
extern std::atomic<CTime> g_tServerStarted;
