#include "Cpu.h"

namespace kkm::sim {

Cpu::Cpu(SimLine& line) : line_(line) { line_.attach(this); }

Cpu::~Cpu() { line_.detach(this); }

void Cpu::addFirmware(const QByteArray& signature, Factory factory) {
    firmwares_.emplace_back(signature, std::move(factory));
}

void Cpu::holdReset() {
    inReset_ = true;
    running_.reset();
}

QByteArray Cpu::personality() const {
    for (const auto& [sig, factory] : firmwares_) {
        if (flash.contains(sig))
            return sig;
    }
    return {};
}

void Cpu::releaseReset() {
    inReset_ = false;
    running_.reset();
    const QByteArray sig = personality();
    for (const auto& [s, factory] : firmwares_) {
        if (s == sig && !sig.isEmpty()) {
            running_ = factory();
            return;
        }
    }
}

void Cpu::onByte(const WireByte& byte) {
    if (!inReset_ && running_)
        running_->onByte(byte);
}

} // namespace kkm::sim
