/*
 * Push queues frames as units and Flush sends them from the front, with m_nSent keeping the place
 * in a half-written unit so that the next call resumes there.
 */
#include "tools/gateway/output_queue.h"

#include <cerrno>
#include <sys/socket.h>

void COutputQueue::Push(const Frame& frame) {
    if (m_bMerge && !m_units.empty())
        m_units.back().insert(m_units.back().end(), frame.begin(), frame.end());
    else
        m_units.push_back(frame);
}

bool COutputQueue::Flush(int fd) {
    while (!m_units.empty()) {
        const Frame& unit = m_units.front();
        const std::size_t want = m_bSplit ? 1 : unit.size() - m_nSent;
        const ssize_t n = ::send(fd, unit.data() + m_nSent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full socket buffer counts as success: the rest stays queued, so true does not mean
            // empty.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_nSent += static_cast<std::size_t>(n);
        if (m_nSent == unit.size()) {
            m_units.pop_front();
            m_nSent = 0;
        }
    }
    return true;
}
