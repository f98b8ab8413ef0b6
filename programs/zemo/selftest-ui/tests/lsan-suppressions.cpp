// The leak checker's suppressions for this test program: font
// configuration and the D-Bus library keep process-lifetime caches that
// they never free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
