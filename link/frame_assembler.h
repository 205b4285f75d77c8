// Cuts the received byte stream into whole link frames. A frame may span reads; one read may
// hold many frames. Up to 32 frames completed in one read are handed back in m_pFrames.
#pragma once

#include <cstdint>

#include "link/protocol.h"

class FrameAssembler {
public:
    FrameAssembler() = default;
    ~FrameAssembler() { Free(); }
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // Allocates the 32 frame buffers once; false when memory is short (nothing is kept then).
    bool Allocate();
    // Releases the frame buffers; safe to call twice.
    void Free();
    // Drops any partial frame: the next byte fed starts a new frame.
    void Reset() {
        m_nFrameCount = 0;
        m_nFrameLen = 0;
    }
    // Takes the n bytes of one read and returns the number of frames completed in it (0..32),
    // in m_pFrames[0] onward. The next call reuses the buffers. Without buffers it takes nothing.
    int Feed(const std::uint8_t* bytes, int n);

    // Total size of a frame from its own length field.
    static int FrameSize(const std::uint8_t* frame) { return frame[0] * 256 + frame[1] + 2; }

    std::uint8_t m_FrameBuf[FRAME_MAX_SIZE] = {}; // a frame spanning reads, from position 0
    int m_nFrameCount = 0; // bytes of the current frame seen so far; 0 at a frame boundary
    int m_nFrameLen = 0;   // the current frame's length field
    std::uint8_t* m_pFrames[MAX_FRAMES_PER_READ] = {}; // frames completed in the last read
};
