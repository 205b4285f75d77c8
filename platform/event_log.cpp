/*
 * Turns printf-style messages into stamped lines for a replaceable sink, folding repeated errors
 * on the way. LogEvent and LogError format the text and pass it to Write on the global log, which
 * first expires old folds, then counts the text or emits it. Write, Flush and the setters take the
 * mutex; the private helpers rely on it being held and must not lock it again. Folding is timed by
 * the steady clock and stamps by the wall clock, so setting the system time does not disturb a
 * fold window.
 */
#include "platform/event_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// One write, so lines of two threads or two processes never interleave.
void WriteToStderr(const std::string& strLine) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, strLine.data(), strLine.size());
}

std::string Timestamp(std::chrono::system_clock::time_point tp) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    // Rounds down before 1970 as well, keeping the milliseconds within 0 to 999: ms = -1 gives
    // second -1 and remainder 999, where plain division would give 0 and -1.
    const time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03lld",
                  static_cast<long long>(ms - static_cast<long long>(seconds) * 1000));
    return text;
}

} // namespace

CEventLog::CEventLog() : CEventLog(WriteToStderr, [] { return Clock::now(); }) {}

CEventLog::CEventLog(Sink sink, Now now) : m_sink(std::move(sink)), m_now(std::move(now)) {}

CEventLog& CEventLog::Global() {
    static CEventLog log;
    return log;
}

void CEventLog::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink ? std::move(sink) : Sink(WriteToStderr);
}

void CEventLog::SetWallClock(WallNow wallNow) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wallNow = std::move(wallNow);
}

void CEventLog::SetClock(Now now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = now ? std::move(now) : Now([] { return Clock::now(); });
}

void CEventLog::Write(const std::string& strText, bool bFold) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point tpNow = m_now();
    ExpireBefore(tpNow);
    if (!bFold) {
        SummariseAll(tpNow);
        // Cleared only after the summaries are out, or the counts would be lost. The next error is
        // then written in full, even if it was folding before.
        m_folded.clear();
        Emit(strText);
        return;
    }
    const auto it = std::find_if(m_folded.begin(), m_folded.end(),
                                 [&](const SFolded& f) { return f.strText == strText; });
    if (it != m_folded.end()) {
        ++it->nRepeats;
        it->tpLast = tpNow;
        return;
    }
    // A new error: what was counted so far is summed up first, so the log reads in order. The
    // folded errors stay, to go on folding repeats that alternate with this one.
    SummariseAll(tpNow);
    if (m_folded.size() >= MAX_FOLDED) {
        // The entry's count was already written by SummariseAll above, so erasing it drops no
        // repeats.
        m_folded.erase(m_folded.begin());
    }
    m_folded.push_back(SFolded{strText, tpNow, tpNow, tpNow, 0});
    Emit(strText);
}

void CEventLog::Flush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    SummariseAll(m_now());
}

void CEventLog::ExpireBefore(Clock::time_point tpNow) {
    for (auto it = m_folded.begin(); it != m_folded.end();) {
        // Measured from the first appearance, so repeats do not extend the window: an error first
        // written at 0 s and seen again at 60 s expires here and is written anew by Write.
        if (tpNow - it->tpFirst < FOLD_WINDOW) {
            ++it;
            continue;
        }
        Summarise(*it, tpNow);
        it = m_folded.erase(it);
    }
}

void CEventLog::SummariseAll(Clock::time_point tpNow) {
    for (SFolded& folded : m_folded) {
        Summarise(folded, tpNow);
    }
}

void CEventLog::Summarise(SFolded& folded, Clock::time_point tpNow) {
    if (folded.nRepeats == 0) {
        return;
    }
    const auto seconds =
        std::chrono::ceil<std::chrono::seconds>(folded.tpLast - folded.tpSince).count();
    Emit(folded.strText + ", " + std::to_string(folded.nRepeats) +
         (folded.nRepeats == 1 ? " more time" : " more times") + " in the last " +
         std::to_string(seconds) + " s");
    folded.nRepeats = 0;
    // Only the count restarts; tpFirst stays, so a summary does not prolong the fold.
    folded.tpSince = tpNow;
}

// The sink runs with the mutex held, so it must not call back into the same log.
void CEventLog::Emit(const std::string& strText) {
    const auto tpWall = m_wallNow ? m_wallNow() : std::chrono::system_clock::now();
    m_sink(Timestamp(tpWall) + " tavrin: " + strText + "\n");
}

namespace {

__attribute__((format(printf, 2, 0))) void LogFormatted(bool bFold, const char* pszFormat,
                                                        va_list args) {
    // Text beyond 1023 bytes is cut, and a message that fails to format is dropped.
    char text[1024];
    if (std::vsnprintf(text, sizeof text, pszFormat, args) < 0) {
        return;
    }
    CEventLog::Global().Write(text, bFold);
}

} // namespace

void LogEvent(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    LogFormatted(false, pszFormat, args);
    va_end(args);
}

void LogError(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    LogFormatted(true, pszFormat, args);
    va_end(args);
}
