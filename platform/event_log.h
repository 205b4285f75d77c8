// The event log: link and settings events, one timestamped line each on stderr.
//
// Errors repeated within a minute of their first appearance are folded: the first one is
// written, its repeats are only counted, and one summary ("connect to ... failed: refused, 57
// more times in the last 59 s") follows when the minute has passed or when any other line
// comes, so that the log stays in order. Errors that alternate (two kinds in turn) fold as
// well; any other event ends the folding. A display retrying a refused connect once a second
// thus writes two lines a minute, not sixty.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CEventLog {
public:
    using Clock = std::chrono::steady_clock;
    // Receives each finished line, timestamp and line end included.
    using Sink = std::function<void(const std::string& strLine)>;
    using Now = std::function<Clock::time_point()>;
    // The time each line is stamped with (local time).
    using WallNow = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::seconds FOLD_WINDOW{60};
    // Distinct lines folded at once; the oldest is summed up when a new one needs its place.
    static constexpr std::size_t MAX_FOLDED = 32;

    CEventLog(); // stderr and the steady clock
    CEventLog(Sink sink, Now now);

    // Writes "YYYY-MM-DD HH:MM:SS.mmm tavrin: <text>". An error (bFold) may be counted as a
    // repeat instead; any other line first sums up what was counted.
    void Write(const std::string& strText, bool bFold = false);
    // Writes the summaries of all counted repeats now.
    void Flush();
    // Tests capture the lines and drive the folding clock.
    void SetSink(Sink sink);
    void SetClock(Now now);
    // Tests stamp the lines with a time of their own; an empty function is the real clock.
    void SetWallClock(WallNow wallNow);

    // The process's log, used by LogEvent.
    static CEventLog& Global();

private:
    struct SFolded {
        std::string strText;
        Clock::time_point tpFirst; // written then; the fold window runs from here
        Clock::time_point tpSince; // the count runs from here: the line or its last summary
        Clock::time_point tpLast;  // latest repeat
        int nRepeats = 0;          // repeats counted and not yet summed up
    };

    void Emit(const std::string& strText);
    void Summarise(SFolded& folded, Clock::time_point tpNow);
    void SummariseAll(Clock::time_point tpNow);
    void ExpireBefore(Clock::time_point tpNow);

    std::mutex m_mutex;
    Sink m_sink;
    Now m_now;
    WallNow m_wallNow;
    std::vector<SFolded> m_folded; // oldest first
};

// Format one event and write it to the process's log: LogEvent for what happens, LogError for
// failures, which fold when they repeat. Nothing per frame goes here: only events an engineer
// needs to tell why a display is dark.
void LogEvent(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
