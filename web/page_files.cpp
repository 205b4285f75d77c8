// The pages are compiled in as Qt resources (web/CMakeLists.txt); this is the one place the
// server reads them, once, when it is made.
#include <QFile>

#include "web/server_core.h"

namespace web {

namespace {

std::string Resource(const char* pszPath) {
    QFile file(QString::fromLatin1(pszPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

CPageFiles CPageFiles::Load() {
    return {Resource(":/web/index.html"), Resource(":/web/umd.html"), Resource(":/web/tally.css"),
            Resource(":/web/tally.js"), Resource(":/web/router.html")};
}

} // namespace web
