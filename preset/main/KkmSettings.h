#pragma once

#include "PresetProfile.h"

#include <QString>

#include <array>

namespace kkm::preset {

// One receipt header or footer line.
struct TCheckLine {
    bool Attr = false; // the line's check mark
    QString Text;      // at most 18 characters

    bool operator==(const TCheckLine&) const = default;
};

inline constexpr int kLineLength = 18;
inline constexpr int kHeaderLines = 6;
inline constexpr int kFooterLines = 3;
inline constexpr int kCashiers = 8;
inline constexpr int kSections = 8;

// Ranges of the window's controls; a value outside shows the nearest bound.
namespace range {
inline constexpr double LimitSumMax = 1000000;
inline constexpr int StationNoMax = 15;
inline constexpr int LocPrefMin = 20, LocPrefMax = 29;
inline constexpr double RateMax = 99;
inline constexpr int PasswordMax = 99999999;
inline constexpr int BrightMin = 1, BrightMax = 30;
inline constexpr int PrintTypeMin = 1, PrintTypeMax = 4;
inline constexpr int PrintCountMin = 1, PrintCountMax = 35;
} // namespace range

// The register's settings as the window shows them. A list index is -1 when its list has no
// selection. Field names are the keys of the settings files.
struct TKkmSettings {
    int NetMode = 0;           // "Нет", "Да"
    int DiscEnabled = 0;       // "Нет", "Да"
    int LockFreeSum = 0;       // "Нет", "Да"
    int SaleMode = 0;          // "Товары", "Услуги"
    double LimitSum = 1000000; // roubles; the chip keeps whole roubles
    int StationNo = 1;
    int LocPref = 20;
    int FindOnlyBC = 0; // "Нет", "Да"
    bool CashEnabled = false;
    std::array<bool, kCashiers> CashStat{};
    bool SectEnabled = false;
    std::array<bool, kSections> SectNsp{};
    std::array<double, kSections> SectNdsValue{};
    double NspValue = 0;
    std::array<int, kCashiers> CashPass{};
    int Adm1Pass = 0;
    int Adm2Pass = 0;
    int TehnPass = 0;
    int Duplicate = 0; // "Нет", "Да"
    int PrintCode = 0; // "Нет", "Да"
    int Bright = 10;
    int PrintType = 1; // 52TR-01: 1 to 4
    int Height = 0;    // 52TR: "Низкая", "Высокая"
    int PrintCountMK = 10;
    std::array<TCheckLine, kHeaderLines> Tittle{};
    std::array<TCheckLine, kFooterLines> Bottom{};

    bool operator==(const TKkmSettings&) const = default;
};

// What the window shows at start in the build of `profile`.
TKkmSettings startSettings(const PresetProfile& profile);

// Brings every value into the range of its control: numbers to the nearest bound, a list index
// that matches no entry to -1 (no selection), texts cut to 18 characters.
void clampToControls(TKkmSettings& s);
// A receipt line's text as far as a line holds it: its first 18 characters, a character outside
// the 16-bit range (a pair of surrogates) counted as one.
QString lineText(QStringView text);

} // namespace kkm::preset
