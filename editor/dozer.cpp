// The bulldozer: its bodies and motors, the blade's height rule and its work on the terrain.
#include "editor/dozer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "editor/tilemap.h"
#include "sim/contact.h"
#include "sim/ode_util.h"
#include "sim/world.h"
#include "track/ground_tex.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Builds a bulldozer from a chassis and hinged wheels in the physics world, and lets its blade
// cut, push, fill or smooth the track's heights. dozer_drive sets the wheel motors, while the
// other setters store steering, blade and mode. dozer_blade_update turns the blade's target and
// rate into blade_height, which dozer_dig uses to aim the blade. dozer_dig works through the
// samples near the blade, with ground_spill carrying dirt downhill and dozer_tile_paint marking
// the tile. Height writes go through set_height, which ignores a locked track.
constexpr float track_width = 10, wheelbase = 10;
constexpr float chassis_height = 2;
constexpr float blade_width = 12, blade_reach = 7;
constexpr float chassis_mass = 7.8125f, wheel_mass = 1.25f, wheel_mass_radius = 1.5f;
constexpr float wheel_contact_radius = 1;
constexpr float motor_force = 10000;
constexpr float step = sim_step_f;
constexpr int smooth_half = 10; // 21 x 21 samples
// A spill that has not settled after this many moves would be walking a flat plain of dirt;
// every move goes one sample down the grid, so the grid's span bounds it anyway.
constexpr int spill_moves_max = 1 << 16;

fvec3 wheel_place(int i)
{
    int k = i / 2;
    // Even numbers stand at negative x and odd ones at positive x, in pairs along z: i = 5 gives k
    // = 2, so x = 5 and z = (2/3 - 1/2) x 10, about 1.67.
    float z = (k / 3.0f - 0.5f) * wheelbase;
    return {i % 2 ? track_width / 2 : -track_width / 2, 1, z};
}

void place(dozer *d)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(d->chassis, 0, chassis_height, 0);
    dBodySetRotation(d->chassis, identity);
    dBodySetLinearVel(d->chassis, 0, 0, 0);
    dBodySetAngularVel(d->chassis, 0, 0, 0);
    for (int i = 0; i < dozer_wheels; i++) {
        fvec3 p = wheel_place(i);
        dBodySetPosition(d->wheels[i], p.x, p.y, p.z);
        dBodySetRotation(d->wheels[i], identity);
        dBodySetLinearVel(d->wheels[i], 0, 0, 0);
        dBodySetAngularVel(d->wheels[i], 0, 0, 0);
    }
}

void set_motors(dozer *d, float speed)
{
    for (int i = 0; i < dozer_wheels; i++) {
        // Steers by a difference in speed: speed 4 with steer 1 asks 5 of the odd wheels and 3 of
        // the even ones. dozer_set_steer only stores its value, which reaches the wheels at the
        // next call here.
        dJointSetHingeParam(d->hinges[i], dParamVel, i % 2 ? speed + d->steer : speed - d->steer);
        dJointSetHingeParam(d->hinges[i], dParamFMax, motor_force);
    }
}

float height_at(const track *t, int i, int j)
{
    int n = t->grid_size;
    return t->heights[(size_t)std::clamp(j, 0, n - 1) * n + std::clamp(i, 0, n - 1)];
}

void set_height(track *t, int i, int j, float h)
{
    int n = t->grid_size;
    // Unlike height_at, an index off the grid is refused rather than moved to the edge, where it
    // would overwrite a border sample.
    if (i < 0 || j < 0 || i >= n || j >= n || t->locked || !std::isfinite(h))
        return;
    t->heights[(size_t)j * n + i] = h;
    terrain_height_bound_raise(t, i, j, h);
    t->modified = 1;
    t->max_height = std::max(t->max_height, h);
    t->min_height = std::min(t->min_height, h);
}

} // namespace

dozer *dozer_create()
{
    dozer *d = new (std::nothrow) dozer;
    if (!d)
        return nullptr;
    d->chassis = dBodyCreate(ode_world);
    dMass m;
    dMassSetBoxTotal(&m, chassis_mass, track_width, 5, wheelbase);
    dBodySetMass(d->chassis, &m);
    for (int i = 0; i < dozer_wheels; i++) {
        d->wheels[i] = dBodyCreate(ode_world);
        dMassSetSphereTotal(&m, wheel_mass, wheel_mass_radius);
        dBodySetMass(d->wheels[i], &m);
    }
    // The bodies must stand in their starting pose before the hinges are set up: ODE records an
    // anchor and an axis relative to where the bodies are at that moment.
    place(d);
    for (int i = 0; i < dozer_wheels; i++) {
        d->hinges[i] = dJointCreateHinge(ode_world, nullptr);
        dJointAttach(d->hinges[i], d->chassis, d->wheels[i]);
        fvec3 p = wheel_place(i);
        dJointSetHingeAnchor(d->hinges[i], p.x, p.y, p.z);
        dJointSetHingeAxis(d->hinges[i], 1, 0, 0);
    }
    set_motors(d, 0);
    return d;
}

void dozer_free(dozer *d)
{
    if (!d)
        return;
    for (dJointID j : d->hinges)
        if (j)
            dJointDestroy(j);
    for (dBodyID b : d->wheels)
        if (b)
            dBodyDestroy(b);
    if (d->chassis)
        dBodyDestroy(d->chassis);
    delete d;
}

void dozer_reset(dozer *d)
{
    place(d);
    // Steering and blade return to their defaults, but the hinge motors keep the speeds last given
    // to them until dozer_drive runs.
    d->steer = 0;
    d->blade_height = d->blade_target = 0.5f;
    d->blade_rate = 0;
    d->mode = dozer_cut_push;
}

// Shifting all bodies by the same amount keeps the hinges aligned; moving one alone would have the
// solver pull them back together.
void dozer_move(dozer *d, float dx, float dy, float dz)
{
    auto shift = [&](dBodyID b) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    };
    shift(d->chassis);
    for (dBodyID b : d->wheels)
        shift(b);
}

void dozer_drive(dozer *d, float speed) { set_motors(d, std::isfinite(speed) ? speed : 0); }
void dozer_set_steer(dozer *d, float steer) { d->steer = std::isfinite(steer) ? steer : 0; }
void dozer_set_blade_target(dozer *d, float target) { d->blade_target = std::isfinite(target) ? target : 0.5f; }
void dozer_set_blade_rate(dozer *d, float rate) { d->blade_rate = std::isfinite(rate) ? rate : 0; }
void dozer_set_mode(dozer *d, int mode) { d->mode = std::clamp(mode, 0, 3); }
dBodyID dozer_chassis_body(const dozer *d) { return d->chassis; }

void dozer_blade_update(dozer *d)
{
    float v = fvec3_length(fvec3_from_ode(dBodyGetLinearVel(d->chassis)));
    // blade_height is a slope, rise over horizontal run. With 0.7 feet driven in this step, target
    // 0.5 and reach 7, g is 0.05, so a height of 0.3 becomes 0.325. For a positive target, a
    // height above it drops to it at once.
    float g = v * step * d->blade_target / blade_reach;
    float o = d->blade_height + g / 2;
    float h = g >= 0 ? std::min(o, d->blade_target) : std::max(o, d->blade_target);
    if (d->blade_rate != 0)
        h = std::clamp(h + d->blade_rate * step, -1.0f, 1.0f);
    if (std::isfinite(h))
        d->blade_height = h;
}

void ground_spill(track *t, int i, int j, fvec3 d, float e, int skip_first)
{
    const float c = t->cell_size;
    if (t->heights.empty() || !(c > 0) || !std::isfinite(e))
        return;
    const int n = t->grid_size;
    // l is the height the current sample would have if all the remaining dirt stayed on it, and
    // the last line writes it wherever the walk ends.
    float l = height_at(t, i, j) + e;
    for (int moves = 0; moves < spill_moves_max; moves++) {
        int m = d.x < 0 ? i - 1 : i + 1;
        int o = d.z < 0 ? j - 1 : j + 1;
        float v = height_at(t, m, j), u = height_at(t, i, o);
        if (!(skip_first && moves == 0)) {
            float h = height_at(t, i, j);
            l = h + e;
            float w = std::min(v, u);
            if ((l - w) / c <= 0.5f)
                break;
            // Leaves dirt up to a slope of one half above the lower neighbour, without digging
            // below the present height. With c = 2, h = 10, e = 5 and the lower neighbour at 10,
            // the sample rises to 11 and 4 moves on.
            w = std::max(w + c / 2, h);
            e -= w - h;
            set_height(t, i, j, w);
        }
        // Off the grid the dirt has nowhere lower to go: it stays on the last sample.
        int ni = v < u ? m : i, nj = v < u ? j : o;
        if (ni < 0 || nj < 0 || ni >= n || nj >= n)
            break;
        i = ni, j = nj;
        l = height_at(t, i, j) + e;
    }
    set_height(t, i, j, l);
}

void dozer_tile_paint(track *t, int a, int b, int type)
{
    int s = t->detail >= 0 ? 1 << t->detail : 0;
    if (a < 0 || b < 0 || a >= s || b >= s || t->tile_map.empty() || t->locked)
        return;
    unsigned char &cell = t->tile_map[(size_t)b * s + a];
    if (cell == type)
        return;
    cell = (unsigned char)type;
    t->modified = 1;
    tilemap_refit_neighbours(t, a, b, type);
}

void dozer_dig(dozer *d, track *t)
{
    if (!t || t->heights.empty())
        return;
    for (dBodyID w : d->wheels) {
        // The wheels come before the returns below, so they are handled even when the blade cannot
        // be placed.
        fvec3 axle = -ode_body_axis(w, fvec3{1, 0, 0});
        sphere_ground_joint(t, fvec3_from_ode(dBodyGetPosition(w)), wheel_contact_radius, 1, 0.25f, axle, w);
    }

    fvec3 f = -ode_body_axis(d->chassis, fvec3{0, 0, 1});
    f.y = 0;
    float fl = fvec3_length(f);
    // A chassis pitched straight up or down has no horizontal heading, and its length could not be
    // divided by.
    if (!(fl > 1e-6f))
        return;
    f = f * (1 / fl);
    fvec3 u = {f.x, d->blade_height, f.z};
    u = u * (1 / fvec3_length(u));
    fvec3 centre = ode_body_point(d->chassis, fvec3{0, -2, 0}) + u * blade_reach;
    fvec3 across = fvec3{u.z, 0, -u.x} * (blade_width / 2);
    fvec3 a = centre - across, b = centre + across;

    const float c = t->cell_size, ts = t->tile_size;
    const int n = t->grid_size;
    if (!(c > 0) || !fvec3_finite(a) || !fvec3_finite(b))
        return;
    auto index = [&](float x) { return (int)std::clamp(std::floor(x / c), 0.0f, (float)(n - 1)); };
    int i0 = index(std::min(a.x, b.x) - ts), i1 = index(std::max(a.x, b.x) + ts) + 1;
    int j0 = index(std::min(a.z, b.z) - ts), j1 = index(std::max(a.z, b.z) + ts) + 1;
    i1 = std::min(i1, n - 1), j1 = std::min(j1, n - 1);
    fvec3 ab = b - a;
    float ab2 = fvec3_dot(ab, ab);
    int touched = 0;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float h = height_at(t, i, j);
            // The line a-b is the lowest edge of a round bar of radius ts. Lowering the sample by
            // ts has the same effect as raising that line to the bar's axis, so distances are
            // measured from the axis.
            fvec3 sample = {i * c, h - ts, j * c};
            float s = ab2 > 0 ? std::clamp(fvec3_dot(sample - a, ab) / ab2, 0.0f, 1.0f) : 0;
            fvec3 nearest = a + ab * s;
            fvec3 offset = nearest - sample;
            float horizontal = std::hypot(offset.x, offset.z);
            if (d->mode == dozer_smooth) {
                if (horizontal > 0.5f)
                    continue;
                touched = 1;
                double sum = 0;
                // The mean reads the live heights, so samples already smoothed in this pass count
                // with their new values.
                for (int dj = -smooth_half; dj <= smooth_half; dj++)
                    for (int di = -smooth_half; di <= smooth_half; di++)
                        sum += height_at(t, i + di, j + dj);
                set_height(t, i, j, (float)(sum / ((2 * smooth_half + 1) * (2 * smooth_half + 1))));
            } else if (d->mode == dozer_fill) {
                if (horizontal > 0.5f)
                    continue;
                touched = 1;
                if (nearest.y >= h) {
                    ground_spill(t, i, j, offset, nearest.y - h, 0);
                    dozer_tile_paint(t, i / 2, j / 2, 0);
                }
            } else {
                if (horizontal > ts)
                    continue;
                touched = 1;
                // The bar's lower surface above this sample.
                float bottom = nearest.y + ts - std::sqrt(std::max(ts * ts - horizontal * horizontal, 0.0f));
                // With ts = 5, a sample 3 feet to the side of the line meets the bar 5 - 4 = 1
                // foot above it.
                if (h <= bottom)
                    continue;
                float removed = h - bottom;
                set_height(t, i, j, bottom);
                dozer_tile_paint(t, i / 2, j / 2, 0);
                // offset points from the sample to the bar, so its negative sends the dirt away
                // from the bar. The last argument starts the spill at the next sample, so that the
                // fresh cut is not filled again unless that sample lies off the grid.
                if (d->mode == dozer_cut_push)
                    ground_spill(t, i, j, -offset, removed, 1);
            }
        }
    if (touched) {
        ground_shading_update(t, i0, j0, i1, j1);
        t->terrain_version += 1;
    }
}
