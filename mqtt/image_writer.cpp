/*
 * Encodes crosspoints, names, tallies and descriptions into the byte layout of the router image
 * and the description table. The setters for the image work out an offset, build the bytes and
 * pass them to Write, which skips equal bytes and widens one pending range that TakeRange hands
 * out and clears. Names also share a table of prefixes, whose texts and use counts are kept in the
 * writer and not read back from the image, so a writer must stay with the image it has been
 * filling. Descriptions go to their own table and leave the pending range alone.
 */
#include "mqtt/image_writer.h"

#include <algorithm>
#include <cstring>

namespace {

// Numbers count from 1 through both banks; Bank and InBank split one into its bank and its number
// there, again from 1. With 512 numbers to a bank, 513 is number 1 of bank 1.
int Bank(int number) {
    return number < FIRST_BANK1_NUMBER ? 0 : 1;
}
int InBank(int number) {
    return number < FIRST_BANK1_NUMBER ? number : number - BANK_NUMBERS;
}
// The blocks lie in two separate runs of four groups, so group 6 is the second block of the second
// run.
int TallyBlock(int group) {
    return group <= 4 ? TALLY_GROUPS_1_4 + TALLY_BLOCK_SIZE * (group - 1)
                      : TALLY_GROUPS_5_8 + TALLY_BLOCK_SIZE * (group - 5);
}

} // namespace

// The offset counts through the whole image and is split into bank and place for StoreBytes.
void CImageWriter::Write(RouterImage& image, int offset, const std::uint8_t* data, int count) {
    if (std::memcmp(image.Data() + offset, data, std::size_t(count)) == 0) {
        return;
    }
    image.StoreBytes(offset / BANK_SIZE, offset % BANK_SIZE, data, count);
    // The range spans all writes since the last take, untouched bytes between them included: two
    // bytes at 100 and two at 200 give [100, 202).
    m_first = m_first < 0 ? offset : std::min(m_first, offset);
    m_end = std::max(m_end, offset + count);
}

// Leaves both outputs untouched when nothing is pending. A successful call empties the range, so
// its caller must pass it on.
bool CImageWriter::TakeRange(int* pFirst, int* pEnd) {
    if (m_first < 0) {
        return false;
    }
    *pFirst = m_first;
    *pEnd = m_end;
    m_first = m_end = -1;
    return true;
}

void CImageWriter::SetCrosspoint(RouterImage& image, int level, int dst, int source) {
    if (dst < 1 || dst > MAX_NUMBER || level < 1 || level > LEVELS) {
        return;
    }
    const int offset = BANK_SIZE * Bank(dst) + XPT_TABLES + XPT_TABLE_SIZE * (level - 1) +
                       XPT_ENTRY_SIZE * (InBank(dst) - 1);
    // Twelve bits of the source are kept, the high four first: 300 is 0x12C and is stored as 0x01,
    // 0x2C.
    const std::uint8_t entry[2] = {static_cast<std::uint8_t>((source >> 8) & 0x0F),
                                   static_cast<std::uint8_t>(source & 0xFF)};
    Write(image, offset, entry, 2);
}

int CImageWriter::PrefixFor(RouterImage& image, std::string_view text) {
    // Entry 0 is never used: a name with prefix bits 0 and number 000 reads as no name.
    int free = -1;
    for (int i = 1; i < PREFIX_SLOTS; ++i) {
        // A text stays in its slot after its last name has gone and is found again without a
        // write. An empty text matches only a slot in use, since slots never filled are empty too.
        if ((m_uses[i] > 0 || !m_prefix[i].empty()) && m_prefix[i] == text) {
            return i;
        }
        if (m_uses[i] == 0 && free < 0) {
            free = i;
        }
    }
    if (free < 0) {
        return -1;
    }
    m_prefix[free] = std::string(text);
    // A shorter text is padded with zeros. The copy relies on SetName having limited the length to
    // PREFIX_TEXT_SIZE.
    std::uint8_t bytes[PREFIX_TEXT_SIZE] = {};
    std::memcpy(bytes, text.data(), text.size());
    // The offset has no bank part: names of both banks draw on this one table.
    Write(image, PREFIX_TABLE + PREFIX_ENTRY_SIZE * free, bytes, PREFIX_TEXT_SIZE);
    return free;
}

bool CImageWriter::SetName(RouterImage& image, int source, std::string_view name) {
    if (source < 1 || source > MAX_NUMBER) {
        return name == "......."; // sources beyond the table read as dots anyway
    }
    std::uint8_t entry[2] = {0, 0};
    int prefix = 0;
    if (name != ".......") {
        const std::size_t n = name.size();
        // The last three characters are the number and what precedes them is the prefix, which may
        // be empty.
        if (n < 3 || n > 3 + std::size_t(PREFIX_TEXT_SIZE)) {
            return false;
        }
        const std::string_view text = name.substr(0, n - 3);
        int d[3];
        for (int i = 0; i < 3; ++i) {
            d[i] = static_cast<unsigned char>(name[n - 3 + i]) - '0';
            // The characters after '9' up to '?' count as 10 to 15, which still fit in four bits.
            if (d[i] < 0 || d[i] > 15) {
                return false;
            }
        }
        if (text.find('\0') != std::string_view::npos) {
            return false;
        }
        // Plain naming: three BCD digits in bank 0, a 10-bit number in bank 1.
        if (Bank(source) == 0) {
            entry[0] = static_cast<std::uint8_t>(d[0]);
            entry[1] = static_cast<std::uint8_t>((d[1] << 4) | d[2]);
        } else {
            const int number = d[0] * 100 + d[1] * 10 + d[2];
            // Only the first digit may exceed 9 here, which is how numbers from 1000 are written:
            // ":23" is 10 * 100 + 2 * 10 + 3 = 1023, the most ten bits hold.
            if (d[1] > 9 || d[2] > 9 || number > 1023) {
                return false;
            }
            entry[0] = static_cast<std::uint8_t>(number >> 8);
            entry[1] = static_cast<std::uint8_t>(number & 0xFF);
        }
        // The old name's prefix is let go first: its entry may be the one this name takes.
        if (auto it = m_prefixOf.find(source); it != m_prefixOf.end()) {
            --m_uses[it->second];
            m_prefixOf.erase(it);
        }
        prefix = PrefixFor(image, text);
        if (prefix < 0) {
            return false;
        }
        ++m_uses[prefix];
        m_prefixOf[source] = prefix;
        // The prefix entry takes the upper four bits, above the number: CAM123 in bank 0 with
        // prefix entry 2 becomes 0x21, 0x23.
        entry[0] = static_cast<std::uint8_t>(entry[0] | (prefix << 4));
    } else if (auto it = m_prefixOf.find(source); it != m_prefixOf.end()) {
        // Seven dots need no prefix, so the old one is let go and the entry is written as two
        // zeros.
        --m_uses[it->second];
        m_prefixOf.erase(it);
    }
    const int offset =
        BANK_SIZE * Bank(source) + NAME_TABLE + NAME_ENTRY_SIZE * (InBank(source) - 1);
    Write(image, offset, entry, 2);
    return true;
}

// The block is rebuilt from nothing at each call, so values must hold every tallied source of this
// group and bank; one left out loses its tally.
void CImageWriter::SetTallies(RouterImage& image, int group, int bank,
                              const std::map<int, int>& values) {
    if (group < 1 || group > TALLY_GROUPS || bank < 0 || bank > 1) {
        return;
    }
    // Mask bit p stands for sources 4p+1 to 4p+4 of the bank; the set bits, in order, take the
    // data bytes one by one (the first 16 of them).
    std::uint8_t block[TALLY_BLOCK_SIZE] = {};
    std::uint8_t data[TALLY_MASK_SIZE * 8] = {};
    bool used[TALLY_MASK_SIZE * 8] = {};
    for (const auto& [source, value] : values) {
        const int index = InBank(source) - 1;
        if (Bank(source) != bank || index < 0 || index >= BANK_NUMBERS || (value & 3) == 0) {
            continue;
        }
        used[index / 4] = true;
        // Four sources share a byte, two bits each: source 6 has index 5, so its value 2 goes to
        // byte 1 shifted by 2, as 8.
        data[index / 4] =
            static_cast<std::uint8_t>(data[index / 4] | ((value & 3) << (2 * (index % 4))));
    }
    int next = 0;
    // Stops when the data bytes are used up. A mask bit is set only together with its data byte,
    // so the two stay in step for a reader that counts bits.
    for (int p = 0; p < TALLY_MASK_SIZE * 8 && next < TALLY_DATA_SIZE; ++p) {
        if (used[p]) {
            block[p / 8] = static_cast<std::uint8_t>(block[p / 8] | (1 << (p % 8)));
            block[TALLY_MASK_SIZE + next++] = data[p];
        }
    }
    Write(image, BANK_SIZE * bank + TallyBlock(group), block, TALLY_BLOCK_SIZE);
}

// False means either refused or already the same; in both cases the table is untouched.
bool CImageWriter::SetDescription(DescriptionTable& table, int source, std::string_view text) {
    if (source < 1 || source > DESC_ENTRIES || text.size() > std::size_t(DESC_ENTRY_SIZE)) {
        return false;
    }
    std::uint8_t entry[DESC_ENTRY_SIZE];
    if (text.empty()) {
        std::memset(entry, DESC_FILL, sizeof entry);
    } else {
        std::memset(entry, 0, sizeof entry);
        // A text of full length fills the entry and leaves no zero byte at its end.
        std::memcpy(entry, text.data(), text.size());
    }
    if (std::memcmp(table.Entry(source - 1), entry, sizeof entry) == 0) {
        return false;
    }
    // Entry counts from 0 through the whole table, while StoreDescription takes a block from 0 and
    // a number from 1 within it: source DESC_NUMBERS + 1 becomes block 1, number 1.
    table.StoreDescription((source - 1) / DESC_NUMBERS, (source - 1) % DESC_NUMBERS + 1, entry);
    return true;
}
