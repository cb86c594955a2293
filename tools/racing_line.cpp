// The sample tracks' racing lines.
#include "tools/racing_line.h"

#include <cmath>

// Two closed loops of x/z control points, and the function that turns such a loop into evenly
// spaced samples. racing_line evaluates the curve densely, walks the resulting polyline by arc
// length to place the samples, and can then average their directions.
const line_points copperhollow_line = {
    {449, 235}, {512, 208}, {580, 215}, {636, 255}, {677, 305}, {719, 347}, {778, 384},
    {850, 435}, {905, 512}, {913, 603}, {863, 681}, {778, 724}, {690, 736}, {620, 737},
    {565, 743}, {512, 756}, {455, 763}, {394, 757}, {331, 739}, {263, 711}, {194, 665},
    {138, 597}, {119, 512}, {148, 429}, {214, 368}, {289, 334}, {350, 309}, {398, 275}};

// On straight stretches of the loop.
// Take-offs long enough that the curve up the face loads the suspension about one g more and
// the straight to the lip is longer than a bike: a steeper, shorter face (11 ft up 3 ft)
// compressed the shock so hard that its rebound kicked the rear up as the front left the lip.
const std::vector<line_jump> copperhollow_jumps = {{1300, 3.0, 20, 12, 14}, {1900, 2.5, 17, 10, 12}, {380, 3.0, 20, 14, 14}};

const line_points pebblepit_line = {{150, 110}, {300, 110}, {390, 150}, {420, 250}, {400, 350},
                                    {300, 400}, {150, 400}, {100, 340}, {90, 250},  {100, 160}};

std::vector<line_sample> racing_line(const line_points &points, double spacing, bool smooth)
{
    std::vector<std::array<double, 2>> dense;
    int n = (int)points.size();
    const int steps = 400;
    for (int i = 0; i < n; i++) {
        // Indices wrap so the last point joins the first; adding n keeps the index from going
        // negative at i = 0.
        const auto &p0 = points[(i + n - 1) % n], &p1 = points[i], &p2 = points[(i + 1) % n], &p3 = points[(i + 2) % n];
        for (int k = 0; k < steps; k++) {
            double t = (double)k / steps, t2 = t * t, t3 = t2 * t;
            std::array<double, 2> p;
            for (int a = 0; a < 2; a++)
                p[a] = 0.5 * (2 * p1[a] + (-p0[a] + p2[a]) * t + (2 * p0[a] - 5 * p1[a] + 4 * p2[a] - p3[a]) * t2 +
                              (-p0[a] + 3 * p1[a] - 3 * p2[a] + p3[a]) * t3);
            dense.push_back(p);
        }
    }
    std::vector<line_sample> out;
    double s = 0, next = 0;
    for (size_t i = 0; i < dense.size(); i++) {
        const auto &a = dense[i], &c = dense[(i + 1) % dense.size()];
        double seg = std::hypot(c[0] - a[0], c[1] - a[1]);
        // next carries over from segment to segment, so the spacing does not restart at a joint.
        // With s = 0.9, seg = 0.4 and next = 1, t is 0.25. Coinciding points are skipped to avoid
        // dividing by zero, and spacing must be above zero or the loop never ends.
        while (seg > 0 && next <= s + seg) {
            double t = (next - s) / seg;
            out.push_back({a[0] + (c[0] - a[0]) * t, a[1] + (c[1] - a[1]) * t, (c[0] - a[0]) / seg, (c[1] - a[1]) / seg,
                           next});
            next += spacing;
        }
        s += seg;
    }
    if (!smooth)
        return out;
    std::vector<line_sample> smoothed = out;
    int m = (int)out.size();
    for (int i = 0; i < m; i++) {
        double tx = 0, tz = 0;
        for (int k = -3; k <= 3; k++) {
            // Sums read out, not smoothed, so averaged directions do not feed into their
            // neighbours. Adding m needs at least three samples to keep the index from going
            // negative.
            tx += out[(i + k + m) % m].tx;
            tz += out[(i + k + m) % m].tz;
        }
        double l = std::hypot(tx, tz);
        smoothed[i].tx = tx / l;
        smoothed[i].tz = tz / l;
    }
    return smoothed;
}
