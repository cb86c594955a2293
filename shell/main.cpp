// kalvora: the game's entry point; the start-up, the loop and the shut-down are the shell's.
#include "shell/startup.h"

int main(int argc, char **argv)
{
    return kalvora_main(argc, argv);
}
