/*
 * Turns the command line into a CGatewayOptions and holds the help text. ParseGatewayOptions looks
 * each argument up in a table that ties an option's name to its kind of value, its range and the
 * field it fills; the small parsers convert and check the text. Values go straight into the
 * caller's object as they are read, so after a failure it may be partly filled. Checks that
 * involve several options run after the loop, once every argument is in.
 */
#include "tools/gateway/gateway_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "link/protocol.h"

namespace {

// The kind decides whether an option takes a value at all and which type its target pointer is
// cast back to. None is a flag that is only ever switched on.
enum class EValue { None, Text, Integer, Seconds };

// The target is untyped, so the compiler cannot check it against eValue: a row that pairs Integer
// with a double field would compile and write through the wrong pointer type.
struct SOption {
    const char* pszName;
    EValue eValue;
    long nMin; // integer range; seconds are only checked for >= 0
    long nMax;
    void* pTarget; // bool*, std::string*, int* or double*, as eValue says
};

// Writes out only on success, so a rejected value leaves the field as it was. The limits must fit
// an int, because the cast below relies on them.
bool ParseInteger(const char* text, long min, long max, int& out) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Each test catches a different input: errno a number too large for long, end == text an empty
    // or non-numeric value, *end trailing characters as in "80x", and the last two a number out of
    // range.
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool ParseSeconds(const char* text, double& out) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod also accepts "inf" and "nan", hence the isfinite test. The upper limit of 1e6 seconds
    // is about eleven and a half days.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0 ||
        value > 1e6)
        return false;
    out = value;
    return true;
}

// "8002,8003": every entry a port 0-65535 (0 picks a free one).
bool AddPortList(const char* text, std::vector<int>& ports) {
    // For "8002,8003" the first pass finds the comma at 4, adds 8002 and sets start to 5; the
    // second finds no comma, adds the rest and returns. An empty entry, as in "8002,", fails in
    // ParseInteger. Ports ahead of a bad entry have already been added by then.
    const std::string list = text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string entry =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int port = 0;
        if (!ParseInteger(entry.c_str(), 0, 65535, port))
            return false;
        ports.push_back(port);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

} // namespace

// Returns false with the reason in error at the first problem found. A repeated option overwrites
// its field, so "--dst 1 --dst 5" leaves 5; ports are the exception and add up. --help is stored
// like any other flag and does not end the parsing, so the caller has to act on it.
bool ParseGatewayOptions(int argc, char** argv, CGatewayOptions& o, std::string& error) {
    // Built on each call because the rows hold addresses inside o. A new option needs a field, a
    // row here whose kind matches the field's type, and an entry in the usage text.
    const SOption table[] = {
        {"--listen", EValue::Text, 0, 0, &o.m_strListen},
        {"--port", EValue::Integer, 0, 65535, &o.m_nPort},
        {"--ports", EValue::Text, 0, 0, &o.m_strPorts},
        {"--control", EValue::Integer, 0, 65535, &o.m_nControlPort},
        {"--primary-error", EValue::None, 0, 0, &o.m_bPrimaryError},
        {"--primary-error-hold", EValue::Seconds, 0, 0, &o.m_dPrimaryErrorHold},
        {"--no-ack", EValue::None, 0, 0, &o.m_bNoAck},
        {"--poll-interval", EValue::Seconds, 0, 0, &o.m_dPollInterval},
        {"--image", EValue::Text, 0, 0, &o.m_strImage},
        {"--demo", EValue::None, 0, 0, &o.m_bDemo},
        {"--dst", EValue::Integer, 1, MAX_SOURCE, &o.m_nDst},
        {"--level", EValue::Integer, 1, LEVELS, &o.m_nLevel},
        {"--tally", EValue::Integer, 1, TALLY_GROUPS, &o.m_nTally},
        {"--demo-interval", EValue::Seconds, 0, 0, &o.m_dDemoInterval},
        {"--split", EValue::None, 0, 0, &o.m_bSplit},
        {"--merge", EValue::None, 0, 0, &o.m_bMerge},
        {"--bad-length", EValue::None, 0, 0, &o.m_bBadLength},
        {"--close-after", EValue::Seconds, 0, 0, &o.m_dCloseAfter},
        {"--reset-after", EValue::Seconds, 0, 0, &o.m_dResetAfter},
        {"--live-flood", EValue::Integer, 0, 100000000, &o.m_nLiveFlood},
        {"--download-window", EValue::Integer, 0, DOWNLOAD_MESSAGES, &o.m_nDownloadWindow},
        {"--exit-after-flood", EValue::None, 0, 0, &o.m_bExitAfterFlood},
        {"--flood-after", EValue::Seconds, 0, 0, &o.m_dFloodAfter},
        {"--flood-tally", EValue::None, 0, 0, &o.m_bFloodTally},
        {"--tally-flips", EValue::Integer, 0, 100000000, &o.m_nTallyFlips},
        {"--flip-interval", EValue::Seconds, 0, 0, &o.m_dFlipInterval},
        {"--flip-route", EValue::Integer, 0, 64, &o.m_nFlipRoute},
        {"--stamp-demo", EValue::None, 0, 0, &o.m_bStampDemo},
        {"--demo-tally-only", EValue::None, 0, 0, &o.m_bDemoTallyOnly},
        {"--max-seconds", EValue::Seconds, 0, 0, &o.m_dMaxSeconds},
        {"--verbose", EValue::None, 0, 0, &o.m_bVerbose},
        {"--help", EValue::None, 0, 0, &o.m_bHelp},
    };
    for (int i = 1; i < argc; ++i) {
        // Both "--name value" and "--name=value".
        std::string name = argv[i];
        // Stays null until a value is found, which is how "--image=" (an empty value) differs from
        // "--image" (none yet). It points into argv, so shortening name below does not disturb it.
        const char* value = nullptr;
        // Only the first equals sign splits, so "--image=a=b" gives the name --image and the value
        // "a=b".
        const std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = argv[i] + eq + 1;
            name.resize(eq);
        }
        const SOption* option = nullptr;
        // Names must match in full; abbreviations are not recognised.
        for (const SOption& candidate : table)
            if (name == candidate.pszName)
                option = &candidate;
        if (option == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        if (option->eValue == EValue::None) {
            // "--demo=0" is refused, since accepting it would switch the flag on.
            if (value != nullptr) {
                error = name + " takes no value";
                return false;
            }
            *static_cast<bool*>(option->pTarget) = true;
            // A flag never consumes the next argument: in "--demo 5" the 5 is looked up as an
            // option of its own and reported as unknown.
            continue;
        }
        if (value == nullptr) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // Moves i past the value so that the loop does not read it as an option. The argument
            // is taken whatever it looks like: "--image --demo" uses "--demo" as the file name,
            // and "--port -1" gets as far as the range check.
            value = argv[++i];
        }
        bool ok = true;
        switch (option->eValue) {
        case EValue::Text:
            *static_cast<std::string*>(option->pTarget) = value;
            break;
        case EValue::Integer:
            ok = ParseInteger(value, option->nMin, option->nMax,
                              *static_cast<int*>(option->pTarget));
            break;
        case EValue::Seconds:
            ok = ParseSeconds(value, *static_cast<double*>(option->pTarget));
            break;
        // Flags have already left the loop body; the case only keeps the switch complete.
        case EValue::None:
            break;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
        // The list keeps command-line order across both options: "--port 8002 --ports 8003,8004
        // --port 8005" gives 8002, 8003, 8004, 8005. The m_nPort field alone would remember just
        // the last --port.
        if (name == "--port")
            o.m_ports.push_back(o.m_nPort);
        else if (name == "--ports" && !AddPortList(value, o.m_ports)) {
            error = "bad value for --ports: " + std::string(value);
            return false;
        }
    }
    // With neither option given, the list gets the value m_nPort came in with, so after a
    // successful parse it holds at least one port.
    if (o.m_ports.empty())
        o.m_ports.push_back(o.m_nPort);
    // Compares each pair once: 8002,8003,8002 fails at i = 2, j = 0. Zero is exempt because every
    // 0 asks for a free port of its own, so "--ports 0,0" is valid.
    for (std::size_t i = 0; i < o.m_ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (o.m_ports[i] != 0 && o.m_ports[i] == o.m_ports[j]) {
                error = "port " + std::to_string(o.m_ports[i]) + " given twice";
                return false;
            }
    // Checked after the loop so that the order of the two options does not matter.
    if (o.m_bSplit && o.m_bMerge) {
        error = "--split and --merge exclude each other";
        return false;
    }
    return true;
}

// One raw string literal, so line breaks and quotes appear exactly as typed; a closing parenthesis
// directly followed by a double quote would end it early. The defaults and ranges in it are plain
// text, not taken from the constants or the option table, so a change there has to be repeated
// here. The pointer refers to static storage and must not be freed.
const char* GatewayUsage() {
    return R"(usage: tavrin-gateway [options]

A stand-in gateway for the Tavrin display: it serves every display that connects, each on
its own connection, from one router. On each connection it reports the primary state,
downloads a 32 KB router image in 254 counted messages, sends the sources' descriptions,
acknowledges heartbeats, polls the display's status and checks every frame the display
sends. Faults it finds are printed as lines starting with "fault:".

Connection
  --listen ADDR           address to listen on (default 127.0.0.1)
  --port N                TCP port (default 8002); 0 picks a free port. The first line on
                          stdout is "listening on ADDR:PORT". Given more than once, every
                          port serves the same router (two gateways of one router): each
                          prints its "listening on" line, in the order given
  --ports N,N...          the same as one --port for each port of the list
  --control N             take port commands on 127.0.0.1:N (0 picks a free port; see
                          "Control channel" below) and print
                          "control on 127.0.0.1:N" after the "listening on" lines
  --max-seconds S         stop by itself after S seconds (default: run until a signal)

Behaviour
  --primary-error         report a primary error on connect, and primary OK only after
                          --primary-error-hold S seconds (default 2)
  --no-ack                never acknowledge heartbeats (the display's watchdog resets the link)
  --poll-interval S       send the status poll every S seconds after the download
                          (default 10, 0 = never) and check the reply
  --image FILE            serve this 32768-byte image instead of the built-in demo router
                          (no descriptions are sent with it)

Demo (changes what the display shows, every --demo-interval S seconds, default 3)
  --demo                  route the next source of a cycle to the monitored crosspoint and
                          set its tally, with memory writes, a crosspoint change record and a
                          description message
  --dst N                 monitored destination 1-1024 (default 1)
  --level N               monitored level 1-8 (default 1)
  --tally N               monitored tally group 1-8 (default 1)
  --demo-tally-only       keep the routed source and only switch its tally between red and
                          off (one memory write a step)

Misbehaviour (for tests)
  --split                 send every frame one byte per write
  --merge                 coalesce the frames of each turn into one write
  --bad-length            after the 254 download messages, send one frame whose length
                          field is 0x0200 (514 bytes), then continue normally
  --close-after S         close the connection cleanly S seconds after the download
  --reset-after S         reset the connection (SO_LINGER 0) S seconds after the download

Benchmark
  --live-flood N          after the download, send N live memory writes, each as soon as the
                          previous one is acknowledged, and print
                          "flood: frames=N rate=R/s median_us=M p99_us=P"
  --exit-after-flood      stop once the flood line is printed
  --flood-after S         begin the flood S seconds after the download instead of at once
                          (a hub publishes the whole router after each download first)
  --flood-tally           each flood frame writes one tally group's block instead, the groups in
                          turn, with new values for sources 1-64 (every tally changes)
  --download-window N     keep at most N download messages unacknowledged (default: send
                          all 254 at once), and print "download: messages=254 ms=T" with the
                          time from the image request to the last acknowledgement
  --tally-flips N         after the download, every --flip-interval S seconds (default 0.1)
                          set the tallies of sources 1-4 in group 1 all to 3, then all to 0,
                          and so on, N times, one memory write each; prints
                          "flip: n=K value=V t_us=T" with the send time on the monotonic clock
  --flip-route N          each flip routes the next source S of 1-N (1, 2, ... N, 1, ...)
                          to the monitored crosspoint (--dst, --level) instead, in the same
                          turn as a new tally for S alone (3 or 0, the opposite of its last
                          turn's, and of its neighbour's), and the line ends in " source=S"
                          with V the tally of S: every flip shows another source and tally,
                          and each source's tally holds until its next turn N flips later
  --stamp-demo            print "demo-sent T" just before each demo step is sent, T the
                          monotonic clock in microseconds (for wire-to-glass timing)

Several ports
  Every connection on any port sees the same router memory and the same live changes (the
  demo steps and the tally flips go to every display whose download is out; they start with
  the first such display and stop when none is left). The status polls, --close-after,
  --reset-after and the flood belong to each connection alone. With more than one port each
  "connection from ADDR:PORT" line ends in " on port N".

Control channel (--control)
  One command a line, answered by one line: "ok", or "error " and the reason.
    close N     drop every connection on port N and stop listening on it
    stall N     keep port N's connections open but send, read and answer nothing (a
                half-open gateway); what would have gone out waits and goes out on restore;
                new connections are accepted and stalled too
    refuse N    stop listening on port N (new connections are refused); its connections
                go on
    restore N   undo close, stall and refuse: listen again and send what waited
    ports       answers "ok" and, for each port, " N:listening" or " N:refusing", with
                "+stalled" after it while the port is stalled
  N is the port as its "listening on" line shows it. Every command that changes a port
  prints "port N: closed" (stalled, refusing, restored) on stdout.

Other
  --verbose               log every frame (direction, command, bytes) and every check
  --help                  show this text

SIGINT and SIGTERM stop the gateway cleanly (exit code 0). Exit code 1: the address cannot
be listened on; 2: bad options or a bad image file.
)";
}
