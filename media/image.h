// Every picture of the game arrives here: PNG, PPM, PGM and the game's own predictive Q6/Q7
// format, decoded into plain pixel buffers (rows top to bottom, no padding, allocated with
// xmalloc; the caller frees them). Pictures come from other players' tracks: a header never
// makes a reader allocate or work for more than the file's bytes can justify. Colour images come with their whole mip chain built,
// because every texture upload sends all levels. No GL in here.
#pragma once
#include <cstddef>
#include <cstdint>

struct stream;
struct png_struct_def;

// Mip flags.
constexpr int mip_max_alpha = 1; // a reduced pixel's alpha is the largest of its sources
constexpr int mip_custom = 2;    // the PNG holds its own smaller levels (text key "[mip_custom]")

constexpr const char *png_key_max_alpha = "[mip_max_alpha]";
constexpr const char *png_key_custom = "[mip_custom]";

// Pixels in a chain of w x h: every level down to 1 x 1, each max(1, side/2) of the last.
size_t mip_chain_pixels(int w, int h);
// Bytes for w x h x channels pixels (or the whole chain); 0 when a side is not positive
// or the count does not fit, which every reader refuses before allocating.
size_t image_bytes(int w, int h, int channels);
size_t mip_chain_bytes(int w, int h, int channels);

// Writes the next level right behind the w x h level at buffer.
void mip_next(uint8_t *buffer, int w, int h, int bytes_per_pixel, int flags);
// Builds every level behind level 0, with the given flags.
void mip_chain(uint8_t *buffer, int w, int h, int bytes_per_pixel, int flags);
void mip_chain_rgb(uint8_t *buffer, int w, int h);
void mip_chain_rgba(uint8_t *buffer, int w, int h);

// The stream stands after the magic ("P6" or "P3"); gives an RGB chain.
int ppm_read(const char *token, stream *s, uint8_t **pixels, int *w, int *h);
// Reads its own magic ("P5" or "P2"); gives one grey byte per pixel, level 0 only.
int pgm_read(stream *s, uint8_t **pixels, int *w, int *h);
// The stream stands after a "Q6"/"Q7" magic; gives the chain with 3 or 4 bytes per pixel.
int predictive_image_read(const char *token, stream *s, uint8_t **pixels, int *w, int *h, int bytes_per_pixel);
// PPM or Q6/Q7 by its magic, as an RGB chain (the shading files).
int image_read_rgb(stream *s, uint8_t **pixels, int *w, int *h);

// A picture whose header gives other sides than the caller needs: refused before any pixel
// is read, with *w and *h set to the header's sides.
constexpr int image_wrong_size = -1;
// image_read_rgb and pgm_read for a caller that needs want_w x want_h: 1, 0 (unreadable) or
// image_wrong_size.
int image_read_rgb_sized(stream *s, int want_w, int want_h, uint8_t **pixels, int *w, int *h);
int pgm_read_sized(stream *s, int want_w, int want_h, uint8_t **pixels, int *w, int *h);
// PNG (RGBA chain, or RGB widened to RGBA level 0) or Q6/Q7 as RGBA (the fonts).
int image_load_rgba(const char *name, uint8_t **pixels, int *w, int *h);
// A PNG texture with its chain, 3 or 4 channels, honouring "[mip_max_alpha]" and "[mip_custom]".
int png_read_texture(const char *name, uint8_t **pixels, int *w, int *h, int *channels);
// Any PNG as 16-bit grey in the machine's byte order, level 0 only ("terrain.png").
int png_read_gray16(const char *name, uint16_t **samples, int *w, int *h);
// 16-bit grey samples, rows top to bottom, as a 16-bit greyscale PNG.
int png_write_gray16(const char *name, const uint16_t *samples, int w, int h);
// 8-bit RGB whose first row is the bottom of the picture (a frame-buffer read-back),
// written upright.
int png_write_rgb(const char *name, const uint8_t *pixels, int w, int h);

// The Q6/Q7 encoding of w x h pixels of 3 ("Q6") or 4 ("Q7") bytes, header included, into
// out (malloc'd with xmalloc; the caller frees); its size in bytes.
size_t predictive_image_encode(const uint8_t *pixels, int w, int h, int bytes_per_pixel, uint8_t **out);

// libpng I/O callbacks on the stream in libpng's I/O pointer.
void stream_png_read(png_struct_def *png, unsigned char *data, size_t length);
void stream_png_write(png_struct_def *png, unsigned char *data, size_t length);
void stream_png_flush(png_struct_def *png);
