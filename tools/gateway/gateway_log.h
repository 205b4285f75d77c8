// Lines on stdout: the listening line, connection events, faults and the verbose frame log.
// Every line is flushed at once so that a script reading the pipe sees it.
#pragma once

#include <string>

#include "tools/gateway/gateway_frames.h"

void PrintLine(const std::string& line);
// "fault: ..." - something the display sent (or failed to send) is wrong.
void PrintFault(const std::string& what);
// "tx|rx COMMAND size: hex bytes"
void PrintFrame(const char* direction, const Frame& frame);
std::string Hex(const std::uint8_t* bytes, std::size_t n);
