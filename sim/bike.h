// The built-in table of 22 bike models and the assembly of a rider from a row: seven bodies,
// six joints, masses, collision shapes, models and textures; placement, teardown.
#pragma once

#include "sim/rider.h"

constexpr int bike_model_count = 22;

// NULL-terminated list of the 22 rows, in table order.
extern const bike_info *const bike_table[bike_model_count + 1];
// The 9 bind-pose skin points shared by every row.
extern const float bike_skin_points[9][3];

// The row named exactly so, or null.
const bike_info *bike_info_find(const char *name);
// The row rider_create uses for a model name: the exact row, else the first row containing
// "125" or "250f" (by whether the name holds "125"), else row 0; prints the console notice.
const bike_info *bike_info_lookup(const char *name);

// A new rider in the dynamics world (world_create first). Texture names may be null: the
// row's defaults are used. Never fails for an unknown model name.
rider *rider_create(const char *model, int slot, const char *number, const char *gear_texture,
                    const char *helmet_texture, const char *bike_texture, const char *wheel_texture);
void rider_free(rider *r);

// Hub sphere plus 16 rim spheres around the axle.
void wheel_set_mass(dBodyID wheel, const wheel_block &block);
// Frame box of the given total mass with the row's sides; rider sphere of radius 1.
void bike_set_frame_mass(rider *r, float mass);
void bike_set_rider_mass(rider *r, float mass);
// Puts the rider body at its seat on the frame with the frame's rotation and attaches joint 5.
void bike_rider_reattach(rider *r);
// Reset, then turn the whole bike about the world y axis by yaw and move it by (x, y, z).
void bike_place(rider *r, float x, float y, float z, float yaw);

// Setup-page readers in display units.
float bike_info_fork_spring_kgmm(const bike_info *row, float x);
float bike_info_shock_spring_kgmm(const bike_info *row, float x);
float bike_info_fork_preload_mm(const bike_info *row, float x);
float bike_info_fork_oil_mm(const bike_info *row, float x);
float bike_info_shock_preload_mm(const bike_info *row, float x);
float bike_info_countershaft_teeth(const bike_info *row);
float bike_info_rear_sprocket_teeth(const bike_info *row);
