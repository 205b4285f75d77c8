/*
 * Drives a CWatchBoard with a stream of bytes and checks it against a plain reference recomputed
 * from the router image. Run builds a CCheck, which adds watches for two recording outputs, makes
 * a first download and then repeats OneRead. A read notes the expected states, sends the board a
 * download, a moved main crosspoint or a few messages, follows along in the reference, ends the
 * read, and compares the values and what the recorders were told. Board and reference share
 * m_image and m_desc, so a write goes into them before the board hears of it. The result is empty
 * on agreement, otherwise the first fault with its read number.
 */
#include "tests/image/board_differential.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "image/watch_board.h"
#include "tests/image/image_scribbler.h"

namespace board_check {

namespace {

// Watches that meet in the interesting places: a few destinations on a few levels, sources
// in both banks, every tally group, both name modes; two outputs watching overlapping sets.
CrosspointWatch PickWatch(int b) {
    static constexpr int kDst[] = {1, 2, 3, 512, 513, 1024};
    static constexpr int kLevel[] = {1, 2, 8};
    // The number is taken apart digit by digit in mixed radix, so 288 values in a row cover each
    // combination once. For b = 200: 200 % 6 = 2 gives destination 3, 33 % 3 = 0 gives level 1, 11
    // % 8 = 3 gives group 4, and 200 / 144 = 1 picks the description.
    return CrosspointWatch{kDst[b % 6], kLevel[(b / 6) % 3], 1 + (b / 18) % 8,
                           (b / 144) % 2 == 1};
}

// A key of the router-wide view as one number: kind, then its two numbers.
int KeyCode(const CRouterKey& k) {
    // Codes stay distinct while levels and groups are below 10 and numbers below 10000. A source
    // goes in nA and may pass 10, which runs into the next kind's range: source 12 adds 120000. It
    // still meets no crosspoint or tally key, because its nB is 0 and theirs start at 1.
    return static_cast<int>(k.eKind) * 100000 + k.nA * 10000 + k.nB;
}

// Keeps what one output was told, as sets, so being told twice in a read counts once. CCheck
// empties told and routerTold before each checked EndRead; slots stays for the whole run.
class CRecorder : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) override {
        told.insert(changed.begin(), changed.end());
    }
    void OnLinkChanged(const CWatchBoard&) override {}
    void OnRouterChanged(const CWatchBoard& board) override {
        for (const CRouterKey& k : board.Router()->Changed()) {
            routerTold.insert(KeyCode(k));
        }
    }
    std::set<int> told;
    std::set<int> routerTold;
    std::vector<int> slots;
};

// The whole router recomputed naively from the image after every message: a memory write or
// an extended write reads everything, a record sets level 1 of its destination until then.
struct CRouterReference {
    // Flat tables, one block of MAX_NUMBER entries per level or group, all counted from 1 outside:
    // level 2, destination 3 is at index MAX_NUMBER + 2.
    std::vector<int> xpt = std::vector<int>(LEVELS * MAX_NUMBER);
    std::vector<std::string> name = std::vector<std::string>(ROUTER_SOURCES);
    std::vector<std::string> desc = std::vector<std::string>(ROUTER_SOURCES);
    std::vector<int> tally = std::vector<int>(TALLY_GROUPS * MAX_NUMBER);

    void Names(const RouterImage& image, const DescriptionTable& d) {
        for (int l = 1; l <= LEVELS; ++l) {
            for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
                xpt[(l - 1) * MAX_NUMBER + dst - 1] = image.CrosspointSource(dst, l);
            }
        }
        for (int s = 1; s <= ROUTER_SOURCES; ++s) {
            // A source above MAX_NUMBER gets its name on the first pass, while the entry is still
            // empty, and keeps it; later passes refresh only its description. This relies on the
            // same object being reused from read to read.
            if (s > MAX_NUMBER && !name[s - 1].empty()) {
                desc[s - 1].assign(reinterpret_cast<const char*>(d.Entry(s - 1)), DESC_ENTRY_SIZE);
                continue; // no name entry: always dots
            }
            char text[CROSSPOINT_TEXT_SIZE + 1];
            // The false asks for the name, not the description, which is compared on its own as
            // DESC_ENTRY_SIZE raw bytes.
            CrosspointModel::SourceText(s, false, image, d, text);
            name[s - 1] = text;
            desc[s - 1] =
                std::string(reinterpret_cast<const char*>(d.Entry(s - 1)), DESC_ENTRY_SIZE);
        }
    }
    void Full(const RouterImage& image, const DescriptionTable& d) {
        Names(image, d);
        for (int g = 1; g <= TALLY_GROUPS; ++g) {
            for (int s = 1; s <= MAX_NUMBER; ++s) {
                tally[(g - 1) * MAX_NUMBER + s - 1] = image.TallyState(s, g);
            }
        }
    }
    void Record(int dst, int source) {
        // CCheck also sends destinations beyond the tables, such as 4095; the bound keeps one
        // above MAX_NUMBER from writing outside them. The index has no level term because a record
        // touches level 1 only.
        if (dst >= 1 && dst <= MAX_NUMBER) {
            xpt[dst - 1] = source;
        }
    }
    // Everything from the image, then the records that still hold.
    void Recompute(const RouterImage& image, const DescriptionTable& d,
                   const std::map<int, int>& held) {
        Full(image, d);
        for (const auto& [dst, source] : held) {
            Record(dst, source);
        }
    }
    // The first key whose value differs from the view's, or an empty text; keys whose value
    // differs from before must be in told.
    std::string Compare(const CRouterModel& v, const CRouterReference& before,
                        const std::set<int>& told) const {
        for (int l = 1; l <= LEVELS; ++l) {
            for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
                const int i = (l - 1) * MAX_NUMBER + dst - 1;
                if (v.Crosspoint(l, dst) != xpt[i]) {
                    return "router xpt " + std::to_string(l) + "/" + std::to_string(dst);
                }
                // The check runs one way: a changed value must have been told, but a key told
                // without a change passes. The watches' slots are held to the stricter rule in
                // OneRead.
                if (xpt[i] != before.xpt[i] &&
                    told.count(KeyCode({CRouterKey::EKind::XPT, l, dst})) == 0) {
                    return "router xpt change untold";
                }
            }
        }
        for (int s = 1; s <= ROUTER_SOURCES; ++s) {
            if (v.Name(s) != name[s - 1] || v.Description(s) != desc[s - 1]) {
                return "router source " + std::to_string(s);
            }
            if ((name[s - 1] != before.name[s - 1] || desc[s - 1] != before.desc[s - 1]) &&
                told.count(KeyCode({CRouterKey::EKind::SOURCE, s, 0})) == 0) {
                return "router source change untold";
            }
        }
        for (int g = 1; g <= TALLY_GROUPS; ++g) {
            for (int s = 1; s <= MAX_NUMBER; ++s) {
                const int i = (g - 1) * MAX_NUMBER + s - 1;
                if (v.Tally(g, s) != tally[i]) {
                    return "router tally " + std::to_string(g) + "/" + std::to_string(s);
                }
                if (tally[i] != before.tally[i] &&
                    told.count(KeyCode({CRouterKey::EKind::TALLY, g, s})) == 0) {
                    return "router tally change untold";
                }
            }
        }
        return {};
    }
};

struct State {
    int nSource;
    int nTally;
    std::string strText;
    bool operator==(const State&) const = default;
};

// Copies the text, so the state can still be compared after the model has moved on.
State Of(const CrosspointModel& m) {
    return State{m.Source(), m.Tally(), std::string(m.Text())};
}

std::string Describe(const char* what, int slot, const CrosspointWatch& w, const State& got,
                     const State& want) {
    return std::string(what) + ": slot " + std::to_string(slot) + " (dst " +
           std::to_string(w.nDst) + " level " + std::to_string(w.nLevel) + " group " +
           std::to_string(w.nTallyGroup) + (w.bDescription ? " desc" : "") + ") holds source " +
           std::to_string(got.nSource) + " \"" + got.strText + "\" tally " +
           std::to_string(got.nTally) + ", the reference source " + std::to_string(want.nSource) +
           " \"" + want.strText + "\" tally " + std::to_string(want.nTally);
}

class CCheck {
public:
    // Keeps a reference to next, which must therefore outlive the check.
    explicit CCheck(const NextByte& next) : m_next(next) {}

    std::string Run(int maxReads) {
        // The outputs' slots, some shared, one following the main crosspoint.
        const int watches = 2 + Byte() % 12;
        // With 2 to 13 watches dealt out in turn, both outputs have at least one. Each watch is
        // pushed right after its AddWatch, so that its index in m_watches equals its slot number.
        for (int i = 0; i < watches; ++i) {
            CRecorder& out = m_outputs[i % 2];
            const int b = Word();
            const CrosspointWatch w = PickWatch(b);
            out.slots.push_back(m_board.AddWatch(&out, w));
            m_watches.push_back(w);
        }
        m_board.SetMainWatch(PickWatch(Byte()));
        m_outputs[1].slots.push_back(m_board.AddMainWatch(&m_outputs[1]));
        // The main slot is added last and takes the last index, which m_nMainRef remembers so that
        // a later move can replace its watch.
        m_watches.push_back(m_board.Main().Watch());
        m_nMainRef = static_cast<int>(m_watches.size()) - 1;
        for (CRecorder& out : m_outputs) {
            m_board.AddConsumer(&out);
        }
        Download();
        // Closes the first download before the checked reads. Otherwise its changes would come out
        // in read 0, whose earlier states already include them, and count as told without a
        // change.
        m_board.EndRead();
        // The read in which the bytes run out is still completed, on zeros, and checked; the loop
        // stops after it. With no bytes at all only the setup runs.
        for (int read = 0; read < maxReads && !m_bEnd; ++read) {
            std::string fault = OneRead();
            if (!fault.empty()) {
                return "read " + std::to_string(read) + ": " + fault;
            }
        }
        return {};
    }

private:
    int Byte() {
        const int b = m_next();
        if (b < 0) {
            // From here on the answer is 0, so a sequence already begun can finish with valid
            // choices.
            m_bEnd = true;
            return 0;
        }
        return b & 0xFF;
    }
    // Two bytes, low first, whichever order the compiler evaluates operands in.
    int Word() {
        auto byte = [this] { return Byte(); };
        return image_scribbler::Word(byte);
    }

    // What a watch shows, recomputed naively from the image and the records that hold.
    State Naive(const CrosspointWatch& w) const {
        const auto held = m_held.find(w.nDst);
        // A held record overrides the image on level 1 only. After a record of source 510 for
        // destination 2, a level 1 watch there expects 510, while a level 2 watch still reads the
        // image.
        const int source = w.nLevel == 1 && held != m_held.end()
                               ? held->second
                               : m_image.CrosspointSource(w.nDst, w.nLevel);
        char text[CROSSPOINT_TEXT_SIZE + 1];
        CrosspointModel::SourceText(source, w.bDescription, m_image, m_desc, text);
        return State{source, CrosspointModel::SourceTally(source, w.nTallyGroup, m_image),
                     text};
    }

    // A new connection's download: the image changes in many places, then everything is read.
    void Download() {
        for (int i = 0; i < 64; ++i) {
            Scribble();
        }
        m_board.OnDownloadComplete(m_image, m_desc);
        // The download is a full readout, so no earlier record outlasts it.
        m_held.clear();
        m_router.Recompute(m_image, m_desc, m_held);
    }

    // Writes a few bytes of the image; returns the range written.
    std::pair<int, int> Scribble(int bankBit = 0) {
        return image_scribbler::Scribble(m_image, [this] { return Byte(); }, bankBit);
    }

    void MemoryWrite() {
        const auto [first, end] = Scribble();
        m_board.OnMemoryWrite(m_image, m_desc, first, end);
        // Records are dropped whichever range was written, even one far from their destinations.
        m_held.clear();
        m_router.Recompute(m_image, m_desc, m_held);
    }

    void Record() {
        static constexpr int kDst[] = {1, 2, 3, 4, 512, 513, 1024, 4095};
        const int dst = kDst[Byte() % 8];
        // Gives 0 to 23, or 510 to 533, so sources fall on both sides of 512, and 0 lies below the
        // first source of the router view.
        const int source = Byte() % 24 + (Byte() % 4 == 0 ? 510 : 0);
        m_board.OnCrosspointRecord(dst, source, m_image, m_desc);
        // A second record for the same destination replaces the first.
        m_held[dst] = source;
        m_router.Record(dst, source);
    }

    // An extended write, read out in full: bank-1 bytes, a description, or nothing stored.
    void ExtWrite() {
        const int form = Byte() % 3;
        if (form == 0) {
            const auto [first, end] = Scribble(BANK_SIZE);
            m_board.OnExtWrite(m_image, m_desc, first, end, 0);
        } else if (form == 1) {
            std::uint8_t text[DESC_ENTRY_SIZE];
            // One letter fills the whole entry, with no terminator.
            std::memset(text, 'a' + Byte() % 26, sizeof text);
            const int bank = Byte() % 2;
            const int number = 1 + Byte() % 24;
            m_desc.StoreDescription(bank, number, text);
            // The empty range 0, 0 says that no image bytes changed, and the last argument names
            // the description. It is never 0 here because number starts at 1; bank 1, number 5
            // gives DESC_NUMBERS + 5.
            m_board.OnExtWrite(m_image, m_desc, 0, 0, DESC_NUMBERS * bank + number);
        } else {
            m_board.OnExtWrite(m_image, m_desc, 0, 0, 0);
        }
        // Done for all three forms: even an extended write that stored nothing ends the held
        // records.
        m_held.clear();
        m_router.Recompute(m_image, m_desc, m_held);
    }

    std::string OneRead() {
        std::vector<State> before;
        // Must come before the action, since Naive reads the live image and records.
        for (const CrosspointWatch& w : m_watches) {
            before.push_back(Naive(w));
        }
        const CRouterReference routerBefore = m_router;
        bool bMoved = false;
        const int action = Byte() % 32;
        if (action == 0) {
            Download(); // a new connection
        } else if (action == 1) {
            // The setup moves the main crosspoint: its slots read the new one at once.
            const CrosspointWatch w = PickWatch(Word());
            // Compared before SetMainWatch replaces the old watch; moving to the same crosspoint
            // is no move.
            bMoved = !(w == m_board.Main().Watch());
            m_board.SetMainWatch(w);
            m_watches[m_nMainRef] = w;
        } else {
            const int messages = 1 + Byte() % 5;
            for (int i = 0; i < messages; ++i) {
                // Of eight kinds, four are memory writes, two records and two extended writes. Up
                // to five are mixed in one read, so records get overridden before the board
                // reports.
                const int kind = Byte() % 8;
                if (kind < 4) {
                    MemoryWrite();
                } else if (kind < 6) {
                    Record();
                } else {
                    ExtWrite();
                }
            }
        }
        // Emptied after the messages and just before EndRead, so only what EndRead itself tells is
        // counted.
        for (CRecorder& out : m_outputs) {
            out.told.clear();
            out.routerTold.clear();
        }
        m_board.EndRead();
        if (std::string fault =
                m_router.Compare(*m_board.Router(), routerBefore, m_outputs[0].routerTold);
            !fault.empty()) {
            return fault;
        }

        for (CRecorder& out : m_outputs) {
            for (int slot : out.slots) {
                const CrosspointWatch& w = m_watches[slot];
                const State got = Of(m_board.State(slot));
                const State want = Naive(w);
                if (!(m_board.Watch(slot) == w)) {
                    return "slot " + std::to_string(slot) + " watches another crosspoint";
                }
                if (!(got == want)) {
                    return Describe("state", slot, w, got, want);
                }
                // Only the ends of the read count: a source going 3, 7, 3 within one read is no
                // change, and telling it is a fault. A moved main slot must be told even if the
                // new crosspoint shows the same state.
                const bool changed = !(want == before[slot]) || (slot == m_nMainRef && bMoved);
                if (changed != (out.told.count(slot) == 1)) {
                    // Here the text's "reference" part holds the state before the read, not the
                    // expected one, to show what did or did not change.
                    return Describe(changed ? "not told of a change" : "told of no change", slot,
                                    w, got, before[slot]);
                }
            }
        }
        return {};
    }

    const NextByte& m_next;
    bool m_bEnd = false;
    RouterImage m_image;
    DescriptionTable m_desc;
    CWatchBoard m_board;
    std::array<CRecorder, 2> m_outputs;
    // By slot number (the board numbers slots in the order they are added).
    std::vector<CrosspointWatch> m_watches;
    int m_nMainRef = -1;
    // Level-1 records since the last readout of the image.
    std::map<int, int> m_held;
    // Lives through the whole run; OneRead copies it before each action to know which router
    // values changed.
    CRouterReference m_router;
};

} // namespace

std::string Run(const NextByte& next, int maxReads) {
    CCheck check(next);
    return check.Run(maxReads);
}

} // namespace board_check
