// The fonts, the HUD pictures and the title picture, with their text drawn from Debian's
// DejaVu fonts through FreeType: the main font "font.png" (every character from '!' to '~'),
// the number-plate fonts "numbers.png" and "numbers-condensed.png" (the ten digits), all in
// the game's scanned layout: glyph cells separated by pixels of a delimiter colour (the
// top-left pixel) in column 0 where each cell row starts and in each cell row's top row where
// each cell starts; a cell's width over its row's height is the glyph's advance. Then the
// tachometer dial, the gear atlas, the pit board and "title.ppm".
#include "tools/builder.h"
#include "tools/paint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr const char *archive = "zzzz.saf";
constexpr double pi = 3.14159265358979323846;
const rgba delimiter = {1, 0, 1, 1};
const rgba clear_white = {1, 1, 1, 0};

struct font_layout {
    double em;        // glyph size in pixels
    int line;         // cell row height in pixels
    double scale_x;   // horizontal squeeze
    int width;        // picture width; 0 = exactly the glyphs of one row
    int side_margin;  // pixels added to each cell beyond the glyph's advance
};

// Lays the characters out in rows that each fill the picture's width exactly: a row is
// drawn at its own scale (its height and its glyphs alike), which keeps every advance (cell
// width over row height) true; rounding leftovers go to the row's cells one pixel each.
// Glyphs are white with their coverage as alpha.
canvas font_picture(builder &b, typeface *face, const std::string &chars, const font_layout &l)
{
    if (chars.empty()) {
        builder_fail(b, "a font without glyphs");
        return {};
    }
    std::vector<double> base; // cell widths at the layout's own size
    double total = 0;
    for (unsigned char ch : chars) {
        glyph_image g = typeface_glyph(face, ch, l.em, l.scale_x);
        base.push_back(std::max(g.advance + l.side_margin, double(g.w + std::max(0, g.left) + 1)));
        total += base.back();
    }
    int width = l.width ? l.width : (int)std::ceil(total);
    int row_count = (int)std::ceil(total / width);
    // Balanced rows: each near the total over the row count.
    std::vector<std::vector<int>> rows(1);
    double used = 0, target = total / row_count;
    for (size_t i = 0; i < base.size(); i++) {
        if ((int)rows.size() < row_count && !rows.back().empty() && used + base[i] / 2 > target) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back((int)i);
        used += base[i];
    }
    struct row_plan {
        double scale;
        int line;
        std::vector<int> widths;
    };
    std::vector<row_plan> plans;
    int height = 0;
    for (const auto &row : rows) {
        double sum = 0;
        for (int i : row)
            sum += base[i];
        row_plan p;
        p.scale = width / sum;
        p.line = (int)std::lround(l.line * p.scale);
        int filled = 0;
        for (int i : row) {
            p.widths.push_back((int)std::floor(base[i] * p.scale));
            filled += p.widths.back();
        }
        for (size_t k = 0; filled < width; k++, filled++)
            p.widths[k % p.widths.size()]++;
        height += p.line;
        plans.push_back(p);
    }
    int picture_height = 1;
    while (picture_height < height)
        picture_height *= 2;
    canvas c = canvas_new(width, picture_height, clear_white);
    int top = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        const row_plan &p = plans[r];
        double em = l.em * p.scale, ascender, descender;
        typeface_metrics(face, em, &ascender, &descender);
        double baseline = 2 + (p.line - 2 - ascender - descender) / 2 + ascender;
        canvas_at(c, 0, top) = delimiter;
        int x = 0;
        for (size_t k = 0; k < rows[r].size(); k++) {
            if (x > 0)
                canvas_at(c, x, top) = delimiter;
            int cell = p.widths[k];
            glyph_image g = typeface_glyph(face, (unsigned char)chars[rows[r][k]], em, l.scale_x);
            int pen = x + (int)std::lround((cell - g.advance) / 2);
            int ox = pen + g.left, oy = top + (int)std::lround(baseline) - g.top;
            for (int j = 0; j < g.h; j++)
                for (int i = 0; i < g.w; i++) {
                    int px = ox + i, py = oy + j;
                    // The cell's own pixels only, never its delimiter column or row.
                    if (px <= x || px >= x + cell || py <= top || py >= top + p.line)
                        continue;
                    double a = g.coverage[(size_t)j * g.w + i] / 255.0;
                    if (a > 0)
                        canvas_at(c, px, py) = {1, 1, 1, std::max(canvas_at(c, px, py).a, a)};
                }
            x += cell;
        }
        top += p.line;
    }
    if (height < picture_height)
        canvas_at(c, 0, height) = delimiter; // the end of the last cell row
    return c;
}

// ---- HUD ----

canvas tachometer(typeface *face)
{
    const int side = 256;
    const double cx = 128, cy = 128;
    canvas c = canvas_new(side, side, clear_white);
    canvas_disc(c, cx, cy, 124, rgb255(12, 12, 16, 0.85));
    canvas_disc(c, cx, cy, 124, rgb255(220, 220, 225), 4);
    // Needle angle of an engine speed: clockwise from straight up, 8000 rpm at the top.
    auto angle = [](double rpm) { return (rpm * 0.000046875 - 0.375) * 2 * pi; };
    for (double rpm = 13000; rpm < 16000; rpm += 50) {
        double a = angle(rpm), b = angle(rpm + 60);
        canvas_line(c, cx + 108 * std::sin(a), cy - 108 * std::cos(a), cx + 108 * std::sin(b), cy - 108 * std::cos(b),
                    14, rgb255(220, 30, 30));
    }
    for (int k = 0; k <= 32; k++) {
        double a = angle(k * 500.0);
        double inner = k % 2 ? 100 : 92;
        rgba colour = k >= 26 ? rgb255(255, 90, 80) : rgb255(240, 240, 240);
        canvas_line(c, cx + inner * std::sin(a), cy - inner * std::cos(a), cx + 116 * std::sin(a),
                    cy - 116 * std::cos(a), k % 2 ? 2.5 : 4.5, colour);
        if (k % 2 == 0)
            canvas_text_centred(c, face, std::to_string(k / 2), cx + 76 * std::sin(a), cy - 76 * std::cos(a) + 8, 22,
                                colour);
    }
    canvas_text_centred(c, face, "RPM x1000", cx, cy + 70, 13, rgb255(200, 200, 205));
    return c;
}

canvas gear_atlas(typeface *face)
{
    const int side = 256;
    canvas c = canvas_new(side, side, clear_white);
    // Gear 0 is first gear: the bikes have no neutral, so cell g shows g + 1.
    const char *gears[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int g = 0; g < 9; g++) {
        double x = (g % 3 + 0.5) * side / 3.0, y = (g / 3 + 0.5) * side / 3.0 + 22;
        rgba colour = rgb255(255, 210, 60);
        for (int dx = -2; dx <= 2; dx += 2)
            for (int dy = -2; dy <= 2; dy += 2)
                canvas_text_centred(c, face, gears[g], x + dx, y + dy, 64, rgb255(0, 0, 0, 0.8));
        canvas_text_centred(c, face, gears[g], x, y, 64, colour);
    }
    return c;
}

canvas pit_board(typeface *face)
{
    const int side = 256;
    canvas c = canvas_new(side, side, clear_white);
    // The shown band is rows 48 to 224 of the picture.
    canvas_rect(c, 2, 50, 254, 222, rgb255(30, 30, 32));
    canvas_rect(c, 6, 54, 250, 218, rgb255(236, 234, 226));
    canvas_rect(c, 6, 54, 50, 218, rgb255(200, 30, 30));
    canvas_each(c, [](double x, double y, rgba p) {
        if (x > 50 && x < 250 && y > 54 && y < 218)
            return shade(p, 0.97 + 0.03 * std::sin(y * 0.7)); // the board's grain
        return p;
    });
    for (int k = 0; k < 3; k++)
        canvas_text_centred(c, face, std::string(1, "KVA"[k]), 28, 100 + 42 * k, 30, rgb255(250, 250, 250));
    return c;
}

canvas title_picture(typeface *bold, typeface *book)
{
    const int side = 512;
    canvas c = canvas_new(side, side, {});
    canvas_each(c, [](double x, double y, rgba) {
        double t = y / 512;
        rgba sky = mix(rgb255(60, 110, 200), rgb255(240, 190, 140), std::pow(t / 0.62, 2.2));
        double hills = 300 + 28 * std::sin(x * 0.012 + 1) + 14 * std::sin(x * 0.037);
        double near = 360 + 20 * std::sin(x * 0.009 + 2.5) + 8 * std::sin(x * 0.05);
        if (y > near) {
            double track = std::fabs(x - 256 - (y - 512) * 0.9);
            rgba grass = mix(rgb255(70, 110, 45), rgb255(40, 70, 30), (y - near) / 160);
            return track < 30 + (y - near) * 0.6 ? mix(rgb255(150, 105, 65), rgb255(120, 85, 55), (y - near) / 160) : grass;
        }
        if (y > hills)
            return mix(rgb255(95, 115, 120), rgb255(70, 95, 80), (y - hills) / 80);
        return sky;
    });
    canvas_disc(c, 390, 250, 34, rgb255(255, 236, 190));
    for (int dx = -4; dx <= 4; dx += 2)
        for (int dy = -4; dy <= 4; dy += 2)
            canvas_text_centred(c, bold, "KALVORA", 256 + dx + 3, 170 + dy + 4, 92, rgb255(0, 0, 0, 0.35), 0.92);
    canvas_text_centred(c, bold, "KALVORA", 256, 170, 92, rgb255(250, 250, 245), 0.92);
    canvas_text_centred(c, book, "dirt-bike racing", 256, 215, 30, rgb255(255, 240, 220));
    return c;
}

} // namespace

BUILDER_GENERATOR(fonts)
{
    typeface_ptr bold = typeface_open(b, "DejaVuSans-Bold.ttf");
    typeface_ptr book = typeface_open(b, "DejaVuSans.ttf");
    if (!bold || !book)
        return;
    std::string printable;
    for (int ch = '!'; ch <= '~'; ch++)
        printable += (char)ch;
    builder_put_member(b, archive, "font.png",
                       canvas_png(font_picture(b, bold.get(), printable, {41, 52, 1.0, 1024, 2}), 4));
    builder_put_member(b, archive, "numbers.png",
                       canvas_png(font_picture(b, bold.get(), "0123456789", {118, 112, 0.72, 0, 0}), 4));
    builder_put_member(b, archive, "numbers-condensed.png",
                       canvas_png(font_picture(b, bold.get(), "0123456789", {118, 112, 0.46, 0, 0}), 4));

    builder_put_member(b, archive, "tach.png", canvas_png(tachometer(bold.get()), 4));
    builder_put_member(b, archive, "shifter.png", canvas_png(gear_atlas(bold.get()), 4));
    builder_put_member(b, archive, "pitboard.png", canvas_png(pit_board(bold.get()), 4));
    builder_put_member(b, archive, "title.ppm", canvas_ppm(title_picture(bold.get(), book.get())), true);
}
