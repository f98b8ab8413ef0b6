// The leak checker's suppressions for this test program: font
// configuration keeps process-lifetime caches.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
