/*
 * Holds the start values of the register settings and brings loaded values into the ranges of the
 * window's controls. The window fills its controls from a TKkmSettings only after clampToControls,
 * so out-of-range file or chip values show as the nearest bound or as no selection.
 */
#include "KkmSettings.h"

#include "core/text/CodePage.h"

#include <algorithm>

namespace kkm::preset {

// Only the brightness depends on the build; every other field keeps the default from its
// declaration.
TKkmSettings startSettings(const PresetProfile& profile) {
    TKkmSettings s;
    s.Bright = profile.brightAtStart;
    return s;
}

namespace {

// An index that names no entry becomes -1, so the list shows no selection. For example, with 2
// entries the index 2 becomes -1, while 0 and 1 stay as they are.
void clampList(int& index, int entries) {
    if (index < 0 || index >= entries)
        index = -1;
}

template <typename T> void clampTo(T& v, T lo, T hi) {
    v = std::clamp(v, lo, hi);
}

} // namespace

// Each list named here has two entries ("Нет"/"Да" or two choices). For example, LocPref 35
// becomes 29, and a negative password becomes 0.
void clampToControls(TKkmSettings& s) {
    for (int* list : {&s.NetMode, &s.DiscEnabled, &s.LockFreeSum, &s.SaleMode, &s.FindOnlyBC,
                      &s.Duplicate, &s.PrintCode, &s.Height})
        clampList(*list, 2);
    clampTo(s.LimitSum, 0.0, range::LimitSumMax);
    clampTo(s.StationNo, 0, range::StationNoMax);
    clampTo(s.LocPref, range::LocPrefMin, range::LocPrefMax);
    for (double& rate : s.SectNdsValue)
        clampTo(rate, 0.0, range::RateMax);
    clampTo(s.NspValue, 0.0, range::RateMax);
    for (int& pass : s.CashPass)
        clampTo(pass, 0, range::PasswordMax);
    for (int* pass : {&s.Adm1Pass, &s.Adm2Pass, &s.TehnPass})
        clampTo(*pass, 0, range::PasswordMax);
    clampTo(s.Bright, range::BrightMin, range::BrightMax);
    clampTo(s.PrintType, range::PrintTypeMin, range::PrintTypeMax);
    clampTo(s.PrintCountMK, range::PrintCountMin, range::PrintCountMax);
    for (TCheckLine& line : s.Tittle)
        line.Text = lineText(line.Text);
    for (TCheckLine& line : s.Bottom)
        line.Text = lineText(line.Text);
}

// Counts characters rather than UTF-16 units, so a surrogate pair is one of the 18.
QString lineText(QStringView text) {
    return leftCharacters(text, kLineLength);
}

} // namespace kkm::preset
