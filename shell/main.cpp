// kalvora: the game's entry point.
#include "platform/base.h"

#include <cstdio>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    tavl_log("Kalvora starting\n");
    printf("Kalvora\n");
    return 0;
}
