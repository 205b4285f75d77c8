#include "platform/event_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

void LogEvent(const char* pszFormat, ...) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[1024];
    int n = static_cast<int>(std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S", &local));
    n += std::snprintf(line + n, sizeof line - n, ".%03ld tavrin: ", now.tv_nsec / 1000000);
    va_list args;
    va_start(args, pszFormat);
    const int text = std::vsnprintf(line + n, sizeof line - n - 1, pszFormat, args);
    va_end(args);
    if (text > 0) {
        n += text < static_cast<int>(sizeof line) - n - 1 ? text : static_cast<int>(sizeof line) - n - 2;
    }
    line[n++] = '\n';
    // One write, so lines of two threads never interleave.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, n);
}
