// A window module of another build: its ID is not the program's. Built
// without the entry (OTHER_WINDOW_WITHOUT_ENTRY), a module of something else.
#include "app/window.h"

#ifndef OTHER_WINDOW_WITHOUT_ENTRY
extern "C" const intro::WindowModule intro_window_module{"another build", nullptr};
#else
extern "C" int not_a_window_module() { return 0; }
#endif
