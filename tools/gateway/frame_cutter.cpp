/*
 * Buffers stream bytes as they arrive and hands them back as whole frames; after each Feed, Next
 * can be called for as long as it returns Frame.
 */
#include "tools/gateway/frame_cutter.h"

#include "link/protocol.h"

void CFrameCutter::Feed(const std::uint8_t* bytes, std::size_t n) {
    m_buffer.insert(m_buffer.end(), bytes, bytes + n);
}

CFrameCutter::EResult CFrameCutter::Next(Frame& frame) {
    if (m_buffer.size() < 2)
        return EResult::None;
    const int length = ReadU16(m_buffer.data());
    if (length > FRAME_MAX_LENGTH_FIELD)
        return EResult::TooLong;
    const std::size_t size = static_cast<std::size_t>(length) + 2;
    if (m_buffer.size() < size)
        return EResult::None;
    // A frame leaves the buffer only here.
    frame.assign(m_buffer.begin(), m_buffer.begin() + size);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + size);
    return EResult::Frame;
}
