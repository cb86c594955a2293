// The exhaust profiles: one ".pipeinfo" file per engine class, which the engine sound takes
// when a bike's graphics name has none of its own, and a variant for the yz250f's graphics.
// A "pipe a b g first last" line sets taps first..last as a pipe from length a towards b feet
// with the gain g spread over them.
#include "tools/builder.h"

BUILDER_GENERATOR(pipes)
{
    builder_put_member(b, "zzzz.saf", "default250f.pipeinfo",
                       builder_text("# Four-stroke 250: a long header into the silencer.\n"
                                    "pipe 5.0 0.9182072 -0.85 0 15\n"));
    builder_put_member(b, "zzzz.saf", "default125.pipeinfo",
                       builder_text("# Two-stroke 125: the expansion chamber.\n"
                                    "pipe 1.75 0.3 -0.75 0 15\n"));
    builder_put_member(b, "zzzz.saf", "default50.pipeinfo",
                       builder_text("# Two-stroke 50: the same chamber, a smaller engine.\n"
                                    "pipe 1.75 0.3 -0.75 0 15\n"));
    // Any "@yz250f-....png" graphics: a shorter header and a resonator chamber behind it.
    builder_put_member(b, "zzzz.saf", "yz250f.pipeinfo",
                       builder_text("# yz250f: short header (taps 0-9), resonator (taps 10-15).\n"
                                    "pipe 4.2 1.1 -0.6 0 9\n"
                                    "pipe 2.4 2.1 -0.25 10 15   # the chamber\n"));
}
