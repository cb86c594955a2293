// The sources of the five shader programs (GLSL without a version line, on the
// fixed-function built-ins) and the program table's slots. The GL side compiles them.
#include "media/shaders.h"

// The lighting of "lit": light 0 is directional, fog is exponential. Every vertex output costs
// the software rasteriser per triangle, so the texture coordinates ride in the spare fourth
// components of the eye position and the normal, and what is the same for a whole draw (the
// light's direction, the material and light products) is read from the built-in uniforms where
// it is used.
#define KV_LIT_VERTEX_COMMON                                                                      \
    "varying vec4 eye_s;\n"                                                                       \
    "varying vec4 normal_t;\n"                                                                    \
    "void lit_common() {\n"                                                                       \
    "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"                                              \
    "  eye_s = vec4(eye.xyz / eye.w, gl_MultiTexCoord0.s);\n"                                     \
    "  normal_t = vec4(normalize(gl_NormalMatrix * gl_Normal), gl_MultiTexCoord0.t);\n"           \
    "  gl_Position = ftransform();\n"                                                             \
    "}\n"

// lit_shade wants a unit normal in eye space and a shininess above 0, since rdl is often 0 and
// pow(0, 0) is undefined. A surface turned away from the light loses its highlight along with its
// diffuse part. The highlight is added after the texture, so a dark texel does not dim it. The
// factor 1.4427 is 1 / ln 2, which turns exp2 into a power of e: with density 0.01 and z 100, f is
// about 0.37, so 37% of the colour stays and the rest is fog.
#define KV_LIT_FRAGMENT_COMMON                                                                    \
    "varying vec4 eye_s;\n"                                                                       \
    "varying vec4 normal_t;\n"                                                                    \
    "uniform sampler2D tex;\n"                                                                    \
    "vec2 texcoord() { return vec2(eye_s.w, normal_t.w); }\n"                                     \
    "vec4 lit_shade(vec3 n, vec3 specular, float shininess) {\n"                                  \
    "  vec3 light = normalize(vec3(gl_LightSource[0].position));\n"                               \
    "  vec4 diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"                    \
    "  vec4 ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"                     \
    "          + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"                             \
    "  ambient.a = min(ambient.a, 1.0);\n"                                                        \
    "  float ndl = dot(n, light);\n"                                                              \
    "  float rdl = max(dot(reflect(normalize(eye_s.xyz), n), light), 0.0);\n"                     \
    "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"                                                \
    "  vec4 colour = ambient + diffuse * ndl;\n"                                                  \
    "  colour *= texture2D(tex, texcoord());\n"                                                   \
    "  colour.rgb += specular * gl_LightSource[0].specular.rgb * pow(rdl, shininess);\n"          \
    "  float z = gl_FragCoord.z / gl_FragCoord.w;\n"                                              \
    "  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"              \
    "  colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);\n"                                      \
    "  return colour;\n"                                                                          \
    "}\n"

// Needs texcoord() defined earlier in the same source. The part of the tangent along n is removed
// first, because interpolation leaves the two not quite at right angles: n (0, 0, 1) and tangent
// (0.6, 0, 0.8) give t (1, 0, 0) and b (0, 1, 0). A texel of (0.5, 0.5, 1) decodes to (0, 0, 1)
// and leaves n as it was.
#define KV_NORMAL_MAP                                                                             \
    "uniform sampler2D nmap;\n"                                                                   \
    "vec3 mapped_normal(vec3 n, vec3 tangent) {\n"                                                \
    "  vec3 t = normalize(tangent - n * dot(n, tangent));\n"                                      \
    "  vec3 b = cross(n, t);\n"                                                                   \
    "  return normalize(mat3(t, b, n) * (texture2D(nmap, texcoord()).rgb * 2.0 - 1.0));\n"        \
    "}\n"

// envmat turns the eye-space reflection into the map's frame, where y is up. The angle from
// straight up, times 1 / (2 pi), is the distance from the map's centre: v (1, 0, 0) is a quarter
// turn away, so t is (0.25, 0) and the lookup is at (0.75, 0.5). With no x/z length the centre is
// taken, which avoids a division by zero. The block declares "tex" itself, as the lit block does,
// so a source can include only one of them.
#define KV_ENV_LOOKUP                                                                             \
    "uniform mat3 envmat;\n"                                                                      \
    "uniform sampler2D tex;\n"                                                                    \
    "vec4 env_colour(vec3 position, vec3 n) {\n"                                                  \
    "  vec3 v = normalize(envmat * reflect(position, n));\n"                                      \
    "  float side = length(v.xz);\n"                                                              \
    "  vec2 t = side > 0.0 ? v.xz / side * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535\n"   \
    "                      : vec2(0.0);\n"                                                        \
    "  return texture2D(tex, t + 0.5);\n"                                                         \
    "}\n"

static const char lit_vertex[] = KV_LIT_VERTEX_COMMON "void main() { lit_common(); }\n";
// The normal is made unit again for each pixel, because interpolation shortens it: halfway between
// two unit normals at right angles it is only 0.71 long.
static const char lit_fragment[] = KV_LIT_FRAGMENT_COMMON
    "void main() {\n"
    "  gl_FragColor = lit_shade(normalize(normal_t.xyz), gl_FrontMaterial.specular.rgb, gl_FrontMaterial.shininess);\n"
    "}\n";

// Passes no texture coordinates, as the lookup depends on the reflection alone. gl_FrontColor
// carries the tint that model_draw_env sets with glColor4f.
static const char env_vertex[] = "varying vec3 normal;\n"
                                 "varying vec3 position;\n"
                                 "void main() {\n"
                                 "  normal = normalize(gl_NormalMatrix * gl_Normal);\n"
                                 "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
                                 "  position = eye.xyz / eye.w;\n"
                                 "  gl_FrontColor = gl_Color;\n"
                                 "  gl_Position = ftransform();\n"
                                 "}\n";
static const char env_fragment[] = "varying vec3 normal;\n"
                                   "varying vec3 position;\n" KV_ENV_LOOKUP
                                   "void main() { gl_FragColor = env_colour(position, normalize(normal)) * gl_Color; }\n";

// Also the vertex half of norm_spec_lit. gl_MultiTexCoord1 holds the tangents that the model
// drawing sends on unit 1.
static const char norm_lit_vertex[] = KV_LIT_VERTEX_COMMON
    "varying vec3 tangent;\n"
    "void main() {\n"
    "  lit_common();\n"
    "  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"
    "}\n";
// The tangent can go in unnormalised, since mapped_normal normalises it after straightening; the
// normal must be unit already.
static const char norm_lit_fragment[] = KV_LIT_FRAGMENT_COMMON KV_NORMAL_MAP
    "varying vec3 tangent;\n"
    "void main() {\n"
    "  vec3 n = mapped_normal(normalize(normal_t.xyz), tangent);\n"
    "  gl_FragColor = lit_shade(n, gl_FrontMaterial.specular.rgb, gl_FrontMaterial.shininess);\n"
    "}\n";

// The eye position here is not divided by w.
static const char norm_env_vertex[] = "varying vec4 eye_s;\n"
                                      "varying vec4 normal_t;\n"
                                      "varying vec3 tangent;\n"
                                      "void main() {\n"
                                      "  normal_t = vec4(normalize(gl_NormalMatrix * gl_Normal), gl_MultiTexCoord0.t);\n"
                                      "  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"
                                      "  eye_s = vec4((gl_ModelViewMatrix * gl_Vertex).xyz, gl_MultiTexCoord0.s);\n"
                                      "  gl_FrontColor = gl_Color;\n"
                                      "  gl_Position = ftransform();\n"
                                      "}\n";
// Without the lit block this source has to define texcoord() itself, ahead of KV_NORMAL_MAP, which
// calls it. The tint in gl_Color multiplies the reflection as in the plain environment program.
static const char norm_env_fragment[] = "varying vec4 eye_s;\n"
                                        "varying vec4 normal_t;\n"
                                        "varying vec3 tangent;\n"
                                        "vec2 texcoord() { return vec2(eye_s.w, normal_t.w); }\n" KV_ENV_LOOKUP KV_NORMAL_MAP
                                        "void main() {\n"
                                        "  vec3 n = mapped_normal(normalize(normal_t.xyz), tangent);\n"
                                        "  gl_FragColor = env_colour(eye_s.xyz, n) * gl_Color;\n"
                                        "}\n";

// The specular map replaces the material's highlight colour with its rgb and the shininess with
// its alpha: 0 gives 0.125 and 0.5 gives 64.125. Full alpha gives 128.125, passes the 127.875 test
// and means the material's own shininess. In an 8-bit map only 255 does so, as 254 gives about
// 127.62.
static const char norm_spec_lit_fragment[] = KV_LIT_FRAGMENT_COMMON KV_NORMAL_MAP
    "varying vec3 tangent;\n"
    "uniform sampler2D smap;\n"
    "void main() {\n"
    "  vec3 n = mapped_normal(normalize(normal_t.xyz), tangent);\n"
    "  vec4 s = texture2D(smap, texcoord());\n"
    "  float e = s.a * 128.0 + 0.125;\n"
    "  if (e >= 127.875) e = gl_FrontMaterial.shininess;\n"
    "  gl_FragColor = lit_shade(n, s.rgb, e);\n"
    "}\n";

// The order must follow shader_slot_index, as the slot number is the index. A slot added to the
// enum without a row here still compiles, but its three pointers are null. The varyings a fragment
// source reads must be declared with the same types in its row's vertex source, or the program
// does not link.
const shader_source shader_sources[shader_slot_count] = {
    {"", "", ""},
    {"lit", lit_vertex, lit_fragment},
    {"env", env_vertex, env_fragment},
    {"norm_lit", norm_lit_vertex, norm_lit_fragment},
    {"norm_env", norm_env_vertex, norm_env_fragment},
    {"norm_spec_lit", norm_lit_vertex, norm_spec_lit_fragment},
};
