// zemo-server-main.cpp: `main` of the server daemon; the start-up is
// `ZmServerMain` (zm-server-start.h).
#include "programs/zemo-server/zm-server-start.h"

int main(int argc, char** argv) { return ZmServerMain(argc, argv); }
