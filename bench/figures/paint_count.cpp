// libtavrin-paint-count.so, loaded with LD_PRELOAD into the display for the figures: counts
// how often the window's pixels reach the X server. Qt's backing store sends the painted
// region to the window as shared-memory images (xcb_shm_put_image) or copies it from a
// server-side pixmap (xcb_copy_area), then flushes the connection; one flush after one or
// more such transfers is one screen update. The counts live in a small shared file named by
// TAVRIN_PAINT_COUNT_FILE, so they can be read at any moment, also after the process has
// been killed: three unsigned 64-bit words, updates, transfers, flushes.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

struct Counters {
    std::atomic<std::uint64_t> updates;
    std::atomic<std::uint64_t> transfers;
    std::atomic<std::uint64_t> flushes;
};

Counters* g_pCounters = nullptr;
std::atomic<std::uint64_t> g_nTransfersSinceFlush{0};

__attribute__((constructor)) void OpenCounters() {
    const char* path = std::getenv("TAVRIN_PAINT_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, sizeof(Counters)) != 0) {
        return;
    }
    void* p = mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) {
        g_pCounters = static_cast<Counters*>(p);
    }
}

void CountTransfer() {
    if (g_pCounters != nullptr) {
        g_pCounters->transfers.fetch_add(1, std::memory_order_relaxed);
        g_nTransfersSinceFlush.fetch_add(1, std::memory_order_relaxed);
    }
}

// The real function: next in the global scope, else in its library, which the toolkit's
// platform plugin may have loaded into a scope of its own.
template <class F> F Next(const char* name, const char* library) {
    void* p = dlsym(RTLD_NEXT, name);
    if (p == nullptr) {
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        p = handle != nullptr ? dlsym(handle, name) : nullptr;
    }
    if (p == nullptr) {
        abort(); // nothing to forward to: better a clear stop than a wrong figure
    }
    return reinterpret_cast<F>(p);
}

} // namespace

extern "C" xcb_void_cookie_t xcb_copy_area(xcb_connection_t* c, xcb_drawable_t src,
                                           xcb_drawable_t dst, xcb_gcontext_t gc, int16_t sx,
                                           int16_t sy, int16_t dx, int16_t dy, uint16_t w,
                                           uint16_t h) {
    using Fn =
        xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_drawable_t, xcb_gcontext_t,
                              int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t);
    static const Fn next = Next<Fn>("xcb_copy_area", "libxcb.so.1");
    CountTransfer();
    return next(c, src, dst, gc, sx, sy, dx, dy, w, h);
}

// libxcb-shm's request (its header is not needed for one prototype).
extern "C" xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable,
                                               xcb_gcontext_t gc, uint16_t total_width,
                                               uint16_t total_height, uint16_t src_x,
                                               uint16_t src_y, uint16_t src_width,
                                               uint16_t src_height, int16_t dst_x, int16_t dst_y,
                                               uint8_t depth, uint8_t format, uint8_t send_event,
                                               uint32_t shmseg, uint32_t offset) {
    using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t,
                                     uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, int16_t,
                                     int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    static const Fn next = Next<Fn>("xcb_shm_put_image", "libxcb-shm.so.0");
    CountTransfer();
    return next(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height,
                dst_x, dst_y, depth, format, send_event, shmseg, offset);
}

extern "C" int xcb_flush(xcb_connection_t* c) {
    using Fn = int (*)(xcb_connection_t*);
    static const Fn next = Next<Fn>("xcb_flush", "libxcb.so.1");
    if (g_pCounters != nullptr) {
        g_pCounters->flushes.fetch_add(1, std::memory_order_relaxed);
        if (g_nTransfersSinceFlush.exchange(0, std::memory_order_relaxed) > 0) {
            g_pCounters->updates.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return next(c);
}
