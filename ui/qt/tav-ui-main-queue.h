// tav-ui-main-queue.h: the GUI thread's task queues run from Qt's main
// loop: a scheduler on the GUI thread's message queue that has work turns
// on one repeating 1 ms timer of the loop, which runs the next task of
// every busy queue and stops when none is busy.
//
// Thread-safety: install from any thread (once); the timer runs on the
// GUI thread.
#pragma once

// Installs, once, the main loop's timer for the GUI thread's task queues.
void TavUIInstallMainQueueTimer();
