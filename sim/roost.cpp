// Roost particles: a static pool of nodes, no allocation, the flying ones and the spare ones each
// held in an array of pointers in the order a list with the newest in front would hold them, so
// that the step reads them without walking from node to node. A particle's sprite follows it only
// when drawing asks (roost_sync_sprites): a race that is not drawn never moves the sprites.
#include "sim/roost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/helpers.h"
#include "data/vec.h"
#include "sim/checkpoint.h"
#include "sim/contact.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"

roost_particle roost_particles[roost_particle_count];
roost_particle *roost_flying[roost_particle_count];
int roost_flying_count = 0;
int roost_density = 250;
float roost_erode = 0;

namespace {

constexpr float dt = sim_step_f;

// The spare nodes; the last one flies next.
roost_particle *spare[roost_particle_count];
int spare_count = 0;

// 24 random bits fit a float exactly, so the result stays below 1; u31 can round up to exactly 1.
float u24() { return (float)(random_next() & 0xFFFFFFu) / 16777216.0f; }
float u31() { return (float)((random_next() & 0x7FFFFFFFu) * (1.0 / 2147483648.0)); }

billboard *sprite_of(const roost_particle &p)
{
    if (p.sprite < 0 || p.sprite >= the_track.objects.billboards.count)
        return nullptr;
    return billboard_at(p.sprite);
}

// The particle's sprite takes the steps it has waited for: the same growth and fades, one
// step after another, and the particle's place.
void sprite_catch_up(roost_particle *p)
{
    billboard *b = sprite_of(*p);
    if (b && p->type) {
        b->x = p->position[0];
        b->y = p->position[1];
        b->z = p->position[2];
        for (int k = 0; k < p->sprite_steps; k++)
            b->size += dt * p->type->grow;
        // A fade of the same amount every step, clamped every step, stops at the end it
        // reaches: as one clamp of all the steps' fade (in 255 steps any fade has reached it).
        const int steps = std::min(p->sprite_steps, 255);
        auto fade = [steps](unsigned char &c, signed char d) { c = (unsigned char)std::clamp((int)c + steps * d, 0, 255); };
        fade(b->r, p->type->fade_r);
        fade(b->g, p->type->fade_g);
        fade(b->b, p->type->fade_b);
        fade(b->a, p->type->fade_a);
    }
    p->sprite_steps = 0;
}

} // namespace

void roost_sync_sprites()
{
    for (int k = 0; k < roost_flying_count; k++)
        if (roost_flying[k]->sprite_steps > 0)
            sprite_catch_up(roost_flying[k]);
}

void roost_clear()
{
    roost_flying_count = 0;
    spare_count = 0;
    // Node 0 flies first, then node 1, and so on.
    for (int i = roost_particle_count - 1; i >= 0; i--) {
        roost_particle &p = roost_particles[i];
        p.sprite = the_track.objects.roost_sprites[i];
        p.sprite_steps = 0; // hidden now, and set anew when it flies again
        if (billboard *b = sprite_of(p))
            b->texture = 0;
        spare[spare_count++] = &p;
    }
}

int roost_count() { return roost_flying_count; }

int roost_add(const float p[3], const float v[3], float amount, const roost_type *r)
{
    if (spare_count <= 0)
        return 0;
    roost_particle *node = spare[--spare_count];
    for (int i = 0; i < 3; i++) {
        node->position[i] = p[i];
        node->velocity[i] = v[i];
    }
    node->type = r;
    node->sprite_steps = 0;
    float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 0.25f) : 0;
    node->dirt = (unsigned char)std::clamp((int)(a * 1020), 0, 255);
    if (roost_erode != 0 && !the_track.heights.empty())
        ground_deform(&the_track, p[0], p[2], -node->dirt * roost_erode / 1020);
    if (billboard *b = sprite_of(*node)) {
        b->x = p[0];
        b->y = p[1];
        b->z = p[2];
        b->size = r->size;
        b->texture = r->texture;
        b->r = r->r;
        b->g = r->g;
        b->b = r->b;
        b->a = r->a;
    }
    roost_flying[roost_flying_count++] = node;
    return 1;
}

float roost_spread_angle(const roost_type &r, float w2, float widest)
{
    // Interpolates on squared speeds, which spares a square root of w2. With speeds 10 and 30, lo
    // is 100 and hi 900, so w2 = 500 gives the angle halfway between slow and fast.
    float lo = r.slow_speed * r.slow_speed, hi = r.fast_speed * r.fast_speed;
    float f;
    if (hi - lo == 0 || !std::isfinite(hi - lo))
        f = w2 >= lo ? 1.0f : 0.0f; // one speed: slow below it, fast from it on
    else
        f = std::clamp((w2 - lo) / (hi - lo), 0.0f, 1.0f);
    // A NaN w2 passes through the clamp; it falls back to the slow angle here.
    if (!std::isfinite(f))
        f = 0;
    return std::min(r.slow_angle + (r.fast_angle - r.slow_angle) * f, widest);
}

void roost_wheel(wheel_contact *w, int simulated, int most, float widest)
{
    if (!w->body || the_track.heights.empty() || the_track.tile_map.empty())
        return;
    if (!simulated) {
        fvec3 point, normal;
        float depth = 0;
        if (wheel_find_ground_contact(&the_track, w, &point, &normal, &depth)) {
            fvec3_store(point, w->point);
            fvec3_store(normal, w->normal);
            w->depth = depth;
            ode_point_velocity(w->body, w->point, w->point_velocity);
        } else {
            w->depth = 0;
        }
    }
    if (!(w->depth > 0))
        return;
    int t = terrain_tile_at(&the_track, w->point[0], w->point[2]);
    const roost_type *kinds = the_track.tile_roost[t];
    if (kinds[0].kind == 0)
        return;
    const dReal *bv = ode_linear_vel(w->body);
    float V[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    for (int k = 0; k < tile_roost_kinds && kinds[k].kind != 0; k++) {
        const roost_type &r = kinds[k];
        int c = (int)std::floor(r.count);
        if (u31() < r.count - std::floor(r.count))
            c++;
        int n = std::min(c, most);
        float amount = std::min(w->depth, 0.1f) * r.dig;
        if (r.kind == 2) {
            const float *N = w->normal;
            float vn = vec3_dot(V, N);
            float vt[3] = {V[0] - N[0] * vn, V[1] - N[1] * vn, V[2] - N[2] * vn};
            float len = vec3_length(vt);
            if (!(len > 1e-6f))
                continue; // no motion along the ground: nothing to splash
            float T[3] = {vt[0] / len, vt[1] / len, vt[2] / len};
            float B[3];
            vec3_cross(N, T, B);
            for (int i = 0; i < n; i++) {
                float sgn = ((race.step_counter ^ i) & 1) == 0 ? 1.0f : -1.0f;
                float D[3], pos[3], vel[3], J[3];
                for (int a = 0; a < 3; a++) {
                    D[a] = (N[a] + sgn * B[a]) * len * 0.70710677f;
                    pos[a] = w->point[a] + D[a] * (i * dt / n);
                }
                for (float &j : J)
                    j = r.randomize * (u24() - 0.5f);
                float s = r.vscale * u31();
                for (int a = 0; a < 3; a++)
                    vel[a] = (D[a] + J[a]) * s;
                roost_add(pos, vel, amount, &r);
            }
        } else if (r.kind == 1) {
            const float *pv = w->point_velocity;
            if (r.slip_threshold * r.slip_threshold > vec3_dot(pv, pv))
                continue;
            float angle;
            if (vec3_dot(V, pv) >= 0) {
                angle = 0.049087387f;
            } else {
                const dReal *av = ode_angular_vel(w->body);
                float w2 = (float)vec3_dot(av, av);
                angle = roost_spread_angle(r, w2, widest);
            }
            const dReal *centre = ode_position(w->body);
            const dReal *m = ode_rotation(w->body);
            float axle[3] = {(float)m[0], (float)m[4], (float)m[8]};
            for (int i = 0; i < n; i++) {
                float theta = -u24() * angle;
                // Rodrigues: the contact point turned about the axle through the centre.
                float o[3] = {w->point[0] - (float)centre[0], w->point[1] - (float)centre[1], w->point[2] - (float)centre[2]};
                float c = std::cos(theta), s = std::sin(theta);
                float kd = vec3_dot(axle, o);
                float kx[3];
                vec3_cross(axle, o, kx);
                float e[3], vel[3], pos[3], J[3];
                for (int a = 0; a < 3; a++)
                    e[a] = (float)centre[a] + o[a] * c + kx[a] * s + axle[a] * kd * (1 - c);
                float pvel[3];
                ode_point_velocity(w->body, e, pvel);
                for (int a = 0; a < 3; a++)
                    pos[a] = e[a] + pvel[a] * (i * dt / n);
                for (float &j : J)
                    j = r.randomize * (u24() - 0.5f);
                for (int a = 0; a < 3; a++)
                    vel[a] = (pvel[a] + J[a]) * r.vscale;
                roost_add(pos, vel, amount, &r);
            }
        }
    }
}

void roost_emit(rider *r, int simulated)
{
    if (!r)
        return;
    // Density is a cap in hundredths per type and wheel: 250 gives 2 or 3 with equal chance, and
    // 40 emits nothing on about 60% of calls.
    int n = roost_density / 100 + ((random_next() % 100u) < (unsigned)(roost_density % 100) ? 1 : 0);
    if (n <= 0)
        return;
    roost_wheel(&r->front_contact, simulated, n, 0.3926991f);
    roost_wheel(&r->rear_contact, simulated, n, 6.2831855f);
}

void roost_step()
{
    // Without erosion the ground stays as it is through the loop: the bound's reads are
    // taken once.
    const terrain_bound_probe probe = terrain_bound_probe_of(&the_track);
    const bool probe_good = roost_erode == 0;
    // Newest first, as a list with the newest in front is walked: with erosion a landing
    // changes the ground the next one lands on, and the spare nodes take the landed ones in this
    // order. The ones still flying move up to the end, in their order.
    const int count = roost_flying_count;
    int kept = count;
    constexpr int read_ahead = 8; // nodes asked for before they are reached: they lie scattered
    for (int k = count - 1; k >= 0; k--) {
        if (k >= read_ahead)
            __builtin_prefetch(roost_flying[k - read_ahead]);
        roost_particle *p = roost_flying[k];
        // Written out, each part's operations as a loop over them makes, in the same order.
        float *x = p->position, *v = p->velocity;
        x[0] += v[0] * dt;
        x[1] += v[1] * dt;
        x[2] += v[2] * dt;
        const float slowing = dt * (p->type ? p->type->drag : 0);
        v[0] -= v[0] * slowing;
        v[1] -= v[1] * slowing;
        v[2] -= v[2] * slowing;
        v[1] -= 32 * dt;
        p->sprite_steps++;
        // Most falling particles are still well above the ground: the bound tells them apart
        // without the exact height.
        bool landed = p->velocity[1] < 0 && !the_track.heights.empty() &&
                      !(probe_good ? terrain_probe_surely_above(probe, p->position[0], p->position[1], p->position[2])
                                   : terrain_surely_above(&the_track, p->position[0], p->position[1], p->position[2])) &&
                      terrain_height(&the_track, p->position[0], p->position[2]) > p->position[1];
        if (!landed && !(p->velocity[1] < 0 && the_track.heights.empty() && p->position[1] < -1000)) {
            roost_flying[--kept] = p; // kept > k: a place already read
            continue;
        }
        // Its sprite is hidden as it is: nothing reads a hidden sprite's place, size or
        // colour (drawing passes it by, and the next particle on it sets them all anew).
        p->sprite_steps = 0;
        if (billboard *b = sprite_of(*p))
            b->texture = 0;
        if (roost_erode != 0 && !the_track.heights.empty())
            ground_deform(&the_track, p->position[0], p->position[2], p->dirt * roost_erode / 1020);
        spare[spare_count++] = p;
    }
    roost_flying_count = count - kept;
    std::memmove(roost_flying, roost_flying + kept, sizeof(roost_flying[0]) * (size_t)roost_flying_count);
}
