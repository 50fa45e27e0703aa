#pragma once

#include <array>

namespace kkm::eklz {

// The EKLZ archive as the consistency test reads it: pages 0 to 8191 of 528 bytes, one at a time.
// Byte places are within their page (or within the data of the service block); an empty byte is
// FFh.

// Where the five bytes of a stamp lie: day, month and year as packed BCD, hour and minute as
// plain numbers.
struct StampPlace {
    int day, month, year, hour, minute;
};

// The places every kind shares.
namespace archive {
inline constexpr int LastPage = 8191;
inline constexpr int ZeroPageMarkAt = 0;    // byte 0 of page 0 ...
inline constexpr int ZeroPageMark = 4;      // ... holds 4 in an activated EKLZ
inline constexpr int FirstSessionHigh = 26; // page 0: the number of the first session
inline constexpr int FirstSessionLow = 27;
inline constexpr int WorkPage = 1;
inline constexpr StampPlace WorkStamp = {3, 2, 1, 4, 5};
} // namespace archive

// Where the number of the recovery page is kept.
enum class RecoveryPointer {
    ZeroPage,     // bytes of page 0
    ServiceBlock, // data bytes of the reply to 3Dh
};

// What differs between the kinds of EKLZ the test knows.
struct ArchiveLayout {
    int kind;
    const char16_t* versionMark; // the software version text contains it (case-sensitive)
    RecoveryPointer recoveryIn;
    int recoveryHigh, recoveryLow; // the recovery page's number, high byte and low byte
    StampPlace recoveryStamp;      // the stamp on the recovery page
    int indexRecordSize;           // bytes of one record of the index area, one per session
};

// In the order the version marks are tried: "ver" first.
inline constexpr std::array<ArchiveLayout, 2> ArchiveLayouts = {{
    {1, u"ver", RecoveryPointer::ZeroPage, 240, 241, {54, 53, 52, 55, 56}, 3},
    {2, u"v 11_04_05", RecoveryPointer::ServiceBlock, 131, 130, {16, 15, 14, 17, 18}, 4},
}};

// The layout of kind 1 or 2; nullptr for any other kind (the test reads no recovery page and no
// index area of those).
inline const ArchiveLayout* archiveLayout(int kind) {
    for (const ArchiveLayout& l : ArchiveLayouts) {
        if (l.kind == kind)
            return &l;
    }
    return nullptr;
}

} // namespace kkm::eklz
