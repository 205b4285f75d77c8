// The [TSL] section of the settings file: where TSL UMD output goes and which displays it
// carries.
//   Protocol=3.1|4.0|5.0   (default 5.0)
//   Transport=udp|tcp      (default udp)
//   Address=host:port      the receiver; without it nothing is sent. An IPv6 address goes in
//                          brackets ([::1]:9000); a broadcast address works for UDP
//   Screen=n               5.0 screen index, 0-65535 (default 0)
//   Packet=many|one        5.0: displays packed into each packet, or one display a packet
//   Displays=              index=dst/level/group[/d] items, "wall" for the [Wall] tiles as
//                          indexes 0..N-1, or "main" (the default) for the main window's
//                          crosspoint as index 0
#pragma once

#include <string>
#include <vector>

#include "image/crosspoint_model.h"
#include "outputs/tsl_output.h"

// Reads the section of file into *pConfig; mainWatch is the main window's crosspoint. False
// when the section is absent or gives no receiver; every unusable value is one problem.
bool ReadTslSection(const std::string& file, const CrosspointWatch& mainWatch, TslConfig* pConfig,
                    std::vector<std::string>* pProblems);
