/*
 * A KkmLink that builds the block's frames for its pins and runs each monitor operation through a
 * TBfpSlowMonitor created over itself for that call. Every operation first checks that the port is
 * already open.
 */
#include "BfpMonitor.h"

namespace kkm {

BfpMonitor::BfpMonitor(const Platform& platform, KkmLinkSettings settings, bool altPins)
    : KkmLink(platform, std::move(settings)), altPins_(altPins) {}

QByteArray BfpMonitor::addressFrame(uint8_t block, uint8_t low) const {
    // The frame carries the chunk index of the low byte, low / bfp::kChunkSize, not the byte
    // itself.
    return bfp::addressFrame(pins(), block, low / bfp::kChunkSize);
}

QByteArray BfpMonitor::dataFrame() const {
    return bfp::dataFrame(pins());
}

QByteArray BfpMonitor::writeFrame(uint16_t value) const {
    return bfp::writeFrame(pins(), value);
}

bool BfpMonitor::open(uint8_t& Err) {
    // open() never opens the port; a closed port gives kErrNoReply and false, so the monitor is
    // not created.
    if (isOpen())
        return true;
    Err = kErrNoReply;
    return false;
}

bool BfpMonitor::I2cWriteBlock(uint16_t Value, uint8_t& Err) {
    return open(Err) && TBfpSlowMonitor(*this, pins()).I2cWriteBlock(Value, Err);
}

bool BfpMonitor::I2cRead256(uint8_t Block, QByteArray& Data, bool& Restart, uint8_t& Err) {
    // Restart is cleared before the check, so a closed port never asks for a restart.
    Restart = false;
    return open(Err) && TBfpSlowMonitor(*this, pins()).I2cRead256(Block, Data, Restart, Err);
}

bool BfpMonitor::ReadKeyBlock(QByteArray& Data, bool& Restart, uint8_t& Err) {
    Restart = false;
    return open(Err) && TBfpSlowMonitor(*this, pins()).ReadKeyBlock(Data, Restart, Err);
}

bool BfpMonitor::ReadCompared(uint8_t Block, const QByteArray& Reference, QByteArray& Data,
                              bool& Restart, uint8_t& Err) {
    Restart = false;
    return open(Err) &&
           TBfpSlowMonitor(*this, pins())
               .ReadSettled(Block, Reference.left(bfp::kBlockSize), Data, Restart, Err);
}

} // namespace kkm
