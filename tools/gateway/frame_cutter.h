// Cuts the display's byte stream into frames by their length field (bytes 0-1, size - 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/gateway/gateway_frames.h"

class CFrameCutter {
public:
    enum class EResult { None, Frame, TooLong };

    void Feed(const std::uint8_t* bytes, std::size_t n);
    // The next whole frame, if one is complete. TooLong: the length field exceeds the largest
    // frame; the stream cannot be trusted after it.
    EResult Next(Frame& frame);

private:
    std::vector<std::uint8_t> m_buffer;
};
