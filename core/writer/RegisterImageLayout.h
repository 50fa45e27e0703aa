#pragma once

namespace kkm {

// The register program image of models 52TR and 52TR-01 (".040"), 131072 bytes: 0000h-1FFFh the
// CPU, 2000h-FFFFh external-flash bank 6, 12000h-1FFFFh bank 7 (10000h-11FFFh is not written).
struct RegisterImageLayout {
    static constexpr int kSize52 = 0x20000;
    static constexpr int kSizeQ47 = 0x10000;
    static constexpr int kCpuSize = 0x2000;
    static constexpr int kFirstBlock = 128; // address 2000h
    static constexpr int kLastBlock = 1023; // address FFC0h
    static constexpr int kBlockSize = 64;
};

} // namespace kkm
