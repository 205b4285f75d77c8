/*
 * Turns a list of displays into wire units appended to out. Versions 3.1 and 4.0 give one
 * fixed-size unit per display, in list order; 5.0 runs the list through a packer that lives for
 * one call, so no packet spans two calls.
 */
#include "outputs/tsl_encoder.h"

#include "outputs/tsl_messages.h"

void EncodeTsl(TslProtocol eProtocol, int screen, bool bStream,
               std::span<const TslDisplayMessage> displays, std::vector<TslPacket>& out) {
    switch (eProtocol) {
    case TslProtocol::V31:
        for (const TslDisplayMessage& d : displays) {
            const Tsl31Message m = BuildTsl31Message(d.nIndex, d.text, d.nTally);
            out.emplace_back(m.begin(), m.end());
        }
        break;
    case TslProtocol::V40:
        for (const TslDisplayMessage& d : displays) {
            const Tsl40Message m = BuildTsl40Message(d.nIndex, d.text, d.nTally);
            out.emplace_back(m.begin(), m.end());
        }
        break;
    case TslProtocol::V50: {
        CTsl5Packer packer(screen, bStream);
        for (const TslDisplayMessage& d : displays) {
            packer.Add(d.nIndex, d.text, d.nTally);
        }
        // The packer holds its packets until this call; an empty list adds none.
        packer.Finish(out);
        break;
    }
    }
}
