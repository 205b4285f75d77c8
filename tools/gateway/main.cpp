// tavrin-gateway: a stand-in gateway for the display, for demos, tests and benchmarks.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gateway/demo_router.h"
#include "tools/gateway/gateway_options.h"
#include "tools/gateway/gateway_server.h"
#include "tools/gateway/gateway_signals.h"
#include "tools/gateway/gateway_router.h"

namespace {

// Usage errors go to stderr: stdout belongs to the lines scripts read.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "tavrin-gateway: %s\n(see --help)\n", message.c_str());
    return GW_EXIT_USAGE;
}

// Reads the whole file into memory before Load judges it. A file that cannot be opened and one
// that Load refuses both come back as false with error filled in for UsageError; on success error
// is left untouched.
bool LoadImageFile(const std::string& path, CGatewayRouter& router, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read image file " + path;
        return false;
    }
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (!router.Load(bytes)) {
        error = "image file " + path + " has " + std::to_string(bytes.size()) +
                " bytes; a router image has exactly " + std::to_string(IMAGE_SIZE);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CGatewayOptions options;
    std::string error;
    if (!ParseGatewayOptions(argc, argv, options, error))
        return UsageError(error);
    if (options.m_bHelp) {
        std::fputs(GatewayUsage(), stdout);
        return GW_EXIT_OK;
    }
    CGatewayRouter router;
    // A named image that fails to load ends the program; it never falls back to the demo router.
    if (options.m_strImage.empty())
        FillDemoRouter(router);
    else if (!LoadImageFile(options.m_strImage, router, error))
        return UsageError(error);
    // Installed before serving starts; until here SIGINT and SIGTERM still have the effect they
    // had at startup.
    InstallStopHandlers();
    return RunGatewayServer(options, router);
}
