// Command-line options of the stand-in gateway.
#pragma once

#include <string>
#include <vector>

#include "tools/gateway/gateway_constants.h"

struct CGatewayOptions {
    std::string m_strListen = GW_DEFAULT_LISTEN;
    int m_nPort = GW_DEFAULT_PORT; // the last --port given
    std::vector<int> m_ports;      // every port to serve, in the order given
    std::string m_strPorts;        // --ports as given
    int m_nControlPort = -1;       // -1: no control channel
    bool m_bPrimaryError = false;
    double m_dPrimaryErrorHold = GW_DEFAULT_PRIMARY_ERROR_HOLD;
    bool m_bNoAck = false;
    double m_dPollInterval = GW_DEFAULT_POLL_SECONDS; // 0: never
    std::string m_strImage;                           // empty: the built-in demo router
    bool m_bDemo = false;
    int m_nDst = GW_DEFAULT_DST;
    int m_nLevel = GW_DEFAULT_LEVEL;
    int m_nTally = GW_DEFAULT_TALLY;
    double m_dDemoInterval = GW_DEFAULT_DEMO_SECONDS;
    bool m_bSplit = false;
    bool m_bMerge = false;
    bool m_bBadLength = false;
    double m_dCloseAfter = 0; // 0: never
    double m_dResetAfter = 0; // 0: never
    int m_nLiveFlood = 0;
    double m_dFloodAfter = 0;  // seconds from the end of the download to the flood
    int m_nDownloadWindow = 0; // 0: the whole download at once
    bool m_bExitAfterFlood = false;
    bool m_bFloodTally = false; // flood frames change tallies instead of unread bytes
    int m_nTallyFlips = 0;
    double m_dFlipInterval = 0.1;
    int m_nFlipRoute = 0; // 0: the flips change tallies only
    bool m_bStampDemo = false;
    bool m_bDemoTallyOnly = false;
    double m_dMaxSeconds = 0; // 0: no limit
    bool m_bVerbose = false;
    bool m_bHelp = false;
};

// Fills options from argv. False with a message in error when an option is unknown, lacks
// its value or has a value out of range.
bool ParseGatewayOptions(int argc, char** argv, CGatewayOptions& options, std::string& error);

const char* GatewayUsage();
