// KOVHOP: brings the user file of a KOV 1.80wb installation in the current
// directory up to version 1.82. It takes no arguments.
#include "kovhop.h"
#include "platform.h"

int main() {
    plat::say("\nKOVHOP - Converts KOV v1.80wb to v1.82\n");
    plat::say("By Wendle, Korvane Software(TM)\n");
    return convhop();
}
