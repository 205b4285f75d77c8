#include "link/frame_assembler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Copies of 0 to 264 bytes whose size changes with every frame: 64-byte moves and one
// overlapping last move. A general memcpy branches on size classes (and the compiler turns a
// bounded one into a slow string instruction); this keeps the cutter near memcpy speed.
inline void CopyBytes(std::uint8_t* dst, const std::uint8_t* src, int n) {
    if (n >= 64) {
        for (int off = 0; off < n - 64; off += 64) {
            std::memcpy(dst + off, src + off, 64);
        }
        std::memcpy(dst + n - 64, src + n - 64, 64);
    } else if (n >= 32) {
        std::memcpy(dst, src, 32);
        std::memcpy(dst + n - 32, src + n - 32, 32);
    } else if (n >= 16) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (int k = 0; k < n; ++k) {
            dst[k] = src[k];
        }
    }
}

} // namespace

bool FrameAssembler::Allocate() {
    Free();
    for (auto& p : m_pFrames) {
        p = new (std::nothrow) std::uint8_t[FRAME_MAX_SIZE];
        if (p == nullptr) {
            Free();
            return false;
        }
    }
    return true;
}

void FrameAssembler::Free() {
    for (auto& p : m_pFrames) {
        delete[] p;
        p = nullptr;
    }
}

// The result is byte for byte that of the plain cutter, which stores each byte at
// m_FrameBuf[m_nFrameCount], takes the first two as the length field and ends a frame when
// m_nFrameCount reaches the length field + 2. It works in blocks instead:
// - at a frame boundary, a frame the read holds whole goes in one copy straight to its frame
//   buffer;
// - a frame that spans reads is collected in m_FrameBuf (the length field byte by byte, then
//   the rest of the body this read holds in one block) and copied once when it completes.
// A frame is kept when it is at least a bare header and fits a frame buffer. A length field
// above 262 announces a frame no buffer can hold: its bytes are counted but never stored past
// m_FrameBuf, and it is dropped when its announced size is reached, so one bad header costs
// that frame only and the stream stays in step. The state lives in locals while the read is
// cut, since stores through byte pointers would force the members to be reloaded.
int FrameAssembler::Feed(const std::uint8_t* bytes, int n) {
    if (bytes == nullptr || n <= 0 || m_pFrames[MAX_FRAMES_PER_READ - 1] == nullptr) {
        return 0;
    }
    int count = m_nFrameCount;
    int len = m_nFrameLen;
    int nFrames = 0;
    int i = 0;
    while (i < n) {
        if (count == 0 && n - i >= 2) {
            const int size = FrameSize(bytes + i);
            if (size <= n - i) {
                // The whole frame is in this read: it goes in one copy straight to its frame
                // buffer. m_FrameBuf only collects frames that span reads.
                const std::uint8_t* frame = bytes + i;
                i += size;
                if (size < static_cast<int>(FRAME_HEADER_SIZE) ||
                    size > static_cast<int>(FRAME_MAX_SIZE)) {
                    continue;
                }
                CopyBytes(m_pFrames[nFrames], frame, size);
                if (++nFrames == MAX_FRAMES_PER_READ) {
                    break;
                }
                continue;
            }
        }
        if (count < 2) {
            // The length field, which may itself be split between reads.
            const std::uint8_t b = bytes[i++];
            m_FrameBuf[count] = b;
            len = count == 0 ? b * 256 : len + b;
            ++count;
        } else {
            const int take = std::min(len + 2 - count, n - i);
            const int room = static_cast<int>(FRAME_MAX_SIZE) - count;
            if (room > 0) {
                CopyBytes(m_FrameBuf + count, bytes + i, std::min(take, room));
            }
            count += take;
            i += take;
        }
        if (count != len + 2) {
            continue;
        }
        const bool bKeep =
            count >= static_cast<int>(FRAME_HEADER_SIZE) && len <= FRAME_MAX_LENGTH_FIELD;
        count = 0;
        len = 0;
        if (bKeep) {
            CopyBytes(m_pFrames[nFrames], m_FrameBuf, FrameSize(m_FrameBuf));
            // A full batch ends the read: the rest of it is lost, and the next read starts
            // a new frame (the state is already at a frame boundary).
            if (++nFrames == MAX_FRAMES_PER_READ) {
                break;
            }
        }
    }
    m_nFrameCount = count;
    m_nFrameLen = len;
    return nFrames;
}
