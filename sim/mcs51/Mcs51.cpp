#include "sim/mcs51/Mcs51.h"

namespace kkm::sim {

Mcs51::Mcs51(Mcs51Bus& bus) : bus_(bus) {
    reset();
}

void Mcs51::reset() {
    pc_ = 0;
    cycles_ = 0;
    sfr_.fill(0);
    sfr_[0x81 - 0x80] = 0x07;
    for (uint8_t p : {0x80, 0x90, 0xA0, 0xB0})
        sfr_[p - 0x80] = 0xFF;
    txLeft_ = -1;
}

int Mcs51::step() {
    cycles_ += 1;
    return 1;
}

uint64_t Mcs51::run(uint64_t maxCycles, const std::function<bool()>& stop) {
    uint64_t used = 0;
    while (used < maxCycles && !(stop && stop()))
        used += uint64_t(step());
    return used;
}

uint8_t Mcs51::sfr(uint8_t addr) const {
    return addr >= 0x80 ? sfr_[addr - 0x80] : 0;
}
void Mcs51::setSfr(uint8_t addr, uint8_t v) {
    if (addr >= 0x80)
        sfr_[addr - 0x80] = v;
}
uint8_t Mcs51::acc() const {
    return sfr_[0xE0 - 0x80];
}
uint8_t Mcs51::psw() const {
    return sfr_[0xD0 - 0x80];
}
uint8_t Mcs51::sp() const {
    return sfr_[0x81 - 0x80];
}
uint16_t Mcs51::dptr() const {
    return uint16_t(sfr_[0x83 - 0x80] << 8 | sfr_[0x82 - 0x80]);
}
uint8_t Mcs51::reg(int n) const {
    return iram_[(psw() & 0x18) + (n & 7)];
}
void Mcs51::setSerialTxCycles(int cycles) {
    txCycles_ = cycles;
}
void Mcs51::serialReceive(uint8_t value) {
    sbufRx_ = value;
    sfr_[0x98 - 0x80] |= 0x01;
}

} // namespace kkm::sim
