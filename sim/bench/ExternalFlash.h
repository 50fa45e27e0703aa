#pragma once

#include <QByteArray>

#include <cstdint>
#include <set>

namespace kkm::sim {

// The register's external program flash: eight sectors (banks) of 64 KB. Erasing sets a sector to
// FFh; programming can only clear bits (the new byte is ANDed into the old one).
class ExternalFlash {
public:
    static constexpr int kSectors = 8;
    static constexpr int kSectorSize = 0x10000;

    ExternalFlash() : data_(kSectors * kSectorSize, char(0xFF)) {}

    uint8_t read(int sector, uint16_t addr) const {
        return static_cast<uint8_t>(data_[index(sector, addr)]);
    }
    // False when the sector refuses to erase (a fault).
    bool eraseSector(int sector);
    void program(int sector, uint16_t addr, uint8_t value);

    QByteArray& bytes() { return data_; }
    const QByteArray& bytes() const { return data_; }

    // Faults.
    std::set<int> unerasableSectors;

private:
    static int index(int sector, uint16_t addr) { return (sector & 7) * kSectorSize + addr; }
    QByteArray data_;
};

} // namespace kkm::sim
