/*
 * Copies the image out of a router that lives only for the call.
 */
#include "tests/tsl/demo_image.h"

#include "tools/gateway/demo_router.h"
#include "tools/gateway/gateway_router.h"

std::vector<std::uint8_t> DemoImage(const std::vector<TallySetting>& tallies) {
    CGatewayRouter router;
    FillDemoRouter(router);
    // Applied after the fill, in list order: the last value for a source and group wins.
    for (const TallySetting& t : tallies) {
        router.SetTally(t.nSource, t.nGroup, t.nValue);
    }
    return std::vector<std::uint8_t>(router.Data(), router.Data() + IMAGE_SIZE);
}
