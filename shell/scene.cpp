// The scene's front end: what the frame draws and in which order, decided without GL. The
// flaggers move and change their pictures, every rider gets his draw mode and fade, the
// billboards are keyed, sorted far to near and batched by texture, camera-facing statues turn,
// and the lens flares find their place on the screen. Nothing here touches a dynamics body.
#include "shell/scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/vec.h"
#include "game/engine_sound.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "media/texture.h"
#include "media/widget.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "shell/rider_draw.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The race clock runs at 128 steps a second, so step 320 reads as 2.5 s.
constexpr float step_seconds = 1.0f / 128;
// One radix digit is one byte: this count, the shift of 8 per pass and the 0xff mask in
// billboards_radix_sort have to change together.
constexpr int radix_buckets = 256;
constexpr int key_bytes = 4;
// The fixed projection's depth range, for reading depths back as distances.
constexpr double depth_far = 5000, depth_near = 0.25;
constexpr double depth_scale = 0.00020001; // 1 / (far - near), as the frame's far plane rounds it

billboard *billboards_of(track_objects &o) { return static_cast<billboard *>(o.billboards.items); }

// A flagger's picture changes: the old animation stops and the new one starts now.
void flagger_show(billboard *b, unsigned texture)
{
    // The flaggers are updated for every drawn frame, so without this return an unchanged picture
    // would have its animation stopped and started again each time.
    if (b->texture == texture)
        return;
    texture_anim_stop(b->texture);
    texture_anim_start(texture, race.step_counter);
    b->texture = texture;
}

// An index outside the billboard list gives null, which scene_flaggers_update takes as "no such
// flagger" and skips.
billboard *flagger_billboard(int index)
{
    track_objects &o = the_track.objects;
    if (index < 0 || index >= o.billboards.count)
        return nullptr;
    return &billboards_of(o)[index];
}

float length2(float x, float y, float z) { return x * x + y * y + z * z; }

} // namespace

// ---- Flaggers ----

float starter_walk_fraction(float now, float five, float walk)
{
    float start = five + starter_walk_start;
    // Also catches a NaN walk time, and keeps the division below away from zero.
    if (!(walk > 0))
        return now >= start ? 1.0f : 0.0f;
    // With five = 10 and walk = 4 the walk starts at 11 s: at 12 s the fraction is 0.25, and from
    // 15 s it stays at 1.
    return std::clamp((now - start) / walk, 0.0f, 1.0f);
}

// The tests run in time order, so each needs only its upper bound. With five = 5 and walk = 4 the
// index is 0 before 5.1 s, 1 before 5.4 s, 2 before 6 s, 3 while walking until 10 s, then 4. A
// walk time of zero or less leaves no time for index 3.
int starter_texture_index(float now, float five, float walk)
{
    if (now < five + starter_s1_time)
        return 0;
    if (now < five + starter_s2_time)
        return 1;
    if (now < five + starter_walk_start)
        return 2;
    if (now < five + starter_walk_start + std::max(walk, 0.0f))
        return 3;
    return 4;
}

// Plain interpolation of all three components. out[1] is a height above the ground, not a world
// height; the caller adds the terrain under the interpolated x and z.
void starter_place(const starter_flagger_record &s, float t, float out[3])
{
    out[0] = s.p0[0] + (s.p1[0] - s.p0[0]) * t;
    out[1] = s.p0[1] + (s.p1[1] - s.p0[1]) * t;
    out[2] = s.p0[2] + (s.p1[2] - s.p0[2]) * t;
}

int lap_flagger_texture_index(int leader_passed, int first_lap_length, int lap_length, int finish_laps,
                              int half_race_laps)
{
    int laps = 0;
    // The first lap has its own length, so it is taken off before dividing. With a first lap of 10
    // and laps of 8, passed = 9 gives 1 lap and passed = 17 gives (18 - 10) / 8 + 1 = 2. With no
    // lap length the count stays at 1.
    if (leader_passed >= 0 && leader_passed + 1 >= first_lap_length)
        laps = lap_length > 0 ? (leader_passed + 1 - first_lap_length) / lap_length + 1 : 1;
    // The order of the tests settles ties: in a race so short that the half-race lap is also the
    // last or the finishing one, the later stage wins.
    if (laps >= finish_laps)
        return 3;
    if (laps == finish_laps - 1)
        return 2;
    if (laps == half_race_laps)
        return 1;
    return 0;
}

int corner_checkpoint_ahead(int passed, const int *lap_lists, int first_lap_length, int lap_length,
                            int checkpoint_count)
{
    // Negative lengths are refused before they can reach the index or the modulo below.
    if (!lap_lists || passed < 0 || first_lap_length < 0 || lap_length < 0 || first_lap_length + lap_length <= 0)
        return -1;
    int n = passed;
    if (n >= first_lap_length) {
        // A track with only a first lap has no entry beyond it, and the modulo would divide by
        // zero.
        if (lap_length <= 0)
            return -1;
        // lap_lists holds the first lap's entries followed by one repeating lap. With lengths 10
        // and 8, passed = 27 wraps to 10 + 17 % 8 = 11, the second entry of the repeating lap.
        n = first_lap_length + (n - first_lap_length) % lap_length;
    }
    int c = lap_lists[n];
    // Entries from lap_entry_pass_only upward are checkpoint numbers with that amount added;
    // taking it off leaves the plain number for the range check.
    if (c >= lap_entry_pass_only)
        c -= lap_entry_pass_only;
    return c >= 0 && c < checkpoint_count ? c : -1;
}

void scene_flaggers_update()
{
    track_gates &g = the_track.gates;
    track_objects &o = the_track.objects;
    if (g.first_lap_length + g.lap_length == 0)
        return;
    float now = race.step_counter * step_seconds;
    // Rounded down to a whole second, so the starter's times count from there: 700 steps are 5.47
    // s and give a mark of 5.
    float five = std::floor(race.five_second_steps * step_seconds);

    starter_flagger_record &s = o.starter_flagger;
    if (billboard *b = flagger_billboard(s.billboard)) {
        float p[3];
        starter_place(s, starter_walk_fraction(now, five, s.walk_time), p);
        b->x = p[0];
        b->z = p[2];
        // The walk moves over the terrain, so the height is looked up again at the new x and z,
        // and p[1] is kept as clearance above it.
        b->y = terrain_height(&the_track, p[0], p[2]) + p[1];
        flagger_show(b, s.textures[starter_texture_index(now, five, s.walk_time)]);
    }

    lap_flagger_record &l = o.lap_flagger;
    if (billboard *b = flagger_billboard(l.billboard)) {
        // The first classified rider counts as the leader; -1 stands for an empty classification
        // and yields picture 0.
        int leader = race.classification_count > 0 ? race.classification[0].checkpoints_passed : -1;
        int i = lap_flagger_texture_index(leader, g.first_lap_length, g.lap_length, race.finish_laps,
                                          race.half_race_laps);
        flagger_show(b, l.textures[i]);
    }

    // The marks are rebuilt from nothing on each update, so a rider who is no longer seen as
    // crashed stops raising the flag. They must be complete before the corner flaggers below read
    // them.
    for (int c = 0; c < g.checkpoint_count; c++)
        g.checkpoints[c].crashed_rider_ahead = 0;
    for (int i = 0; i < race.classification_count && i < race_slots; i++) {
        rider *r = race_rider(race.classification[i].slot);
        if (!r || !rider_crash_seen(r))
            continue;
        int c = corner_checkpoint_ahead(race.classification[i].checkpoints_passed, g.lap_lists, g.first_lap_length,
                                        g.lap_length, g.checkpoint_count);
        if (c >= 0)
            g.checkpoints[c].crashed_rider_ahead = 1;
    }
    const flagger *flaggers = static_cast<const flagger *>(o.flaggers.items);
    for (int i = 0; i < o.flaggers.count; i++) {
        const flagger &f = flaggers[i];
        billboard *b = flagger_billboard(f.billboard);
        if (!b)
            continue;
        int flagged = 0;
        // One flagger can watch several checkpoints, and a single crashed rider heading for any of
        // them is enough. Entries outside the checkpoint range are passed over.
        for (int c : f.checkpoint)
            flagged |= c >= 0 && c < g.checkpoint_count && g.checkpoints[c].crashed_rider_ahead;
        // Set directly instead of through flagger_show, so changing between the two pictures
        // neither stops nor starts an animation.
        b->texture = flagged ? f.texture_b : f.texture_a;
    }
}

// ---- Riders ----

float ghost_fade(float d, float g)
{
    // Handles a switched-off fade and a distance that can't be judged; both leave the ghost
    // opaque.
    if (!(g > 0) || !std::isfinite(d))
        return 1;
    // With g = 20 a ghost is invisible up to 10 ft, half visible at 15 and opaque from 20.
    return std::clamp((d - g / 2) / (g / 2), 0.0f, 1.0f);
}

void scene_riders_plan(int viewed_slot, scene_riders *out)
{
    *out = scene_riders{};
    // The first human slot is the local rider, from whom the offline ghost distances are measured.
    for (int slot = 0; slot < race_slots; slot++)
        if (race_rider(slot) && race.rider_kinds[slot] == rider_kind_human) {
            out->local_slot = slot;
            break;
        }
    const rider *local = race_rider(out->local_slot);
    float g = (float)settings.ghost_fade_distance.value;
    for (int slot = 0; slot < race_slots; slot++) {
        const rider *r = race_rider(slot);
        out->fade[slot] = 1;
        if (!r)
            continue;
        // A viewed_slot of -1, as the chase and free cameras pass, matches no slot, so every mode
        // stays at its default.
        if (slot == viewed_slot)
            out->mode[slot] = settings.hide_rider.index ? rider_mode_hidden_body : rider_mode_first_person;
        // Only riders of the outside kind can fade; the rest keep the 1 set above and stay in the
        // opaque pass.
        if (race.rider_kinds[slot] != rider_kind_outside)
            continue;
        if (race_online()) {
            // Online, a slot vanishes at once instead of fading by distance when its last update
            // is 128 steps (one second) old or more. The player's own network slot is exempt.
            if (slot != race_network_slot() && (race.step_counter - race_slot_update_step(slot)) * step_seconds >= 1)
                out->fade[slot] = 0;
        } else if (local) {
            // Distance is taken between the two bikes' frame bodies. Without a local rider nothing
            // is measured and the ghosts stay opaque.
            fvec3 a = fvec3_from_ode(dBodyGetPosition(rider_get_frame_body(local)));
            fvec3 b = fvec3_from_ode(dBodyGetPosition(rider_get_frame_body(r)));
            out->fade[slot] = ghost_fade(fvec3_length(a - b), g);
        }
    }
}

int scene_sphere_visible(const camera &cam, float tx, float ty, const float centre[3], float radius)
{
    float d[3] = {centre[0] - cam.position[0], centre[1] - cam.position[1], centre[2] - cam.position[2]};
    float e[3];
    // Multiplying by the columns of the rotation applies its transpose, which turns world
    // directions into eye space: x right, y up, z backward. That is why the distance ahead is
    // -e[2].
    for (int j = 0; j < 3; j++)
        e[j] = d[0] * cam.rotation[0][j] + d[1] * cam.rotation[1][j] + d[2] * cam.rotation[2][j];
    if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) || !std::isfinite(radius))
        return 1; // nothing to judge by: draw it
    float ahead = -e[2];
    // A sphere is dropped only when the whole of it lies before the near plane or past the far
    // plane; one that straddles either plane is kept.
    if (ahead + radius < (float)depth_near || ahead - radius > (float)depth_far)
        return 0;
    // The side planes through the eye: outward normals (+-1, 0, t) / sqrt(1 + t^2) in eye space.
    float sx = std::sqrt(1 + tx * tx), sy = std::sqrt(1 + ty * ty);
    // Scaling the radius by sqrt(1 + tx^2) saves normalising the plane. With tx = 1, a radius of 1
    // and a centre 10 ft ahead, the sphere goes only when |x| exceeds 10 + 1.414.
    if (std::fabs(e[0]) - tx * ahead > radius * sx)
        return 0;
    if (std::fabs(e[1]) - ty * ahead > radius * sy)
        return 0;
    return 1;
}

int scene_placed_sphere_visible(const camera &cam, float tx, float ty, const float position[3],
                                const float rotation[9], const float centre[3], float radius)
{
    const float *m = rotation;
    float world[3];
    for (int i = 0; i < 3; i++)
        world[i] = m[i * 3] * centre[0] + m[i * 3 + 1] * centre[1] + m[i * 3 + 2] * centre[2] + position[i];
    return scene_sphere_visible(cam, tx, ty, world, radius);
}

void rider_bounds(const rider *r, float centre[3], float *radius)
{
    // Taking the midpoint and adding half the distance keeps both bodies inside the sphere after a
    // crash throws them apart: at 20 ft apart the radius is 6 + 10 = 16.
    fvec3 a = fvec3_from_ode(dBodyGetPosition(rider_get_frame_body(r)));
    fvec3 b = fvec3_from_ode(dBodyGetPosition(rider_get_rider_body(r)));
    fvec3_store((a + b) * 0.5f, centre);
    *radius = rider_cull_radius + fvec3_length(a - b) / 2;
}

// ---- Billboards ----

int billboard_key(const float v[3], const float p[3], float e)
{
    // v points backward, so things farther ahead get smaller keys. A point with v . p = -100 gets
    // 16777216 - 102400 = 16674816. The offset keeps values down to -16384 ft above zero; anything
    // lower shares key 0. Doubles are used because a float can't hold every whole number of this
    // size.
    double k = std::floor(((double)v[0] * p[0] + (double)v[1] * p[1] + (double)v[2] * p[2] + e) * billboard_key_unit +
                          billboard_key_offset);
    if (!(k > 0))
        return 0; // also NaN
    return k >= (double)INT_MAX ? INT_MAX : (int)k;
}

int billboards_list(billboard *billboards, int count, int *order, const float v[3], const float c[3])
{
    // The camera's own key is the limit: a billboard level with the eye or behind it has an equal
    // or larger key and isn't listed.
    int camera_key = billboard_key(v, c, 0);
    int k = 0;
    for (int i = 0; i < count; i++) {
        billboard &b = billboards[i];
        // Billboards without a texture or with zero alpha keep an old sort_key, which does no harm
        // because they never enter the order.
        if (!b.texture || !b.a)
            continue;
        const float p[3] = {b.x, b.y, b.z};
        // The roost sprites fill the first roost_sprite_count places. Adding their width raises
        // the key, so they are drawn after scenery at the same depth.
        b.sort_key = billboard_key(v, p, i < roost_sprite_count ? b.size * b.aspect : 0);
        if (b.sort_key < camera_key)
            order[k++] = i;
    }
    return k;
}

// Counting sort by byte, lowest byte first. Each pass keeps the order of equal digits, which is
// what lets the later passes build on the earlier ones; billboards with equal keys also stay in
// list order.
void billboards_radix_sort(int *order, int k, const billboard *billboards)
{
    int *from = order, *to = order + k;
    for (int pass = 0; pass < key_bytes; pass++) {
        int shift = pass * 8;
        int start[radix_buckets] = {};
        for (int i = 0; i < k; i++)
            start[((unsigned)billboards[from[i]].sort_key >> shift) & 0xff]++;
        int sum = 0;
        // Turns the counts into starting positions: counts 2, 0, 3 become 0, 2, 2.
        for (int &s : start) {
            int n = s;
            s = sum;
            sum += n;
        }
        for (int i = 0; i < k; i++)
            to[start[((unsigned)billboards[from[i]].sort_key >> shift) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    // An even number of passes leaves the result where it started.
    order[k] = -1;
}

int billboard_right(const float v[3], float u[3])
{
    // Only the horizontal part of v counts, so billboards stay upright however the camera pitches.
    // For v = (0, 0, 1) the right vector is (1, 0, 0).
    float l = std::sqrt(v[2] * v[2] + v[0] * v[0]);
    if (!(l > 0) || !std::isfinite(l))
        return 0;
    u[0] = v[2] / l;
    u[1] = 0;
    u[2] = -v[0] / l;
    return 1;
}

int billboards_overlap(const billboard &a, const billboard &b, const float c[3], const float u[3])
{
    // Finds one end of a billboard on the ground plane relative to the camera, half the width
    // along u to the given side.
    auto end = [&](const billboard &q, float side, float out[2]) {
        float w = q.size * q.aspect / 2;
        out[0] = q.x + side * w * u[0] - c[0];
        out[1] = q.z + side * w * u[2] - c[2];
    };
    auto cross = [](const float q[2], const float r[2]) { return q[0] * r[1] - q[1] * r[0]; };
    float a_left[2], a_right[2], b_left[2], b_right[2];
    end(a, -1, a_left);
    end(a, 1, a_right);
    end(b, -1, b_left);
    end(b, 1, b_right);
    // A negative cross product means the second direction lies to the left of the first. They
    // overlap when b's left end is left of a's right end and a's left end is left of b's right
    // end. Heights are ignored, so two billboards that miss each other only vertically still count
    // as overlapping.
    return cross(a_right, b_left) < 0 && cross(b_right, a_left) < 0;
}

void billboards_batch(int *order, const billboard *billboards, int lookahead, const float c[3], const float u[3])
{
    if (lookahead <= 1)
        return;
    for (int l = 0; order[l] >= 0; l++) {
        unsigned texture = billboards[order[l]].texture;
        int m = 0;
        // Looks for the nearest later billboard with the same texture; the terminator ends the
        // search before the lookahead does near the end of the list.
        for (int j = 1; j < lookahead && order[l + j] >= 0; j++)
            if (billboards[order[l + j]].texture == texture) {
                m = j;
                break;
            }
        // 0 means no match within reach, 1 means the match already follows directly.
        if (m <= 1)
            continue;
        const billboard &candidate = billboards[order[l + m]];
        int blocked = 0;
        // The candidate is about to be drawn before everything between, which are nearer or equal
        // in depth. Blending shows the difference wherever they overlap, so one overlap is enough
        // to leave the order alone.
        for (int j = 1; j < m && !blocked; j++)
            blocked = billboards_overlap(billboards[order[l + j]], candidate, c, u);
        if (blocked)
            continue;
        int moved = order[l + m];
        // Shifts the billboards between back by one place. With textures A B C A and m = 3 the
        // result is A A B C, and the next round goes on from the second A.
        memmove(&order[l + 2], &order[l + 1], sizeof(int) * (m - 1));
        order[l + 1] = moved;
    }
}

void billboard_corners(const billboard &b, const float u[3], float out[4][3])
{
    // size is the height and size * aspect the full width; the billboard's position is the middle
    // of its bottom edge.
    float w = b.size * b.aspect / 2;
    const float p[3] = {b.x, b.y, b.z};
    for (int k = 0; k < 3; k++) {
        out[0][k] = p[k] - w * u[k];
        out[1][k] = p[k] + w * u[k];
        out[2][k] = out[1][k];
        out[3][k] = out[0][k];
    }
    out[2][1] += b.size;
    out[3][1] += b.size;
}

int scene_billboards_prepare(const camera &cam, float u[3])
{
    roost_sync_sprites(); // the race steps leave the roost's sprites for drawing to bring up
    track_objects &o = the_track.objects;
    int n = o.billboards.count;
    int *order = static_cast<int *>(o.billboard_order.items);
    // The sort needs a second half as scratch space, so the order array must hold two entries per
    // billboard.
    if (!n || !order || o.billboard_order.count < 2 * n)
        return 0;
    const float v[3] = {cam.rotation[0][2], cam.rotation[1][2], cam.rotation[2][2]};
    billboard *b = billboards_of(o);
    int k = billboards_list(b, n, order, v, cam.position);
    billboards_radix_sort(order, k, b);
    // When this fails u is left unset, so a caller may use it only if the returned count isn't
    // zero.
    if (!billboard_right(v, u))
        return 0;
    billboards_batch(order, b, billboard_optimize_lookahead, cam.position, u);
    return k;
}

// ---- Statues ----

int statue_culled(int detail, float d2)
{
    if (detail > statue_cull_detail_max)
        return 0;
    // The limit grows with the square of the setting: 500 ft at detail 5, 2000 ft at 10. Both
    // sides are compared squared, which saves a square root for each statue.
    float far = statue_cull_unit * (float)detail * (float)detail;
    return d2 > far * far;
}

void statue_face_camera(statue *s, const float c[3], float lod_scale, float lod_bias)
{
    float f = s->facing_distance;
    // A facing distance of zero marks a statue that keeps its fixed orientation.
    if (f == 0)
        return;
    float dx = c[0] - s->x, dy = c[1] - s->y, dz = c[2] - s->z;
    // Compares squares to avoid a root. The negated form also leaves the matrix alone when a value
    // is NaN.
    if (!((f - lod_bias) * (f - lod_bias) < length2(dx, dy, dz) * lod_scale * lod_scale))
        return;
    float h = std::sqrt(dx * dx + dz * dz);
    if (!(h > 0) || !std::isfinite(h))
        return; // right above it: the last matrix stands
    // Turns about the vertical only: z points at the camera across the ground and x is at right
    // angles to it. With the camera due +x, z is (1, 0, 0) and x is (0, 0, -1). The axes become
    // the columns of the row-by-row matrix.
    const float x[3] = {dz / h, 0, -dx / h}, z[3] = {dx / h, 0, dz / h};
    float *m = s->orientation;
    m[0] = x[0], m[1] = 0, m[2] = z[0];
    m[3] = x[1], m[4] = 1, m[5] = z[1];
    m[6] = x[2], m[7] = 0, m[8] = z[2];
}

// ---- Lens flares ----

float depth_to_distance(float d)
{
    // Undoes the perspective depth, which is far from linear: 0 gives 0 and 1 gives about 1, but
    // 0.5 is only about 0.5 ft from the eye and gives 0.00005.
    double denominator = (depth_far - depth_near) * d - depth_far;
    if (denominator == 0)
        return 1;
    return (float)(((1 / denominator) * -(depth_far * depth_near) - depth_near) * depth_scale);
}

int flare_project(const flare &f, const camera &cam, float tx, float ty, int width, int height, flare_spot *out)
{
    float d[3] = {f.x, f.y, f.z};
    // A point flare has a place in the world; the other kind is a direction, so the camera's
    // position must not be taken off.
    if (f.kind == flare_kind_point)
        for (int k = 0; k < 3; k++)
            d[k] -= cam.position[k];
    float e[3];
    for (int j = 0; j < 3; j++)
        e[j] = d[0] * cam.rotation[0][j] + d[1] * cam.rotation[1][j] + d[2] * cam.rotation[2][j];
    // At or behind the eye plane there is no place on the screen (and no division by zero).
    if (!(-e[2] > 0) || !std::isfinite(e[0]) || !std::isfinite(e[1]))
        return 0;
    if (!(std::fabs(e[0]) <= tx * -e[2] && std::fabs(e[1]) <= ty * -e[2]))
        return 0;
    if (!(tx > 0) || !(ty > 0) || width <= 0 || height <= 0)
        return 0;
    out->screen_x = e[0] / -e[2];
    out->screen_y = e[1] / -e[2];
    out->eye_z = -e[2];
    // Maps -tx .. tx to 0 .. width, so the middle of an 800-pixel window is pixel 400. The far
    // edge itself maps to pixel 800, which the range check at the end turns away.
    float fx = std::clamp((out->screen_x + tx) / (2 * tx), 0.0f, 1.0f) * width;
    float fy = std::clamp((out->screen_y + ty) / (2 * ty), 0.0f, 1.0f) * height;
    out->pixel_x = (int)fx;
    out->pixel_y = (int)fy;
    return out->pixel_x >= 0 && out->pixel_x < width && out->pixel_y >= 0 && out->pixel_y < height;
}

int flare_shines(const flare &f, const flare_spot &spot, const unsigned char rgb[3], float depth)
{
    if (rgb[0] <= flare_bright_min || rgb[1] <= flare_bright_min || rgb[2] <= flare_bright_min)
        return 0;
    float z = depth_to_distance(depth);
    // The sky box, 2886 ft away when seen head on, reads as about 0.58 and lets the flare shine,
    // while something at 1000 ft reads as 0.2 and hides it.
    if (f.kind == flare_kind_vector)
        return z >= flare_vector_depth_min;
    // A point flare shines when nothing drawn is nearer than the flare itself. The clamp lets one
    // past the far plane still match a pixel of depth 1.
    return z >= std::clamp((spot.eye_z - (float)depth_near) * (float)depth_scale, 0.0f, 1.0f);
}

float flare_edge_fade(float sx, float sy, float tx, float ty)
{
    // The fading border is 1/32 of the smaller half-extent. With tx = 1 and ty = 0.75 it is about
    // 0.023 wide, and a flare halfway into it keeps half its visibility.
    float k = std::min(tx, ty) / 32;
    if (!(k > 0))
        return 1;
    auto along = [k](float s, float t) {
        if (s < -t + k)
            return std::clamp((s + t) / k, 0.0f, 1.0f);
        if (s > t - k)
            return std::clamp((t - s) / k, 0.0f, 1.0f);
        return 1.0f;
    };
    return std::min(along(sx, tx), along(sy, ty));
}

// b moves along the line through the flare and the screen centre, a at right angles to it. The
// pair (0, 1) sits on the flare, (0, 0) at the centre and (0, -1) mirrored on the opposite side.
void flare_element_centre(float a, float b, float sx, float sy, float *x, float *y)
{
    *x = a * sy + b * sx;
    *y = b * sy - a * sx;
}

// ---- Cameras ----

void camera_pitch_down(camera *c, float angle)
{
    float a = angle * 3.14159265358979f / 180;
    float ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < 3; i++) {
        // Both old columns are read before either is written, since each new one needs both. At 90
        // degrees the new backward axis is the old up, so the camera looks straight down.
        float up = c->rotation[i][1], back = c->rotation[i][2];
        c->rotation[i][1] = up * ca - back * sa;
        c->rotation[i][2] = back * ca + up * sa;
    }
}

camera first_person_camera(const rider *r, float h, float angle)
{
    camera c;
    dBodyID body = rider_get_rider_body(r);
    // Heights outside 0..1 are clamped and a non-finite one becomes 0. At 0.5 the eye sits at
    // about (0, 0.78, -0.80) in the rider body's frame.
    h = std::isfinite(h) ? std::clamp(h, 0.0f, 1.0f) : 0;
    const fvec3 low = fvec3_from(first_person_eye_low), high = fvec3_from(first_person_eye_high);
    fvec3_store(ode_body_point(body, low + (high - low) * h), c.position);
    const dReal *R = dBodyGetRotation(body); // rows of four
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            c.rotation[i][j] = (float)R[i * 4 + j];
    camera_pitch_down(&c, std::isfinite(angle) ? angle : 0);
    return c;
}

// Drawing code reads the camera from these globals, so scene_draw calls this before it draws
// anything. The third column points backward, hence the minus sign for the forward direction.
void scene_camera_publish(const camera &cam)
{
    current_camera = cam;
    for (int k = 0; k < 3; k++) {
        the_track.camera_pos[k] = cam.position[k];
        the_track.camera_dir[k] = -cam.rotation[k][2];
    }
}

// Position and right axis come from the last published camera, the velocity from the last view
// built; both have to be up to date before this runs.
void scene_listener_update()
{
    for (int k = 0; k < 3; k++) {
        engine_sound_listener.position[k] = current_camera.position[k];
        engine_sound_listener.right[k] = current_camera.rotation[k][0];
        engine_sound_listener.velocity[k] = loop.listener_velocity[k];
    }
}

int scene_first_person_view(int slot, camera *out)
{
    const rider *r = race_rider(slot);
    if (!r)
        return 0;
    *out = first_person_camera(r, (float)settings.first_person_height.value, 0);
    // Printed before the pitch is applied, so the line shows the rider body's own axes without the
    // player's angle setting. That is why the camera above is built with an angle of 0.
    if (options.print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", race.step_counter * step_seconds,
               out->position[0], out->position[1], out->position[2], out->rotation[0][0], out->rotation[1][0],
               out->rotation[2][0], out->rotation[0][2], out->rotation[1][2], out->rotation[2][2]);
    float angle = (float)settings.first_person_angle.value;
    camera_pitch_down(out, std::isfinite(angle) ? angle : 0);
    ode_to_float(dBodyGetLinearVel(rider_get_rider_body(r)), loop.listener_velocity);
    return 1;
}

int scene_chase_view(camera *out)
{
    const rider *r = race_rider(loop.viewed_slot);
    if (!r)
        return 0;
    int local = race.rider_kinds[loop.viewed_slot] == rider_kind_human;
    *out = chase_camera(r, local, settings.rigid_camera.index);
    ode_to_float(dBodyGetLinearVel(rider_get_frame_body(r)), loop.listener_velocity);
    return 1;
}

void scene_free_view(camera *out)
{
    *out = free_camera();
    // Cleared explicitly, or the velocity of the previous view would remain in the loop record.
    for (float &v : loop.listener_velocity)
        v = 0;
}
