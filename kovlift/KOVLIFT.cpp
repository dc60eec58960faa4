// KOVLIFT: brings a KOV 1.0x installation in the current directory up to
// version 1.82. It takes no arguments.
#include "kovlift.h"

int main() {
    plat::say("\nKOVLIFT - Converts KOV v1.0x to v1.82\n");
    plat::say("By Wendle, Korvane Software(TM)\n");
    bool merged = mergeactions();
    int status = convusers();
    return merged ? status : 1;
}
