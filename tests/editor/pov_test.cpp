// "track.pov": identifiers made from file names (with the suffix that keeps colliding ones
// apart), quoted names, and the scene parsed back token by token: balanced braces and angle
// brackets, every declaration and every billboard in it.
#include "editor_fixture.h"

#include "data/stream.h"
#include "editor/pov.h"
#include "media/model.h"
#include "track/objects.h"

#include <cctype>
#include <map>

namespace {

// Ignores its coordinates, so each terrain sample is 20 and the tests here differ only in the
// billboards and statues they put on the ground.
int flat(int, int)
{
    return 20;
}

TEST(pov_identifier, names_become_identifiers)
{
    // The rows pin the rules down together: one leading '@' is dropped, the text is taken from the
    // last slash on with that slash turned into an underscore, the last extension goes, and each
    // remaining byte outside letters, digits and '_' becomes '_'. So "@stuff/a.b.c.png" shrinks to
    // "/a.b.c" and ends as "_a_b_c". A leading digit gets an underscore in front, an empty result
    // becomes "_", and the two-byte UTF-8 letter gives two underscores.
    struct {
        const char *name, *id;
    } cases[] = {
        {"tree.qm", "tree"},
        {"objects/hay-bale.qm", "_hay_bale"},
        {"3d.qm", "_3d"},
        {"@stuff/a.b.c.png", "_a_b_c"},
        {"noext", "noext"},
        {"@@x.png", "_x"},
        {"a/b/.qm", "_"},
        {".png", "_"},
        {"", "_"},
        {"caf\xc3\xa9.qm", "caf__"},
    };
    for (auto &c : cases)
        EXPECT_EQ(pov_identifier_text(c.name), c.id) << c.name;
}

TEST(pov_identifier, colliding_names_and_scene_words_get_a_suffix)
{
    // One table serves all the calls, so their order matters: each expected suffix depends on the
    // identifiers handed out before it.
    pov_names names;
    pov_names_init(&names);
    EXPECT_EQ(pov_name_identifier(&names, "a/tree.qm"), "_tree");
    EXPECT_EQ(pov_name_identifier(&names, "b/tree.qm"), "_tree_2");
    EXPECT_EQ(pov_name_identifier(&names, "a/tree.qm"), "_tree") << "one name keeps its identifier";
    EXPECT_EQ(pov_name_identifier(&names, "c/tree.png"), "_tree_3");
    EXPECT_EQ(pov_name_identifier(&names, "ground.qm"), "ground_2") << "the scene's own declaration";
    EXPECT_EQ(pov_name_identifier(&names, "box.png"), "box_2") << "a word of the language";
    // The plain identifier "_tree_2" is already held by "b/tree.qm", so a name that merely looks
    // suffixed must get a suffix of its own.
    EXPECT_EQ(pov_name_identifier(&names, "_tree_2.png"), "_tree_2_2");
}

// One token of scene text: an identifier or keyword, a number, a string or a mark.
struct token {
    // A mark's kind is the character itself, which lets the parser compare kinds directly with
    // '{', '<' or '='.
    char kind; // 'i' identifier, 'n' number, 's' string, '#' directive, or the mark itself
    std::string text;
};

// Splits scene text into tokens; fails the test at anything the scene language would not read.
std::vector<token> tokens_of(const std::string &text)
{
    // The function returns a value, so fatal ASSERT macros cannot be used in it. Failures are
    // recorded instead, and where scanning cannot go on the tokens gathered so far are returned.
    std::vector<token> out;
    size_t k = 0;
    while (k < text.size()) {
        // The character functions need a value in unsigned char range; a plain char may be
        // negative for bytes above 127.
        unsigned char c = (unsigned char)text[k];
        if (isspace(c)) {
            k++;
        } else if (isalpha(c) || c == '_') {
            size_t start = k;
            while (k < text.size() && (isalnum((unsigned char)text[k]) || text[k] == '_'))
                k++;
            out.push_back({'i', text.substr(start, k - start)});
        } else if (c == '#') {
            // Steps over the '#' first, so the token's text is the bare word, such as "declare".
            size_t start = ++k;
            while (k < text.size() && isalpha((unsigned char)text[k]))
                k++;
            out.push_back({'#', text.substr(start, k - start)});
        } else if (isdigit(c) || c == '-' || c == '.') {
            size_t start = k;
            char *end = nullptr;
            strtod(text.c_str() + k, &end);
            k = (size_t)(end - text.c_str());
            // A lone '-' or '.' makes strtod consume nothing. Without this exit k would stay where
            // it is and the loop would never end.
            if (k == start) {
                ADD_FAILURE() << "not a number at " << start << ": " << text.substr(start, 20);
                return out;
            }
            std::string number = text.substr(start, k - start);
            // strtod also accepts "-inf" and "-nan", which start with a sign and so reach this
            // branch; the letter n gives both away.
            EXPECT_EQ(number.find_first_of("nN"), std::string::npos) << "not finite: " << number;
            out.push_back({'n', number});
        } else if (c == '"') {
            std::string value;
            for (k++; k < text.size() && text[k] != '"'; k++) {
                // Skips the backslash and keeps the next character as it is, so an escaped quote
                // does not end the string and the token holds the unescaped name.
                if (text[k] == '\\')
                    k++;
                EXPECT_GE((unsigned char)text[k], 32) << "a control character in a string";
                value += text[k];
            }
            EXPECT_LT(k, text.size()) << "an unclosed string";
            k++;
            out.push_back({'s', value});
        } else if (strchr("{}<>,=()", c)) {
            out.push_back({(char)c, std::string(1, (char)c)});
            k++;
        } else {
            ADD_FAILURE() << "unexpected character '" << (char)c << "' at " << k;
            return out;
        }
    }
    return out;
}

// The parsed scene: its declarations, each top-level "#declare NAME = ..." with its tokens.
struct scene {
    std::map<std::string, std::vector<token>> declarations;
    // The map sorts by name, so the order of the declarations in the text is kept separately for
    // the tests to compare.
    std::vector<std::string> order;
};

scene parse_scene(const std::string &text)
{
    scene s;
    std::vector<token> all = tokens_of(text);
    size_t k = 0;
    while (k < all.size()) {
        EXPECT_EQ(all[k].kind, '#') << "a declaration starts at token " << k << ": " << all[k].text;
        EXPECT_EQ(all[k].text, "declare");
        // Checks that '#declare', a name, '=' and the first word of the body are all present
        // before they are indexed.
        if (k + 3 >= all.size() || all[k + 1].kind != 'i' || all[k + 2].kind != '=' || all[k + 3].kind != 'i') {
            ADD_FAILURE() << "a broken declaration at token " << k;
            return s;
        }
        std::string name = all[k + 1].text;
        EXPECT_EQ(s.declarations.count(name), 0u) << name << " declared twice";
        // Moves to the first token after '=', so a body begins with its keyword, for example
        // "mesh2" or "height_field", at index 0.
        k += 3;
        size_t start = k;
        int braces = 0, angles = 0;
        // The body ends where its braces balance again. After the keyword alone the count is still
        // 0, so the test for start + 1 forces one more step to reach the '{'. For height_field {
        // png "terrain.png" } the count goes 0, 1, 1, 1, 0 and the loop stops after five tokens,
        // the closing brace included.
        do {
            char kind = all[k].kind;
            braces += kind == '{' ? 1 : kind == '}' ? -1 : 0;
            angles += kind == '<' ? 1 : kind == '>' ? -1 : 0;
            EXPECT_GE(braces, 0);
            EXPECT_TRUE(angles == 0 || angles == 1) << "angle brackets nest at token " << k;
            k++;
        } while (k < all.size() && (braces > 0 || k == start + 1));
        EXPECT_EQ(braces, 0) << name << " is not closed";
        EXPECT_EQ(angles, 0) << name;
        s.declarations[name] = std::vector<token>(all.begin() + start, all.begin() + k);
        s.order.push_back(name);
    }
    return s;
}

// The identifiers, in order, that follow "object {" in a declaration.
std::vector<std::string> objects_in(const std::vector<token> &body)
{
    std::vector<std::string> out;
    // Adding to k rather than subtracting from the size keeps the bound right for bodies shorter
    // than two tokens, where an unsigned subtraction would wrap.
    for (size_t k = 0; k + 2 < body.size(); k++)
        if (body[k].kind == 'i' && body[k].text == "object" && body[k + 1].kind == '{')
            out.push_back(body[k + 2].text);
    return out;
}

class pov_export : public editor_track {
protected:
    void SetUp() override
    {
        // Only writes the track's files. Each test loads the track itself, after adding the
        // billboards or statues it needs.
        editor_track::SetUp();
        editor_track_files("pov_track", 2, 1.0f, flat);
        // Removes any earlier export, so that exported() cannot read a stale scene if the key
        // writes nothing.
        fixture_remove("pov_track/track.pov");
    }
    static std::string exported()
    {
        EXPECT_EQ(editor_key('p', 1), 1);
        EXPECT_STREQ(editor.status, "Pov!");
        return fixture_get("pov_track/track.pov");
    }
};

TEST_F(pov_export, billboards_and_ground_parse_back)
{
    // The first and last billboards share a texture file; the second has the same base name in
    // another directory, which must give a different macro.
    fixture_put("pov_track/billboards", "[1 0 2] 3 0.5 trees/pine.png\n[4 1 5] 2 1 #ff0000#other/pine.png\n"
                                        "[6 0 7] 1 1 3flags.png\n[2.5 0 3.5] 3 0.5 trees/pine.png\n");
    ASSERT_EQ(fixture_load("pov_track"), 1);
    int first = the_track.objects.first_file_billboard;
    ASSERT_EQ(the_track.objects.billboards.count, first + 4);
    scene s = parse_scene(exported());
    ASSERT_EQ(s.order, (std::vector<std::string>{"billboards", "ground"})) << "no statues: no statues block";

    std::vector<std::string> calls = objects_in(s.declarations["billboards"]);
    std::vector<std::string> want;
    // Billboards below first come from the loader, not from the file above, and precede the file's
    // four in the export.
    for (int k = 0; k < first; k++) // the loader's own (roost sprites) have no texture yet
        if (billboard_at(k)->texture_file)
            want.push_back(pov_identifier_text(billboard_at(k)->texture_file));
    for (const char *id : {"_pine", "_pine_2", "_3flags", "_pine"})
        want.push_back(id);
    EXPECT_EQ(calls, want) << "every billboard, same texture same macro, another texture of that name a suffix";
    const std::vector<token> &body = s.declarations["billboards"];
    for (size_t k = 0; k + 1 < body.size(); k++)
        if (body[k].text == "_pine_2") {
            EXPECT_EQ(body[k + 1].kind, '(') << "a macro call";
        }

    const std::vector<token> &ground = s.declarations["ground"];
    ASSERT_GE(ground.size(), 3u);
    EXPECT_EQ(ground[0].text, "height_field");
    bool image = false;
    for (const token &t : ground)
        image = image || (t.kind == 's' && t.text == "terrain.png");
    EXPECT_TRUE(image);
}

// Statues of the data set's models: one declaration per model (the first part's mesh2, with
// its counts), an object per statue with its texture, orientation and place; a statue whose
// model cannot be had is left out; texture names with a quote are escaped, those with a
// control character leave the statue untextured.
TEST_F(pov_export, statues_parse_back)
{
    fixture_put("pov_track/statues", "[1 0 1] 0 @objects/haybale.qm @objects/haybale-repeat.png null\n"
                                     "[2 0 6] 1.5 @startgate.qm @startgate.ppm null\n"
                                     "[5 0 5] -7 @objects/haybale.qm null null\n"
                                     "[6 0 2] 0 @objects/not-there.qm null null\n");
    ASSERT_EQ(fixture_load("pov_track"), 1);
    ASSERT_EQ(the_track.objects.statues.count, 4);
    statue_add(3, 0, 3, 0, "@objects/haybale.qm", "quote\"d.png", nullptr);
    // The hex escape ends at the dot, which is no hex digit, so the name holds the single control
    // byte 1.
    statue_add(4, 0, 4, 0, "@objects/haybale.qm", "bad\x01.png", nullptr);
    // Reads the model independently of the exporter, to supply the expected vertex and triangle
    // counts.
    std::unique_ptr<model> bale = qm_read("@objects/haybale.qm");
    ASSERT_NE(bale, nullptr);

    std::string text = exported();
    scene s = parse_scene(text);
    // Models are declared ahead of the statues that use them, in order of first use. "_haybale"
    // has an underscore from its directory's slash; "startgate" had only the '@' to lose.
    ASSERT_EQ(s.order, (std::vector<std::string>{"_haybale", "startgate", "statues", "billboards", "ground"}));
    const std::vector<token> &mesh = s.declarations["_haybale"];
    ASSERT_GE(mesh.size(), 5u);
    EXPECT_EQ(mesh[0].text, "mesh2");
    EXPECT_EQ(mesh[2].text, "vertex_vectors");
    // Tokens 1 and 3 are opening braces, so the vertex count is the fifth token; the face count
    // likewise sits two past "face_indices".
    EXPECT_EQ(mesh[4].text, std::to_string(bale->vertex_count));
    size_t faces = 0;
    while (faces < mesh.size() && mesh[faces].text != "face_indices")
        faces++;
    // Also fails when "face_indices" was not found, as faces then equals the size.
    ASSERT_LT(faces + 2, mesh.size());
    EXPECT_EQ(mesh[faces + 2].text, std::to_string(bale->triangle_count));

    const std::vector<token> &statues = s.declarations["statues"];
    EXPECT_EQ(objects_in(statues), (std::vector<std::string>{"_haybale", "startgate", "_haybale", "_haybale", "_haybale"}));
    std::vector<std::string> images;
    for (size_t k = 0; k + 1 < statues.size(); k++)
        if (statues[k].text == "image_map")
            images.push_back(statues[k + 2].text + " " + statues[k + 3].text);
    // Three images for five exported statues: one has a null texture and one a name with a control
    // character.
    EXPECT_EQ(images, (std::vector<std::string>{"png objects/haybale-repeat.png", "ppm startgate.ppm", "png quote\"d.png"}));
    // Looks in the raw text because the tokens have already lost their backslashes.
    EXPECT_NE(text.find("png \"quote\\\"d.png\""), std::string::npos) << "the quote escaped";
    // The second statue: its orientation column by column, then its place.
    const statue *gate = statue_at(1);
    char matrix[200];
    // The nine values are stored row by row, so stepping the index by 3 (0, 3, 6, then 1, 4, 7)
    // writes them as columns.
    const float *o = gate->orientation;
    snprintf(matrix, sizeof matrix, "matrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n\t\ttranslate <%f,%f,%f>", o[0], o[3], o[6],
             o[1], o[4], o[7], o[2], o[5], o[8], gate->x, gate->y, gate->z);
    EXPECT_NE(text.find(matrix), std::string::npos) << matrix;
}

TEST_F(pov_export, quoted_names_are_escaped_or_refused)
{
    struct {
        const char *name, *written;
        int ok;
    } cases[] = {
        {"plain.png", "\"plain.png\"", 1},
        {"a\"b.png", "\"a\\\"b.png\"", 1},
        {"back\\slash.ppm", "\"back\\\\slash.ppm\"", 1},
        {"line\nbreak.png", "", 0},
        {"tab\t.png", "", 0},
    };
    ASSERT_EQ(fixture_load("pov_track"), 1);
    for (auto &c : cases) {
        // Clears the previous case's output, so a refused name has to leave the file empty by
        // itself.
        fixture_remove("pov_track/quoted");
        char *name = track_file_name("quoted");
        stream *out = stream_open(name, "wb");
        free(name);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(pov_write_string(out, c.name), c.ok) << c.name;
        // Closed before the file is read back, so that buffered output has reached it.
        stream_close(out);
        EXPECT_EQ(fixture_get("pov_track/quoted"), c.written) << c.name;
    }
    fixture_remove("pov_track/quoted");
}

} // namespace
