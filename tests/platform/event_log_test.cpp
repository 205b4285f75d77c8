// The event log: line format, and the folding of repeated errors on an injected clock.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace {

using namespace std::chrono_literals;

class EventLogTest : public ::testing::Test {
protected:
    EventLogTest()
        : m_log([this](const std::string& line) { m_lines.push_back(line); },
                [this] { return m_now; }) {}

    void At(std::chrono::milliseconds t) { m_now = CEventLog::Clock::time_point(1h + t); }
    // The texts written so far, each checked for its timestamp and line end.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const std::string& l : m_lines) {
            // "YYYY-MM-DD HH:MM:SS.mmm tavrin: " with digits where the letters are.
            const std::string shape = "dddd-dd-dd dd:dd:dd.ddd tavrin: ";
            bool ok = l.size() > shape.size() && l.back() == '\n';
            for (std::size_t i = 0; ok && i < shape.size(); ++i) {
                ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(l[i])) != 0
                                     : l[i] == shape[i];
            }
            EXPECT_TRUE(ok) << l;
            texts.push_back(ok ? l.substr(shape.size(), l.size() - shape.size() - 1) : l);
        }
        return texts;
    }

    std::vector<std::string> m_lines;
    CEventLog::Clock::time_point m_now{};
    CEventLog m_log;
};

TEST_F(EventLogTest, ErrorRepeatedEverySecondIsSummedUpByTheNextEvent) {
    for (int s = 0; s <= 57; ++s) {
        At(s * 1000ms);
        m_log.Write("connect to 127.0.0.1:8002 failed: refused", true);
    }
    At(58s);
    m_log.Write("settings applied", false);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "connect to 127.0.0.1:8002 failed: refused",
                  "connect to 127.0.0.1:8002 failed: refused, 57 more times in the last 57 s",
                  "settings applied",
              }));
}

TEST_F(EventLogTest, FoldWindowEndsAfterAMinute) {
    for (int s = 0; s <= 61; ++s) {
        At(s * 1000ms);
        m_log.Write("E", true);
    }
    m_log.Flush();
    // 0 written; 1-59 counted; at 60 the window has ended: summary, and E starts a new one.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"E", "E, 59 more times in the last 59 s", "E",
                                                 "E, 1 more time in the last 1 s"}));
}

TEST_F(EventLogTest, AlternatingErrorsFoldAndOtherEventsEndTheFolding) {
    At(0s);
    m_log.Write("A", true);
    m_log.Write("B", true);
    At(1s);
    m_log.Write("A", true);
    m_log.Write("B", true);
    At(2s);
    m_log.Write("A", true);
    m_log.Write("event", false);
    m_log.Write("event", false); // events are never folded
    m_log.Write("A", true);      // the folding began anew
    m_log.Flush();               // nothing counted: nothing to sum up
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"A", "B", "A, 2 more times in the last 2 s",
                                        "B, 1 more time in the last 1 s", "event", "event", "A"}));
}

TEST_F(EventLogTest, ManyDistinctErrorsStayBounded) {
    At(0s);
    for (std::size_t i = 0; i < 3 * CEventLog::MAX_FOLDED; ++i) {
        m_log.Write("error " + std::to_string(i), true);
    }
    m_log.Write("error 0", true); // pushed out long ago: written again
    EXPECT_EQ(Texts().size(), 3 * CEventLog::MAX_FOLDED + 1);
    EXPECT_EQ(Texts().back(), "error 0");
}

} // namespace
