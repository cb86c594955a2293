// The GL side of the texture table: uploads the objects that texture_create prepared, with
// the game's wrap, filter and border rules, replaces animation frames and deletes the GL
// names of released objects. Game thread only, with the GL context current.
#pragma once

// Binds the texture id to GL_TEXTURE_2D (uploading it first when pending); 0 unbinds.
// Returns the GL name.
unsigned texture_gl_bind(unsigned id);
// Texture unit `unit` switched to texture `id` (0: texturing off there), unless `*on_unit` says it
// already holds it; unit 0 is active again afterwards. Without multitexture it does nothing.
void texture_gl_bind_unit(int unit, unsigned id, unsigned *on_unit);
// The GL name of a texture id, uploading it when pending; 0 for none.
unsigned texture_gl_name(unsigned id);
// Uploads every pending object and deletes the released names (after loading, once a frame).
void textures_gl_sync();
