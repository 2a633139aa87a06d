// varlo-desktop — the desktop application: the window with the page, the command layer behind it.
#include "host/desktop_app.h"

int main(int argc, char** argv) { return varlo::shell::host::run(argc, argv); }
