/*
 * Turns the time since m_down into a short text.
 */
#include "image/link_liveness.h"

#include <cstdio>

std::string CLinkLiveness::DownText(Clock::time_point now) const {
    const auto down = std::chrono::duration_cast<std::chrono::seconds>(now - m_down).count();
    // A now earlier than m_down reads as 0:00.
    const long long s = down > 0 ? down : 0;
    char text[48];
    // 3725 s gives 1:02:05; 3599 s gives 59:59.
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "no link %lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "no link %lld:%02lld", s / 60, s % 60);
    }
    return text;
}
