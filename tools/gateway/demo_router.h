// The built-in demo router: named sources on every level, tallies in every group,
// descriptions, and the cycle of routes and tallies that --demo steps through.
#pragma once

#include <cstddef>

#include "tools/gateway/gateway_router.h"

// One step of the demo cycle: route this source to the monitored crosspoint and give it this
// tally value (bit 1 red, bit 0 green) in the monitored tally group.
struct SDemoStep {
    int nSource;
    int nTally;
};

void FillDemoRouter(CGatewayRouter& router);

const SDemoStep& DemoStep(std::size_t index); // index is taken modulo the cycle length
