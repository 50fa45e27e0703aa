#pragma once

#include "KkmSettings.h"
#include "PresetProfile.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace kkm::preset {

// Settings files (".dat"): INI text with the sections "Common", "Cashiers", "Sections",
// "Passwords" and "Check". The weight-barcode prefix, the barcode search and the print-dot count
// are not kept. Each build writes and reads its own key for chip byte 111h ("PrintType" or
// "Height"). Floating values use the decimal separator of the machine's regional settings.

inline const QString kSettingsFilter = QStringLiteral("Файлы установок (*.dat);;Все файлы (*.*)");
inline const QString kSettingsExtension = QStringLiteral("dat");

// Writes every key in order into `path`, keeping every other section and key the file holds. The
// file is written whole or not at all: false, with the reason, when it cannot be written.
// Floating values are written with the decimal separator of `regional`, the machine's regional
// settings (not the language the windows speak).
bool saveSettingsFile(const QString& path, const TKkmSettings& s, const PresetProfile& p,
                      QString* error = nullptr, const QLocale& regional = QLocale::system());

// What a settings file gave.
struct SettingsFileRead {
    // The settings read, brought into the ranges of the window's controls; the settings the file
    // does not keep come from the window. A file that holds none of the keys, or cannot be read,
    // gives the window's settings unchanged.
    TKkmSettings settings;
    bool holdsSettings = false; // some key of the table is in the file
    QString error;              // why the file could not be read; empty when it could
    QStringList defaulted;      // keys that took their default: missing, or not a number
};

// Reads every key; a missing key or an unreadable number gives its default. Rates are whole per
// cent: a fraction reads as the nearest whole number.
SettingsFileRead loadSettingsFile(const QString& path, const PresetProfile& p,
                                  const TKkmSettings& current,
                                  const QLocale& regional = QLocale::system());

// A file name chosen in the save dialog without an extension gets ".dat".
QString withSettingsExtension(const QString& path);

} // namespace kkm::preset
