// The control channel: a line-based TCP port on 127.0.0.1 through which tests, the demo and
// the benchmark make one port of the gateway fail on its own (close, stall, refuse) and
// restore it. One command a line, one answer a line ("ok..." or "error ...").
#pragma once

#include <poll.h>
#include <string>
#include <vector>

#include "tools/gateway/gateway_port.h"
#include "tools/gateway/router_hub.h"

class CGatewayControl {
public:
    CGatewayControl(std::string strListen, std::vector<CGatewayPort*> ports, CRouterHub& hub);
    ~CGatewayControl();
    CGatewayControl(const CGatewayControl&) = delete;
    CGatewayControl& operator=(const CGatewayControl&) = delete;

    // Listens on 127.0.0.1:nPort (0: a free one); the port, or -1 with the reason in error.
    int Open(int nPort, std::string& error);
    // The control sockets to wait on, appended to pfds; OnPoll reads them from index first on.
    void AddPollFds(std::vector<pollfd>& pfds) const;
    void OnPoll(const std::vector<pollfd>& pfds, std::size_t first);

    // Carries out one command line; returns the answer (without the line end).
    std::string Execute(const std::string& line);

private:
    struct SClient {
        int fd;
        std::string strInput;
    };
    CGatewayPort* FindPort(int nPort) const;
    // False when the client is gone.
    bool ReadClient(SClient& client);

    std::string m_strListen;
    std::vector<CGatewayPort*> m_ports;
    CRouterHub& m_hub;
    int m_nListener = -1;
    std::vector<SClient> m_clients;
};
