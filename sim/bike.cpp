// The bike table and the assembly of a rider from one of its rows.
#include "sim/bike.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/helpers.h"
#include "data/vec.h"
#include "media/model.h"
#include "media/shape.h"
#include "media/texture.h"
#include "sim/ode_util.h"
#include "sim/world.h"
#include "track/gates.h"

// Builds the table of bike models and turns one of its rows into a rider made of ODE bodies and
// joints. A short recipe per model is expanded by make_row into a full bike_info, which bike_table
// lists for lookup by name. rider_create copies the row into the rider, loads shapes and textures,
// places the bodies, gives them mass and then joins them, in that order because joints take their
// anchors from where the bodies stand. rider_free takes it apart. The last functions turn slider
// positions from 0 to 1 into display units.
const float bike_skin_points[9][3] = {
    {-1.456f, 0.875f, 0.01f},  {1.456f, 0.875f, 0.01f},   {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},   {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f},  {0.269f, -0.88f, 0.01f},   {0.0f, -0.88f, 0.01f},
};

namespace {

// The class picks the throttle curves, several masses, the engine's inertia and the class name in
// make_row.
enum class engine { f250, c125, c50 };

using curve = float[torque_curve_points];

// Closed-throttle curves per class.
constexpr void closed_curve(engine e, float *out) {
    // The first 22 points for the 125s and 50s. From point 22 on the common formula takes over
    // without a break: the table ends at -9 and the formula gives -10 at points 22 and 23.
    constexpr float c125_head[22] = {2,    1,     0,    0,     -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f,
                                     -2.5f, -2.75f, -3, -3.33f, -3.67f, -4,   -5,    -6,    -7,    -8, -9};
    for (int i = 0; i < torque_curve_points; i++) {
        constexpr float head[4] = {2, 1, 0, 0};
        // Integer division makes steps two points wide: points 4 and 5 give -1, 6 and 7 give -2,
        // and 9 gives -3.
        float v = i < 4 ? head[i] : -static_cast<float>((i - 4) / 2 + 1);
        if (e != engine::f250 && i < 22)
            v = c125_head[i];
        // The 50s use the 125 curve at half strength.
        out[i] = e == engine::c50 ? v * 0.5f : v;
    }
}

// A full-throttle curve: the flat start, the measured points from `first` on, then the tail
// -floor((i - 26) / 2) (halved for the 50s). Rows whose measured stretch ends at point 27 with
// a 0 at 28 pass zero_at_28.
constexpr void open_curve(engine e, const float *measured, int first, int last, bool zero_at_28, float scale,
                          float *out) {
    // For crf250(2009), with first 5 and last 27, points 0 to 4 are 5, point 5 is 6.4 and point 27
    // is 13.97. The measured array must hold last - first + 1 values, here 23. The scale touches
    // only that stretch: kx250f(2009), at 1.02, peaks at point 17 with 20.39 * 1.02, about 20.8.
    for (int i = 0; i < torque_curve_points; i++) {
        float v;
        if (i < first)
            v = e == engine::c50 ? 1.0f : 5.0f;
        else if (i <= last)
            v = measured[i - first] * scale;
        else if (zero_at_28 && i == 28)
            v = 0;
        else
            v = -static_cast<float>((i - 26) / 2);
        // Only the tail is halved here. The 50s' flat start already has its own value, and their
        // measured points are used as they are. At point 28 a 50 gets -0.5 where a 125 gets -1.
        if (i > last && e == engine::c50)
            v *= 0.5f;
        out[i] = v;
    }
}

// Measured stretches: crf250(2009) points 5..27, cr125 points 5..25, the 50s points 10..26.
constexpr float crf250_points[23] = {6.4f,  7.9f,  9.4f,  10.8f, 12.3f, 13.8f, 15.3f, 16.3f,
                                     17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f, 19.21f,
                                     18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f};
// The older 250f engines: the same shape, falling off one point earlier.
constexpr float older250_points[22] = {6.3f,   7.8f,  9.2f,   10.6f, 12.1f, 13.6f, 15.0f, 16.1f,
                                       17.5f,  18.8f, 19.6f,  20.0f, 20.1f, 19.9f, 19.6f, 18.9f,
                                       18.3f,  17.8f, 16.9f,  16.2f, 15.4f, 13.2f};
constexpr float cr125_points[21] = {5.7f,     6.4f,     7.2f,     7.9f,     8.6f,     9.4538f,  10.2177f,
                                    10.3292f, 10.6658f, 11.4046f, 12.465f,  13.2616f, 14.1498f, 14.7643f,
                                    15.8116f, 15.9664f, 15.9064f, 15.7563f, 15.117f,  12.7364f, 2.1008f};
// rm125 revs higher: its stretch runs to point 27.
constexpr float rm125_points[23] = {5.6f,   6.3f,   7.0f,   7.7f,  8.4f,  9.2f,  10.0f, 10.2f,
                                    10.5f,  11.2f,  12.2f,  13.0f, 13.9f, 14.5f, 15.5f, 15.8f,
                                    15.9f,  15.8f,  15.5f,  15.0f, 13.9f, 11.0f, 2.5f};
constexpr float c50_points[17] = {1.1008f, 1.9099f, 1.7507f, 2.02f,   2.1008f, 2.3109f, 2.823f,  3.5838f, 4.1433f,
                                  4.3123f, 3.729f,  3.6014f, 3.772f,  3.5623f, 2.6698f, 1.6807f, 0.808f};

// What differs from model to model; make_row fills in the rest. rpm holds the downshift, upshift
// and maximum speeds in that order, and first and last say which curve points the measured array
// covers.
struct row_recipe {
    const char *name;
    engine cls;
    float primary;
    float countershaft, rear;
    float ratios[6];
    float rpm[3];
    const float *measured;
    int first, last;
    bool zero_at_28;
    float scale;
    const char *parts[part_file_count];
};

// The entries are copied by position, so their order must follow the part indices. The prefix is
// joined by literal concatenation and has to be a string literal: "crf250" gives
// "@crf250_frame.qm". Prefix and texture are separate, so yz250f_se(2006) can wear its own texture
// on the yz250f models, and rs50cr can use the cr125 parts.
#define KV_PARTS(p, tex)                                                                                     \
    {                                                                                                        \
        "@" p "_frame.qm", "@generic_frame.shp", tex, "@" p "_fork_upper.qm", "@generic_fork_upper.shp",     \
            "@" p "_fork_lower.qm", "@generic_fork_lower.shp", "@" p "_swingarm.qm", "@generic_swingarm.shp", \
            "@front_wheel.qm", "@front_wheel.shp", "@rear_wheel.qm", "@rear_wheel.shp", "@wheels.png",      \
            "@rider_head.qm", "@rider_head.png", "@rider_body.qm", "@rider_body_fp.qm", "@generic_rider.shp", \
            "@rider_body.png", "@" p "_side_plates.qm", "@" p "_front_plate.qm", "@rider_plate.qm"            \
    }


// Positions are absolute in one common layout, not relative to the frame, because rider_create
// places the bodies with them directly. y points up and z grows towards the rear: the front axle
// is at 1.11 and the rear one at 6.0. Lengths are in feet, as the factor of 304.8 in the
// millimetre functions below shows, so the axles stand 4.89 feet apart.
constexpr bike_info make_row(const row_recipe &s) {
    bike_info b{};
    b.name = s.name;
    b.engine_class = s.cls == engine::f250 ? "250f" : (s.cls == engine::c125 ? "125" : "50");
    b.front_wheel = {{0, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f, 0.15625f};
    b.rear_wheel = {{0, 1.04f, 6.0f}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};
    b.frame_pos[0] = 0, b.frame_pos[1] = 1.98f, b.frame_pos[2] = 3.6f;
    b.frame_mass = s.cls == engine::f250 ? 4.24f : (s.cls == engine::c125 ? 3.65375f : 3.34125f);
    b.frame_box[0] = 0.8333333f, b.frame_box[1] = 1.6666666f, b.frame_box[2] = 1.6666666f;
    // The line from fork_lower_pos up to this point is the fork's axis, here (0, 1.13, 0.57).
    // Moving either point changes the rake, the steering axis and the direction of the fork's
    // travel together.
    b.steering_pos[0] = 0, b.steering_pos[1] = 2.9f, b.steering_pos[2] = 2.16f;
    b.swingarm_pos[0] = 0, b.swingarm_pos[1] = 1.34f, b.swingarm_pos[2] = 4.99f;
    b.swingarm_pivot[0] = 0, b.swingarm_pivot[1] = 1.58f, b.swingarm_pivot[2] = 4.17f;
    b.fork_lower_pos[0] = 0, b.fork_lower_pos[1] = 1.77f, b.fork_lower_pos[2] = 1.59f;
    b.fork_width = 0.8333333f;
    b.fork_length = 3.0f;
    b.fork_mass = s.cls == engine::f250 ? 0.703125f : 0.7396875f;
    b.fork_spring_min = 510.6964f, b.fork_spring_max = 698.8477f;
    b.fork_preload_min = 0, b.fork_preload_max = 0.0833333f;
    // The oil minimum is the larger number. The slider therefore runs downwards, from 127 mm at 0
    // to 76.2 mm at 1, and code must not take min to be below max.
    b.fork_oil_min = 0.4166667f, b.fork_oil_max = 0.25f;
    b.fork_compression = 60, b.fork_rebound = 30;
    b.fork_travel = 1.0f;
    b.swingarm_mass = s.cls == engine::f250 ? 0.504375f : 0.541875f;
    b.shock_spring_min = 2217.4976f, b.shock_spring_max = 4031.814f;
    b.shock_preload_min = 0, b.shock_preload_max = 0.0275f;
    b.shock_compression = 800, b.shock_rebound = 600;
    b.swingarm_range = 0.55f;
    b.linkage_start = 0.6153846f, b.linkage_end = 0.6153846f;
    b.primary_ratio = s.primary;
    b.countershaft_teeth = s.countershaft, b.rear_teeth = s.rear;
    for (int i = 0; i < gear_count; i++)
        b.gear_ratios[i] = s.ratios[i];
    b.engine_inertia = s.cls == engine::c50 ? 0.0011935764f : 0.0048828125f;
    // Both curves are computed here, so the finished row carries plain arrays and nothing is
    // worked out when a rider is made.
    closed_curve(s.cls, b.torque_closed);
    open_curve(s.cls, s.measured, s.first, s.last, s.zero_at_28, s.scale, b.torque_open);
    b.downshift_rpm = s.rpm[0], b.upshift_rpm = s.rpm[1], b.max_rpm = s.rpm[2];
    b.rider_slide_axis[0] = 0, b.rider_slide_axis[1] = 0.0833333f, b.rider_slide_axis[2] = 0.0833333f;
    b.rider_pos[0] = 0, b.rider_pos[1] = 4.5f, b.rider_pos[2] = 4.12f;
    b.rider_slide_range[0] = -0.6666667f, b.rider_slide_range[1] = 0.5f;
    b.rider_mass = 4.6875f;
    // A plain copy by index, which is why the macro's order has to match the part indices.
    for (int i = 0; i < part_file_count; i++)
        b.part_files[i] = s.parts[i];
    b.head_point[0] = 0, b.head_point[1] = 0.808383f, b.head_point[2] = -0.943369f;
    const float shoulders[2][3] = {{-0.556f, 0.580375f, -0.654514f}, {0.556f, 0.580375f, -0.654514f}};
    const float hips[2][3] = {{-0.269f, -0.570887f, 0.670607f}, {0.269f, -0.570887f, 0.670607f}};
    const float grips[2][3] = {{-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f}};
    const float pegs[2][3] = {{-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f}};
    // Side 0 holds the points with negative x and side 1 their mirror images.
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < 3; k++) {
            b.shoulders[side][k] = shoulders[side][k];
            b.hips[side][k] = hips[side][k];
            b.grips[side][k] = grips[side][k];
            b.pegs[side][k] = pegs[side][k];
        }
    b.upper_arm = 0.9f, b.forearm = 1.15f, b.thigh = 1.328f, b.shin = 1.701f;
    b.skin_points = bike_skin_points;
    return b;
}

// Comma lists to be set inside braces, each expanding to six ratios. The crf250 and yz250f rows
// share this one.
#define R250_09 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1
#define KX_09 2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1
#define RMZ_09 2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1

// A new model needs a recipe here, a make_row line in bike_rows, an entry in bike_table and a
// higher bike_model_count. The order matters too, because bike_info_lookup falls back to the first
// name that contains its pattern.
constexpr row_recipe row_recipes[bike_model_count] = {
    {"crf250(2009)", engine::f250, 3.166667f, 13, 51, {R250_09}, {8000, 12500, 13250}, crf250_points, 5, 27, true, 1.0f, KV_PARTS("crf250", "@crf250.png")},
    {"kx250f(2009)", engine::f250, 3.35f, 13, 48, {KX_09}, {8000, 12500, 13250}, crf250_points, 5, 27, true, 1.02f, KV_PARTS("kx250f", "@kx250f.png")},
    {"rmz250(2009)", engine::f250, 3.210526f, 13, 48, {RMZ_09}, {8000, 12500, 13250}, crf250_points, 5, 27, true, 0.99f, KV_PARTS("rmz250", "@rmz250.png")},
    {"yz250f(2009)", engine::f250, 3.352941f, 13, 48, {R250_09}, {8000, 12500, 13250}, crf250_points, 5, 27, true, 1.01f, KV_PARTS("yz250f", "@yz250f.png")},
    {"crf250(2008)", engine::f250, 3.166667f, 13, 51, {R250_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 1.0f, KV_PARTS("crf250", "@crf250.png")},
    {"kx250f(2008)", engine::f250, 3.35f, 13, 48, {KX_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 1.02f, KV_PARTS("kx250f", "@kx250f.png")},
    {"rmz250(2008)", engine::f250, 3.210526f, 13, 48, {RMZ_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 0.99f, KV_PARTS("rmz250", "@rmz250.png")},
    {"yz250f(2008)", engine::f250, 3.352941f, 13, 48, {R250_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 1.01f, KV_PARTS("yz250f", "@yz250f.png")},
    {"cr125", engine::c125, 3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}, {9400, 12000, 12750}, cr125_points, 5, 25, false, 1.0f, KV_PARTS("cr125", "@cr125.png")},
    {"kx125", engine::c125, 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1}, {9400, 12000, 12750}, cr125_points, 5, 25, false, 1.02f, KV_PARTS("kx125", "@kx125.png")},
    {"rm125", engine::c125, 3.368421f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}, {9400, 12000, 13750}, rm125_points, 5, 27, false, 1.0f, KV_PARTS("rm125", "@rm125.png")},
    {"yz125", engine::c125, 3.368421f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}, {9400, 12000, 12750}, cr125_points, 5, 25, false, 1.01f, KV_PARTS("yz125", "@yz125.png")},
    {"125sx", engine::c125, 3.043478f, 13, 50, {2.461538f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f}, {9400, 12000, 12750}, cr125_points, 5, 25, false, 1.03f, KV_PARTS("125sx", "@125sx.png")},
    {"crf250(2007)", engine::f250, 3.166667f, 13, 51, {R250_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 0.97f, KV_PARTS("crf250", "@crf250.png")},
    {"kx250f(2007)", engine::f250, 3.35f, 13, 48, {KX_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 0.99f, KV_PARTS("kx250f", "@kx250f.png")},
    {"rmz250(2007)", engine::f250, 3.210526f, 13, 48, {RMZ_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 0.96f, KV_PARTS("rmz250", "@rmz250.png")},
    {"yz250f(2007)", engine::f250, 3.352941f, 13, 48, {R250_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 0.98f, KV_PARTS("yz250f", "@yz250f.png")},
    {"yz250f_se(2006)", engine::f250, 3.352941f, 13, 48, {R250_09}, {8000, 12500, 13250}, older250_points, 5, 26, false, 0.98f, KV_PARTS("yz250f", "@yz250f_se.png")},
    {"rs50cr", engine::c50, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, {9400, 12000, 12750}, c50_points, 10, 26, false, 1.0f, KV_PARTS("cr125", "@cr125.png")},
    {"rs50kx", engine::c50, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, {9400, 12000, 12750}, c50_points, 10, 26, false, 1.0f, KV_PARTS("kx125", "@kx125.png")},
    {"rs50rm", engine::c50, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, {9400, 12000, 13750}, c50_points, 10, 26, false, 1.0f, KV_PARTS("rm125", "@rm125.png")},
    {"rs50yz", engine::c50, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, {9400, 12000, 12750}, c50_points, 10, 26, false, 1.0f, KV_PARTS("yz125", "@yz125.png")},
};

// Entry i is made from recipe i, so an index means the same model in all three tables.
const bike_info bike_rows[bike_model_count] = {
    make_row(row_recipes[0]),  make_row(row_recipes[1]),  make_row(row_recipes[2]),  make_row(row_recipes[3]),
    make_row(row_recipes[4]),  make_row(row_recipes[5]),  make_row(row_recipes[6]),  make_row(row_recipes[7]),
    make_row(row_recipes[8]),  make_row(row_recipes[9]),  make_row(row_recipes[10]), make_row(row_recipes[11]),
    make_row(row_recipes[12]), make_row(row_recipes[13]), make_row(row_recipes[14]), make_row(row_recipes[15]),
    make_row(row_recipes[16]), make_row(row_recipes[17]), make_row(row_recipes[18]), make_row(row_recipes[19]),
    make_row(row_recipes[20]), make_row(row_recipes[21]),
};

// A mass built off the body origin is moved to its centre, as dBodySetMass requires.
void set_centred_mass(dBodyID body, dMass *m) {
    // The shift also carries the inertia over to the new origin. The body's position is not
    // changed, so its origin becomes its centre of mass.
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(body, m);
}

// Two cylinders along y at x = +-width/2, the pair tilted about x by the fork's rake.
void set_fork_mass(dBodyID body, const bike_info &b) {
    dMass total, tube;
    dMassSetZero(&total);
    // Only two thirds of the fork's length count as tube: 3.0 gives 2.0.
    float length = 2.0f / 3.0f * b.fork_length;
    // Each tube takes half of fork_mass and is moved 0.417 to its side, so the pair weighs
    // fork_mass and balances on the centre line.
    for (int side = -1; side <= 1; side += 2) {
        // ODE cylinders lie along z: direction 3 = z; turn it to y first.
        dMassSetCylinderTotal(&tube, b.fork_mass / 2, 3, b.fork_width / 8, length);
        dMatrix3 to_y;
        dRFromAxisAndAngle(to_y, 1, 0, 0, M_PI / 2);
        dMassRotate(&tube, to_y);
        dMassTranslate(&tube, side * b.fork_width / 2, 0, 0);
        dMassAdd(&total, &tube);
    }
    // Both differences are negative, -1.13 and -0.57, so their ratio is positive and the tilt
    // comes to about 0.467 radians, or 27 degrees. Turning the upright tubes by this angle about x
    // lays them along the line between the two points. dy must not be 0.
    float dy = b.fork_lower_pos[1] - b.steering_pos[1];
    float dz = b.fork_lower_pos[2] - b.steering_pos[2];
    dMatrix3 rake;
    dRFromAxisAndAngle(rake, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(&total, rake);
    set_centred_mass(body, &total);
}

// Builds two boxes along z, one on each side, as long as the distance from pivot to rear axle, and
// then tips them onto that line.
void set_swingarm_mass(dBodyID body, const bike_info &b) {
    dMass total, arm;
    dMassSetZero(&total);
    float dx = b.rear_wheel.pos[0] - b.swingarm_pivot[0];
    float dy = b.rear_wheel.pos[1] - b.swingarm_pivot[1];
    float dz = b.rear_wheel.pos[2] - b.swingarm_pivot[2];
    // With the common layout dy is -0.54 and dz 1.83, so each arm is about 1.91 long.
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetBoxTotal(&arm, b.swingarm_mass, b.frame_box[0] / 4, b.frame_box[0] / 4, length);
        dMassTranslate(&arm, side * b.frame_box[0] / 2, 0, 0);
        dMassAdd(&total, &arm);
    }
    dMatrix3 tilt;
    // The axle lies below the pivot, so dy / dz is negative and the minus sign makes the turn
    // positive, about 0.287 radians. That lowers the rear end of the arms towards the axle.
    dRFromAxisAndAngle(tilt, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(&total, tilt);
    set_centred_mass(body, &total);
}

// The row's model prefix and default names come from its part files.
void *load_shape(const char *name) { return name ? shape_load(name) : nullptr; }

// The graphics: the four textures by name, the models as variants named after them, the
// row's defaults where a texture or its main model is missing, then the normal and
// specular maps of the textures in use. Without a GL context every handle stays empty.
void load_textures(rider *r, const char *gear, const char *helmet, const char *bike, const char *wheel) {
    // The file names come from the rider's own copy of the row, so r->info has to be filled before
    // this is called.
    const char **files = r->info.part_files;
    for (int slot : {asset_bike_texture, asset_bike_normal_map, asset_bike_specular_map, asset_wheel_texture,
                     asset_wheel_normal_map, asset_wheel_specular_map, asset_helmet_texture, asset_helmet_normal_map,
                     asset_helmet_specular_map, asset_gear_texture, asset_gear_normal_map, asset_gear_specular_map})
        r->assets[slot].texture = 0;
    // Each mesh is looked up as the variant of the row's model that belongs to the given texture.
    auto model = [&](int asset, int part, const char *tex, int warn = 1) {
        r->assets[asset].mesh = model_load_variant(files[part], tex, warn);
    };
    auto bike_parts = [&](const char *tex) {
        r->assets[asset_bike_texture].texture = tex ? texture_load(tex) : 0;
        model(asset_frame_model, part_frame_model, tex);
        model(asset_side_plates_model, part_side_plates_model, tex);
        model(asset_fork_upper_model, part_fork_upper_model, tex);
        model(asset_front_plate_model, part_front_plate_model, tex);
        model(asset_fork_lower_model, part_fork_lower_model, tex);
        model(asset_swingarm_model, part_swingarm_model, tex);
    };
    auto wheel_parts = [&](const char *tex) {
        r->assets[asset_wheel_texture].texture = tex ? texture_load(tex) : 0;
        model(asset_front_wheel_model, part_front_wheel_model, tex);
        model(asset_rear_wheel_model, part_rear_wheel_model, tex);
    };
    auto gear_parts = [&](const char *tex) {
        r->assets[asset_gear_texture].texture = tex ? texture_load(tex) : 0;
        model(asset_rider_plate_model, part_rider_plate_model, tex, 0);
        model(asset_rider_body_model, part_rider_body_model, tex);
        model(asset_rider_body_fp_model, part_rider_body_fp_model, tex, 0);
    };
    auto helmet_parts = [&](const char *tex) {
        r->assets[asset_helmet_texture].texture = tex ? texture_load(tex) : 0;
        model(asset_helmet_model, part_helmet_model, tex);
    };
    // The first pass uses the caller's names. A null name leaves its texture at 0, which sends
    // that group to the row's default below.
    bike_parts(bike);
    wheel_parts(wheel);
    gear_parts(gear);
    helmet_parts(helmet);
    // The group is loaded again as a whole, so a default texture does not end up on models picked
    // for another name. The assignment inside the call also makes maps() below look for companions
    // of the texture really in use.
    if (!r->assets[asset_bike_texture].texture || !r->assets[asset_frame_model].mesh)
        bike_parts(bike = files[part_bike_texture]);
    // Both wheels have to be found; one missing model sends the pair and its texture back to the
    // default.
    if (!r->assets[asset_wheel_texture].texture || !r->assets[asset_front_wheel_model].mesh ||
        !r->assets[asset_rear_wheel_model].mesh)
        wheel_parts(wheel = files[part_wheel_texture]);
    if (!r->assets[asset_gear_texture].texture || !r->assets[asset_rider_body_model].mesh)
        gear_parts(gear = files[part_gear_texture]);
    if (!r->assets[asset_helmet_texture].texture || !r->assets[asset_helmet_model].mesh)
        helmet_parts(helmet = files[part_helmet_texture]);

    // Companion maps: the chosen texture's own, else the row default's variant, else the default's.
    auto maps = [&](const char *chosen, int part, int normal_slot, int specular_slot) {
        const char *fallback = files[part];
        char *variant = chosen ? variant_path(fallback, chosen, ".foo") : nullptr;
        const char *second = variant ? variant : fallback;
        // Normal and specular maps are looked up separately, so a texture may have one of its own
        // and take the other from the second choice.
        r->assets[normal_slot].texture = load_normal_map(chosen, second);
        r->assets[specular_slot].texture = load_specular_map(chosen, second);
        // The variant name is owned here and is released only after both lookups have used it.
        // Freeing null does nothing.
        free(variant);
    };
    maps(bike, part_bike_texture, asset_bike_normal_map, asset_bike_specular_map);
    maps(wheel, part_wheel_texture, asset_wheel_normal_map, asset_wheel_specular_map);
    maps(gear, part_gear_texture, asset_gear_normal_map, asset_gear_specular_map);
    maps(helmet, part_helmet_texture, asset_helmet_normal_map, asset_helmet_specular_map);
}

// The bodies must already stand in their layout positions and be attached before anchor and axis
// are set, because ODE stores both relative to the attached bodies. The feedback pointer leads
// into the rider record, so the record must stay put and outlive the joint.
dJointID make_hinge(rider *r, int joint, int a, int b, const float anchor[3], float ax, float ay, float az) {
    dJointID j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, r->bodies[a], r->bodies[b]);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, ax, ay, az);
    dJointSetFeedback(j, &r->joint_feedback[joint]);
    r->joints[joint] = j;
    return j;
}

} // namespace

// Ends with a null, at which the name searches stop.
const bike_info *const bike_table[bike_model_count + 1] = {
    &bike_rows[0],  &bike_rows[1],  &bike_rows[2],  &bike_rows[3],  &bike_rows[4],  &bike_rows[5],
    &bike_rows[6],  &bike_rows[7],  &bike_rows[8],  &bike_rows[9],  &bike_rows[10], &bike_rows[11],
    &bike_rows[12], &bike_rows[13], &bike_rows[14], &bike_rows[15], &bike_rows[16], &bike_rows[17],
    &bike_rows[18], &bike_rows[19], &bike_rows[20], &bike_rows[21], nullptr,
};

// Exact match only; null for an unknown name and for a null one.
const bike_info *bike_info_find(const char *name) {
    if (!name)
        return nullptr;
    for (int i = 0; bike_table[i]; i++)
        if (std::strcmp(bike_table[i]->name, name) == 0)
            return bike_table[i];
    return nullptr;
}

// Always returns a row. An unknown name containing "125" gets the first row that contains it,
// cr125. Any other, null included, gets the first row containing "250f", which is kx250f(2009) and
// not the head of the table, since "crf250(2009)" lacks the f after the number.
const bike_info *bike_info_lookup(const char *name) {
    const bike_info *row = bike_info_find(name);
    if (row)
        return row;
    const char *pattern = name && std::strstr(name, "125") ? "125" : "250f";
    row = bike_table[0];
    for (int i = 0; bike_table[i]; i++) {
        if (std::strstr(bike_table[i]->name, pattern)) {
            row = bike_table[i];
            break;
        }
    }
    char text[96];
    // Both names are cut to 20 characters, which keeps the longest message at 83 characters and
    // inside the buffer.
    std::snprintf(text, sizeof text, "bike info for '%.20s' not found using '%.20s' instead", name ? name : "",
                  row->name);
    console_print(text);
    return row;
}

// The rim is modelled as 16 small spheres around a hub sphere, which gives the wheel the inertia
// of a ring with most of its weight outside.
void wheel_set_mass(dBodyID wheel, const wheel_block &w) {
    dMass total, part;
    dMassSetSphereTotal(&total, w.hub_mass, w.hub_radius);
    for (int i = 0; i < 16; i++) {
        dMassSetSphereTotal(&part, w.rim_mass / 16, w.tube_radius);
        // Each sphere is first moved out to the ring and then turned about the axle, the x axis,
        // in steps of 22.5 degrees. Turning it before the move would leave all of them in one
        // place.
        dMassTranslate(&part, 0, w.ring_radius, 0);
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, 1, 0, 0, i * M_PI / 8);
        dMassRotate(&part, turn);
        dMassAdd(&total, &part);
    }
    set_centred_mass(wheel, &total);
}

// Sets the whole mass of the frame body and adds nothing to what was there, so the caller must
// include the rider's share. The box is built around the origin and needs no centring.
void bike_set_frame_mass(rider *r, float mass) {
    dMass m;
    dMassSetBoxTotal(&m, mass, r->info.frame_box[0], r->info.frame_box[1], r->info.frame_box[2]);
    dBodySetMass(r->bodies[body_frame], &m);
}

// Uses a sphere of radius 1 whatever the mass, so the inertia grows in step with the mass.
void bike_set_rider_mass(rider *r, float mass) {
    dMass m;
    dMassSetSphereTotal(&m, mass, 1);
    dBodySetMass(r->bodies[body_rider], &m);
}

// Puts the rider back on the seat after he has come off. The joint keeps the anchors it was given
// in rider_create, so the body must be at its place and turned with the frame before it is
// attached; attached elsewhere, it would be pulled back by the joint's error. Speeds are not
// touched here.
void bike_rider_reattach(rider *r) {
    dBodyID frame = r->bodies[body_frame], body = r->bodies[body_rider];
    if (!frame || !body)
        return;
    const bike_info &b = r->info;
    dVector3 seat;
    // The seat is the layout offset between rider and frame, (0, 2.52, 0.52), carried through the
    // frame's present position and rotation.
    dBodyGetRelPointPos(frame, b.rider_pos[0] - b.frame_pos[0], b.rider_pos[1] - b.frame_pos[1],
                        b.rider_pos[2] - b.frame_pos[2], seat);
    dBodySetPosition(body, seat[0], seat[1], seat[2]);
    dBodySetRotation(body, ode_rotation(frame));
    dJointAttach(r->joints[joint_rider], body, frame);
}

// Starts from the reset pose, turns the whole bike about the vertical axis through the world's
// origin and moves it last. Moved first, it would swing round the origin and land somewhere else.
void bike_place(rider *r, float x, float y, float z, float yaw) {
    bike_reset(r);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, yaw);
    for (dBodyID body : r->bodies) {
        if (!body)
            continue;
        const dReal *p = ode_position(body);
        dVector3 q;
        // Positions are turned as well as rotations, so the parts keep their places relative to
        // each other and the joints stay closed.
        dMultiply0_331(q, turn, p);
        dBodySetPosition(body, q[0], q[1], q[2]);
        dMatrix3 rot;
        dMultiply0_333(rot, turn, ode_rotation(body));
        dBodySetRotation(body, rot);
    }
    bike_move(r, x, y, z);
    // Refreshes the saved positions after the move, so that they do not still describe the place
    // the bike came from.
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *p = ode_position(r->bodies[i]);
        for (int k = 0; k < 3; k++)
            r->saved_positions[i][k] = static_cast<float>(p[k]);
    }
}

// Returns null when the dynamics world cannot be made; running out of memory ends the program. An
// unknown model name is not an error, because the lookup supplies a substitute row. The caller
// releases the result with rider_free.
rider *rider_create(const char *model_name, int slot, const char *number, const char *gear_texture,
                    const char *helmet_texture, const char *bike_texture, const char *wheel_texture) {
    if (!world_create())
        return nullptr;
    const bike_info *row = bike_info_lookup(model_name);
    rider *r = new (std::nothrow) rider;
    if (!r)
        out_of_memory_exit();

    // The record's copy of the row comes first: everything below reads it.
    r->info = *row;
    r->engine_inertia = row->engine_inertia;
    // b refers to the rider's copy and not to the shared table, so changing one rider's setup
    // leaves other riders of the same model alone.
    const bike_info &b = r->info;
    const char **files = r->info.part_files;

    r->assets[asset_frame_shape].solid = static_cast<shape *>(load_shape(files[part_frame_shape]));
    r->assets[asset_fork_upper_shape].solid = static_cast<shape *>(load_shape(files[part_fork_upper_shape]));
    r->assets[asset_fork_lower_shape].solid = static_cast<shape *>(load_shape(files[part_fork_lower_shape]));
    r->assets[asset_swingarm_shape].solid = static_cast<shape *>(load_shape(files[part_swingarm_shape]));
    r->assets[asset_rider_shape].solid = static_cast<shape *>(load_shape(files[part_rider_shape]));
    r->assets[asset_front_wheel_shape].solid = static_cast<shape *>(load_shape(files[part_front_wheel_shape]));
    r->assets[asset_rear_wheel_shape].solid = static_cast<shape *>(load_shape(files[part_rear_wheel_shape]));

    load_textures(r, gear_texture, helmet_texture, bike_texture, wheel_texture);

    // Keeps at most seven characters. strncpy writes no terminator when the text fills the space,
    // hence the zero set after it. The plate's texture is drawn from this shortened text.
    std::strncpy(r->number, number ? number : "", 7);
    r->number[7] = 0;
    r->number_plate = texture_from_text(r->number, number_plate_side, number_plate_side);

    // Pairs each body with the byte offset of its position in the row. For the wheels this is the
    // offset of the whole wheel_block, which works only while pos is its first member.
    static const struct {
        int body;
        size_t offset;
    } placement[] = {
        {body_steering, offsetof(bike_info, steering_pos)}, {body_fork_lower, offsetof(bike_info, fork_lower_pos)},
        {body_swingarm, offsetof(bike_info, swingarm_pos)}, {body_frame, offsetof(bike_info, frame_pos)},
        {body_front_wheel, offsetof(bike_info, front_wheel)}, {body_rear_wheel, offsetof(bike_info, rear_wheel)},
        {body_rider, offsetof(bike_info, rider_pos)},
    };
    for (const auto &p : placement) {
        const float *pos = reinterpret_cast<const float *>(reinterpret_cast<const char *>(&b) + p.offset);
        dBodyID body = dBodyCreate(ode_world);
        ode_body_fields_learn(body);
        dBodySetPosition(body, pos[0], pos[1], pos[2]);
        r->bodies[p.body] = body;
    }
    // Finite rotation keeps ODE's integration accurate for bodies that spin fast, as the wheels
    // do.
    dBodySetFiniteRotationMode(r->bodies[body_front_wheel], 1);
    dBodySetFiniteRotationMode(r->bodies[body_rear_wheel], 1);

    // Two thirds of the rider's weight ride with the frame and one third with the rider's own
    // body. With 4.6875 that is 3.125 and 1.5625, so a 250f frame body weighs 4.24 + 3.125 = 7.365
    // and the sum is unchanged.
    bike_set_frame_mass(r, b.frame_mass + 2.0f / 3.0f * b.rider_mass);
    bike_set_rider_mass(r, b.rider_mass / 3);
    wheel_set_mass(r->bodies[body_front_wheel], b.front_wheel);
    wheel_set_mass(r->bodies[body_rear_wheel], b.rear_wheel);
    set_fork_mass(r->bodies[body_steering], b);
    set_fork_mass(r->bodies[body_fork_lower], b);
    set_swingarm_mass(r->bodies[body_swingarm], b);

    // Points up the fork from the lower part to the steering head. Steering hinge and fork slider
    // share it, so the bars turn about the line along which the fork moves. ODE normalises axes,
    // so its length does not matter.
    float axis[3] = {b.steering_pos[0] - b.fork_lower_pos[0], b.steering_pos[1] - b.fork_lower_pos[1],
                     b.steering_pos[2] - b.fork_lower_pos[2]};
    make_hinge(r, joint_front_axle, body_fork_lower, body_front_wheel, b.front_wheel.pos, 1, 0, 0);
    make_hinge(r, joint_rear_axle, body_swingarm, body_rear_wheel, b.rear_wheel.pos, 1, 0, 0);
    dJointID steering = make_hinge(r, joint_steering, body_steering, body_frame, b.steering_pos, axis[0], axis[1], axis[2]);
    // The bars turn at most 45 degrees to either side.
    dJointSetHingeParam(steering, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(steering, dParamHiStop, M_PI / 4);

    dJointID fork = dJointCreateSlider(ode_world, nullptr);
    dJointAttach(fork, r->bodies[body_steering], r->bodies[body_fork_lower]);
    dJointSetSliderAxis(fork, axis[0], axis[1], axis[2]);
    dJointSetSliderParam(fork, dParamBounce, 0);
    // Zero is the layout pose, with the fork fully extended. The steering body sinking towards the
    // lower part counts as negative, so the fork can shorten by fork_travel but not stretch. A
    // bounce of 0 keeps it from springing back off its stops.
    dJointSetSliderParam(fork, dParamLoStop, -b.fork_travel);
    dJointSetSliderParam(fork, dParamHiStop, 0);
    dJointSetFeedback(fork, &r->joint_feedback[joint_fork]);
    r->joints[joint_fork] = fork;

    dJointID pivot = make_hinge(r, joint_swingarm, body_swingarm, body_frame, b.swingarm_pivot, 1, 0, 0);
    dJointSetHingeParam(pivot, dParamBounce, 0);
    // The layout pose is one end of the swingarm's range, and the other lies 0.55 radians, about
    // 31.5 degrees, away.
    dJointSetHingeParam(pivot, dParamLoStop, -b.swingarm_range);
    dJointSetHingeParam(pivot, dParamHiStop, 0);

    dJointID seat = dJointCreateHinge2(ode_world, nullptr);
    dJointAttach(seat, r->bodies[body_rider], r->bodies[body_frame]);
    // The anchor lies far ahead of the bike at the rider's own height, 54.12 from him along z.
    // Turning about x around so distant a point moves him almost straight up and down with hardly
    // any tilt: half a foot of lift is less than 0.01 radians.
    dJointSetHinge2Anchor(seat, 0, b.rider_pos[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(seat, axis1, axis2);
    // Equal stops lock the first axis, which leaves the turn about the second one, x, as the
    // joint's only free movement.
    dJointSetHinge2Param(seat, dParamLoStop, 0);
    dJointSetHinge2Param(seat, dParamHiStop, 0);
    dJointSetFeedback(seat, &r->joint_feedback[joint_rider]);
    r->joints[joint_rider] = seat;

    // The contact records hold the wheels' body handles and copies of the two radii, so they must
    // be filled after the bodies exist and stop being valid once rider_free destroys them.
    wheel_contact *wheels[2] = {&r->front_contact, &r->rear_contact};
    const wheel_block *blocks[2] = {&b.front_wheel, &b.rear_wheel};
    for (int i = 0; i < 2; i++) {
        wheels[i]->body = r->bodies[i == 0 ? body_front_wheel : body_rear_wheel];
        wheels[i]->axle[0] = 1, wheels[i]->axle[1] = 0, wheels[i]->axle[2] = 0;
        wheels[i]->ring_radius = blocks[i]->ring_radius;
        wheels[i]->tube_radius = blocks[i]->tube_radius;
    }
    // These four arrays are the ones rider_free releases; a new one has to be added in both
    // places.
    tavl_array_init(&r->checkpoint_times, sizeof(int));
    tavl_array_init(&r->path[0], sizeof(line_point));
    tavl_array_init(&r->path[1], sizeof(line_point));
    tavl_array_init(&r->robot_path, sizeof(line_point));

    rider_controls_init(r);
    dMass m;
    // Summed from the bodies themselves, so it has to come after every mass has been set.
    r->total_mass = 0;
    for (dBodyID body : r->bodies) {
        dBodyGetMass(body, &m);
        r->total_mass += static_cast<float>(m.mass);
    }
    // Runs once bodies, joints, arrays and controls are ready. The slot is stored only afterwards.
    bike_reset(r);
    r->slot = slot;
    return r;
}

// Accepts null. It has to run while the dynamics world still exists, and for that reason
// startup_shutdown frees the riders before world_destroy.
void rider_free(rider *r) {
    if (!r)
        return;
    // Joints go before bodies and before the record, since their feedback pointers lead into the
    // record.
    for (dJointID &j : r->joints) {
        if (j)
            dJointDestroy(j);
        j = nullptr;
    }
    for (dBodyID &b : r->bodies) {
        if (b)
            dBodyDestroy(b);
        b = nullptr;
    }
    tavl_array_free(&r->checkpoint_times);
    tavl_array_free(&r->path[0]);
    tavl_array_free(&r->path[1]);
    tavl_array_free(&r->robot_path);
    texture_delete(r->number_plate);
    r->number_plate = 0;
    // Only the collision shapes belong to the rider and are released with free. Texture and mesh
    // handles other than the number plate are left alone.
    for (rider_asset &a : r->assets) {
        std::free(a.solid);
        a.solid = nullptr;
    }
    delete r;
}

// Runs in a straight line from min to max, with x held between 0 and 1: about 0.38 kg/mm at 0,
// 0.45 at 0.5 and 0.52 at 1. The factor is half of the one used for the shock.
float bike_info_fork_spring_kgmm(const bike_info *row, float x) {
    return (row->fork_spring_min + clampf(x, 0, 1) * (row->fork_spring_max - row->fork_spring_min)) * 0.0007440819724f;
}
// About 3.3 kg/mm at 0 and 6.0 at 1.
float bike_info_shock_spring_kgmm(const bike_info *row, float x) {
    return (row->shock_spring_min + clampf(x, 0, 1) * (row->shock_spring_max - row->shock_spring_min)) * 0.0014881639448f;
}
// 304.8 is the number of millimetres in a foot, so the slider covers 0 to 25.4 mm.
float bike_info_fork_preload_mm(const bike_info *row, float x) {
    return (row->fork_preload_min + clampf(x, 0, 1) * (row->fork_preload_max - row->fork_preload_min)) * 304.8f;
}
// Falls as x rises, because the row's minimum is the larger value: 127 mm at 0, 101.6 at 0.5 and
// 76.2 at 1.
float bike_info_fork_oil_mm(const bike_info *row, float x) {
    return (row->fork_oil_min + clampf(x, 0, 1) * (row->fork_oil_max - row->fork_oil_min)) * 304.8f;
}
// Covers 0 to about 8.4 mm.
float bike_info_shock_preload_mm(const bike_info *row, float x) {
    return (row->shock_preload_min + clampf(x, 0, 1) * (row->shock_preload_max - row->shock_preload_min)) * 304.8f;
}
float bike_info_countershaft_teeth(const bike_info *row) { return row->countershaft_teeth; }
float bike_info_rear_sprocket_teeth(const bike_info *row) { return row->rear_teeth; }
