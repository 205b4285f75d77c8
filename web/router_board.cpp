#include "web/router_board.h"

#include "image/image_layout.h"
#include "web/json_text.h"

namespace web {

int CRouterBoard::Rows() {
    return MAX_NUMBER;
}

int CRouterBoard::Want(CWatchBoard& board, IWatchConsumer* pOwner, int nLevel, int nGroup) {
    for (int i = 0; i < Count(); ++i) {
        if (m_Sets[i].nLevel == nLevel && m_Sets[i].nGroup == nGroup) {
            return i;
        }
    }
    if (Count() >= MAX_ROUTER_SETS) {
        return -1;
    }
    Set set;
    set.nLevel = nLevel;
    set.nGroup = nGroup;
    set.changed.assign(static_cast<std::size_t>(Rows()) + 1, false);
    for (int dst = 1; dst <= Rows(); ++dst) {
        for (const bool bDescription : {false, true}) {
            const int slot =
                board.AddWatch(pOwner, CrosspointWatch{dst, nLevel, nGroup, bDescription});
            if (dst == 1 && !bDescription) {
                set.nFirstSlot = slot;
            }
            if (static_cast<int>(m_placeOfSlot.size()) <= slot) {
                m_placeOfSlot.resize(static_cast<std::size_t>(slot) + 1);
            }
            m_placeOfSlot[slot] = Place{Count(), dst};
        }
    }
    m_Sets.push_back(std::move(set));
    return Count() - 1;
}

void CRouterBoard::MarkSlots(std::span<const int> changed) {
    for (const int slot : changed) {
        if (slot < 0 || slot >= static_cast<int>(m_placeOfSlot.size()) ||
            m_placeOfSlot[slot].nSet < 0) {
            continue;
        }
        const Place& place = m_placeOfSlot[slot];
        auto mark = m_Sets[place.nSet].changed[place.nDst];
        if (!mark) {
            mark = true;
            ++m_nChanged;
        }
    }
}

std::string CRouterBoard::Json(const CWatchBoard& board, int set, int dst) const {
    const int nameSlot = m_Sets[set].nFirstSlot + 2 * (dst - 1);
    std::string out = "{\"d\":" + std::to_string(dst);
    if (!board.HasTruth()) {
        return out + ",\"s\":0,\"n\":\"\",\"x\":\"\",\"t\":0}";
    }
    const CrosspointModel& name = board.State(nameSlot);
    const CrosspointModel& description = board.State(nameSlot + 1);
    out += ",\"s\":" + std::to_string(name.Source()) + ",\"n\":\"";
    AppendJsonCp1252(out, name.Text());
    out += "\",\"x\":\"";
    AppendJsonCp1252(out, description.Text());
    out += "\",\"t\":" + std::to_string(name.Tally()) + "}";
    return out;
}

std::vector<int> CRouterBoard::TakeChanged(int set) {
    std::vector<int> rows;
    std::vector<bool>& changed = m_Sets[set].changed;
    for (int dst = 1; dst <= Rows(); ++dst) {
        if (changed[dst]) {
            changed[dst] = false;
            rows.push_back(dst);
            --m_nChanged;
        }
    }
    return rows;
}

} // namespace web
