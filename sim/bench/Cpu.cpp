/*
 * Attaches the CPU to the line as a device and chooses its firmware from the signatures that were
 * registered. releaseReset scans them in the order they were added and starts the first one the
 * flash matches. holdReset destroys the running firmware. Line bytes reach the firmware only while
 * the CPU is out of reset.
 */
#include "Cpu.h"

#include "ProgramImage.h"

namespace kkm::sim {

Cpu::Cpu(SimLine& line) : line_(line) {
    line_.attach(this);
}

Cpu::~Cpu() {
    line_.detach(this);
}

void Cpu::addFirmware(const QByteArray& signature, Factory factory, bool whole) {
    firmwares_.push_back({signature, std::move(factory), whole});
}

void Cpu::holdReset() {
    inReset_ = true;
    running_.reset();
}

const Cpu::Known* Cpu::runnable() const {
    for (const Known& k : firmwares_) {
        if (k.whole ? holdsWholeProgram(flash, k.signature) : flash.contains(k.signature))
            return &k;
    }
    return nullptr;
}

QByteArray Cpu::personality() const {
    const Known* k = runnable();
    return k ? k->signature : QByteArray();
}

void Cpu::releaseReset() {
    inReset_ = false;
    running_.reset();
    if (const Known* k = runnable())
        running_ = k->factory();
}

void Cpu::onByte(const WireByte& byte) {
    if (!inReset_ && running_)
        running_->onByte(byte);
}

} // namespace kkm::sim
