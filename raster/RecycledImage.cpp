#include "raster/RecycledImage.h"

#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr size_t kAlignment = 64;
constexpr size_t kKept = 4; // buffers kept: the page being composed and pages being written

// Aligned memory: MSVC has no std::aligned_alloc, and its aligned blocks need their own free.
void *alignedAlloc(size_t bytes)
{
#ifdef _WIN32
    return _aligned_malloc(bytes, kAlignment);
#else
    return std::aligned_alloc(kAlignment, bytes);
#endif
}

void alignedFree(void *data)
{
#ifdef _WIN32
    _aligned_free(data);
#else
    std::free(data);
#endif
}

struct Buffer {
    size_t bytes;
    uchar *data;
};

struct Pool {
    std::mutex mutex;
    std::vector<Buffer> spare;
};

// Never destroyed: images may be released while static objects are being torn down.
Pool &pool()
{
    static Pool *instance = new Pool;
    return *instance;
}

struct Owned {
    Buffer buffer;
};

void release(void *info)
{
    auto *owned = static_cast<Owned *>(info);
    {
        std::lock_guard<std::mutex> lock(pool().mutex);
        if (pool().spare.size() < kKept) {
            pool().spare.push_back(owned->buffer);
            owned->buffer.data = nullptr;
        }
    }
    alignedFree(owned->buffer.data);
    delete owned;
}

uchar *take(size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(pool().mutex);
        auto &spare = pool().spare;
        for (auto it = spare.begin(); it != spare.end(); ++it)
            if (it->bytes == bytes) {
                uchar *data = it->data;
                spare.erase(it);
                return data;
            }
    }
    void *data = alignedAlloc((bytes + kAlignment - 1) / kAlignment * kAlignment);
    if (!data)
        throw std::bad_alloc();
    return static_cast<uchar *>(data);
}

} // namespace

QImage recycledGreyImage(QSize size)
{
    const qsizetype bytesPerLine = (size.width() + 3) & ~3; // lines 32-bit aligned, as QImage wants
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    auto *owned = new Owned{{bytes, take(bytes)}};
    return QImage(owned->buffer.data, size.width(), size.height(), bytesPerLine,
                  QImage::Format_Grayscale8, release, owned);
}
