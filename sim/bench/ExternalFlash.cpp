/*
 * Erases and programs the flat eight-sector image. Through index(), sector numbers wrap modulo
 * eight, so sector 9 acts on sector 1.
 */
#include "ExternalFlash.h"

#include <cstring>

namespace kkm::sim {

bool ExternalFlash::eraseSector(int sector) {
    // The fault set is checked with the same wrap.
    if (unerasableSectors.count(sector & 7))
        return false;
    std::memset(data_.data() + index(sector, 0), 0xFF, kSectorSize);
    return true;
}

void ExternalFlash::program(int sector, uint16_t addr, uint8_t value) {
    char& cell = data_[index(sector, addr)];
    // Programming 0xF0 over 0x3C leaves 0x30.
    cell = static_cast<char>(static_cast<uint8_t>(cell) & value);
}

} // namespace kkm::sim
