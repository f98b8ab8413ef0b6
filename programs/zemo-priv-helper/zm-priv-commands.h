// zm-priv-commands.h: the helper's install commands, given as command words
// on its command line (the install steps of the client's first-run window
// and the daemon's self-update start it so).
//
// Each command prints first "childpid = <pid>", then "INSTALL-OK" followed
// by a carriage return on success or its failure line; commands run in
// argument order, and a failing command marked so ends the walk. The exit
// status is 0 when every command succeeded and 1 otherwise: the client
// takes a step as done only for status 0 with "INSTALL-OK" as the last
// line of the answer.
//
// Linux forms: the package installs the files, the systemd unit and the
// folders; the kernel's FUSE stands in for the driver, so the driver
// commands have nothing to install ("--check-driver" answers ALLOW when
// /dev/fuse is there). "--install-server" makes /var/lib/zemo and its
// "server" folder root's with mode 0700 (never open to all) and ships no
// key: each server makes its own on its first start. "--install-zemo
// <uid> <gid> <package>" installs a package file with apt-get; the
// installed files stay root's. "--silent-update <package> <signature>
// <keyring>" installs an update only when the keyring (a root-owned file
// no one else may write) signed it, it is the "zemo" package and its
// version is newer than the installed one: apt-get runs with HOME and
// TMPDIR in a private 0700 folder of the helper's, removed afterwards.
// "--update-profile <home>" and "--remove-profile <home>" act only in the
// calling user's own home.
//
// Thread-safety: single-threaded.
#pragma once

#include "programs/zemo-priv-helper/zm-priv-policy.h"

// Walks `argv` for command words. Returns normally only when none was
// found; otherwise ends the process.
void InstallerElevatedCommands(int argc, char** argv, const ZmPrivCaller& caller);
// Whether any argument after the program path is a command word.
bool ZmPrivHasCommandWord(int argc, char** argv);
