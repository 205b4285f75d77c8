// The four frames the display sends. Each builder writes exactly its frame's size into a
// buffer the caller provides, stores the low 8 bits of the id and returns 0.
#pragma once

#include <cstdint>

#include "link/protocol.h"

int BuildAck(std::uint8_t* buffer, int id);
int BuildImageRequest(std::uint8_t* buffer, int id);
int BuildHeartbeat(std::uint8_t* buffer, int primaryError, int id);
int BuildStatusReply(std::uint8_t* buffer, int id);
