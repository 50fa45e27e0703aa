#include "core/fiscal/BfpImage.h"

namespace kkm {

bool BfpImage::setBytes(const QByteArray& bytes) {
    if (bytes.size() != kSize)
        return false;
    bytes_ = bytes;
    return true;
}

void BfpImage::setBlock(int block, const QByteArray& data) {
    if (block < 0 || block >= kSize / 256)
        return;
    bytes_.replace(block * 256, 256, data.left(256).leftJustified(256, char(0xFF)));
}

} // namespace kkm
