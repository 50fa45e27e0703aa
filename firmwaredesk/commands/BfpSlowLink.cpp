/*
 * The link BfpCompare reads through: a KkmLink that builds the block's frames for its pins and
 * runs each operation on a BfpSlowMonitor made over itself for that call. Operations fail with
 * kErrNoReply when the port is not already open.
 */
#include "BfpSlowLink.h"

namespace kkm {

BfpSlowLink::BfpSlowLink(const Platform& platform, KkmLinkSettings settings, bool altPins)
    : KkmLink(platform, std::move(settings)), altPins_(altPins) {}

QByteArray BfpSlowLink::addressFrame(uint8_t block, uint8_t low) const {
    // The address frame takes the chunk index, low / bfp::kChunkSize.
    return bfp::addressFrame(pins(), block, low / bfp::kChunkSize);
}

QByteArray BfpSlowLink::dataFrame() const {
    return bfp::dataFrame(pins());
}

QByteArray BfpSlowLink::writeFrame(uint16_t value) const {
    return bfp::writeFrame(pins(), value);
}

bool BfpSlowLink::open(uint8_t& Err) {
    // Only a check: opening the port is left to the caller, as BfpCompare does with OpenPlainPort.
    if (isOpen())
        return true;
    Err = kErrNoReply;
    return false;
}

bool BfpSlowLink::I2cWriteBlock(uint16_t Value, uint8_t& Err) {
    return open(Err) && BfpSlowMonitor(*this, pins()).I2cWriteBlock(Value, Err);
}

bool BfpSlowLink::I2cRead256(uint8_t Block, QByteArray& Data, bool& Restart, uint8_t& Err) {
    Restart = false;
    return open(Err) && BfpSlowMonitor(*this, pins()).I2cRead256(Block, Data, Restart, Err);
}

bool BfpSlowLink::ReadKeyBlock(QByteArray& Data, bool& Restart, uint8_t& Err) {
    Restart = false;
    // Restart is reset first so a failed open check never asks for a restart.
    return open(Err) && BfpSlowMonitor(*this, pins()).ReadKeyBlock(Data, Restart, Err);
}

bool BfpSlowLink::ReadCompared(uint8_t Block, const QByteArray& Reference, QByteArray& Data,
                               bool& Restart, uint8_t& Err, QList<int>& Unsteady) {
    Restart = false;
    return open(Err) &&
           BfpSlowMonitor(*this, pins())
               .ReadSettled(Block, Reference.left(bfp::kBlockSize), Data, Restart, Err, &Unsteady);
}

} // namespace kkm
