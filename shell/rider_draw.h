// Rider drawing: a rider's bike parts on their bodies and the skinned rider with his helmet and
// number plates.
#pragma once

struct rider;

void rider_draw(const rider *r);
