// Listens for displays and serves one connection at a time until stopped.
#pragma once

#include "tools/gateway/gateway_options.h"
#include "tools/gateway/router_model.h"

// Returns the process exit code.
int RunGatewayServer(const CGatewayOptions& options, CRouterModel& router);
