// Listens on every port for displays and serves each connection on a thread of its own, all
// of them from one router, until stopped; takes port commands on the control channel.
#pragma once

#include <netinet/in.h>
#include <string>

#include "tools/gateway/gateway_options.h"
#include "tools/gateway/gateway_router.h"

// Returns the process exit code.
int RunGatewayServer(const CGatewayOptions& options, CGatewayRouter& router);

// A listening socket on address:port (port 0: a free one), with the address it was bound to,
// or -1 with the reason in error.
int OpenListener(const std::string& strAddress, int nPort, sockaddr_in& bound,
                 std::string& error);
