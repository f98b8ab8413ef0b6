// The leak checker's suppressions for this test program: the widget tests
// start Qt, whose font configuration and D-Bus library keep process-lifetime
// caches that they never free.
#include "ui/qt/tests/lsan-suppressions.cpp"
