// The leak checker's suppressions for this test program: font
// configuration keeps process-lifetime caches, and the XML library loses
// the values of internal DTD entities (the details element's triangle
// icons declare their namespaces that way).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:xmlParseEntityValue\n";
}
