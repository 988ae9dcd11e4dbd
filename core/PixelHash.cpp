/*
 * Feeds the page's size and pixel bytes to one running hash, so pages of unlike shape differ even
 * when their bytes agree.
 */
#include "PixelHash.h"

#include <xxhash.h>

#include <memory>

QString pagePixelHash(const QImage &page)
{
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    XXH3_64bits_reset(state.get());
    const quint32 size[2] = {quint32(page.width()), quint32(page.height())};
    XXH3_64bits_update(state.get(), size, sizeof size);
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    const qsizetype lineBytes = (qsizetype(page.width()) * page.depth() + 7) / 8;
    for (int y = 0; y < page.height(); ++y)
        XXH3_64bits_update(state.get(), page.constScanLine(y), size_t(lineBytes));
    return QStringLiteral("%1").arg(quint64(XXH3_64bits_digest(state.get())), 16, 16, QLatin1Char('0'));
}
