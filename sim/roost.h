// Roost: dirt thrown by the wheels as small particles drawn on the track's 2000 reserved
// sprite billboards; with erosion on, each particle digs its dirt where it starts and drops it
// where it lands.
#pragma once
#include "track/objects.h"
#include "track/track.h"

struct rider;
struct wheel_contact;

constexpr int roost_particle_count = roost_sprite_count;

struct roost_particle {
    float position[3] = {};
    float velocity[3] = {};
    int sprite = -1;
    unsigned char dirt = 0;
    const roost_type *type = nullptr;
    int sprite_steps = 0; // steps its sprite has not yet taken
};

extern roost_particle roost_particles[roost_particle_count];
// The flying particles, oldest first (the newest last).
extern roost_particle *roost_flying[roost_particle_count];
extern int roost_flying_count;
// The Roost Density (0..1000) and the erosion amount (0..1); the shell sets them from its
// settings and options.
extern int roost_density;
extern float roost_erode;

// Hides every sprite and frees every node (race reset).
void roost_clear();
void roost_emit(rider *r, int simulated);
void roost_wheel(wheel_contact *w, int simulated, int most, float widest);
int roost_add(const float p[3], const float v[3], float amount, const roost_type *r);
// Moves every particle a step; the sprites wait for roost_sync_sprites, and those of the
// particles that landed are hidden as they are.
void roost_step();
// Brings every flying particle's sprite up to it, exactly as if it had followed every step
// (place, size, colour): call before reading the roost's billboards (drawing does).
void roost_sync_sprites();
// Active particles now.
int roost_count();
// Spread angle of a slipping tyre for a squared wheel spin w2 (finite even when the type's
// fast and slow speeds are equal).
float roost_spread_angle(const roost_type &r, float w2, float widest);
