#include "web/display_board.h"

#include "web/json_text.h"

namespace web {

void CDisplayBoard::Add(const std::string& label, const CrosspointWatch& watch) {
    m_Displays.push_back(Display{label, CrosspointModel(watch), false});
}

void CDisplayBoard::Mark(Display& display) {
    if (!display.bChanged) {
        display.bChanged = true;
        ++m_nChanged;
    }
}

void CDisplayBoard::Load(const RouterImage& image, const DescriptionTable& descriptions) {
    for (Display& display : m_Displays) {
        if (display.model.OnMemoryWrite(image, descriptions)) {
            Mark(display);
        }
    }
}

bool CDisplayBoard::Apply(const RouterChanges& changes, const RouterImage& image,
                          const DescriptionTable& descriptions) {
    bool any = false;
    for (Display& display : m_Displays) {
        if (changes.Apply(display.model, image, descriptions)) {
            Mark(display);
            any = true;
        }
    }
    return any;
}

bool CDisplayBoard::SetWatch(int number, const CrosspointWatch& watch, const RouterImage* pImage,
                            const DescriptionTable& descriptions) {
    if (number < 1 || number > Count()) {
        return false;
    }
    Display& display = m_Displays[number - 1];
    if (display.model.Watch() == watch) {
        return false;
    }
    display.model.SetWatch(watch);
    display.model.Clear();
    if (pImage != nullptr) {
        display.model.OnMemoryWrite(*pImage, descriptions);
    }
    Mark(display);
    return true;
}

std::string CDisplayBoard::Json(int number) const {
    const Display& display = m_Displays.at(number - 1);
    return DisplayJson(number, display.strLabel, display.model.Source(), display.model.Text(),
                       display.model.Tally());
}

std::vector<int> CDisplayBoard::TakeChanged() {
    std::vector<int> numbers;
    numbers.reserve(m_nChanged);
    for (int i = 0; i < Count(); ++i) {
        if (m_Displays[i].bChanged) {
            m_Displays[i].bChanged = false;
            numbers.push_back(i + 1);
        }
    }
    m_nChanged = 0;
    return numbers;
}

} // namespace web
