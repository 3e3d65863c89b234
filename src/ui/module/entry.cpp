// The desktop module: the window face, loaded by the program when it opens its window.
#include "ui/desktop.h"

// Keeps the entry point in the module even though nothing inside it calls it.
extern "C" __attribute__((visibility("default"), used)) int (*const kPictavonDesktopEntry)(int, char**) =
    &PictavonRunDesktop;
