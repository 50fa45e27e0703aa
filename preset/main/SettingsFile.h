#pragma once

#include "KkmSettings.h"
#include "PresetProfile.h"

#include <QString>

namespace kkm::preset {

// Settings files (".dat"): INI text with the sections "Common", "Cashiers", "Sections",
// "Passwords" and "Check". The weight-barcode prefix, the barcode search and the print-dot count
// are not kept. Each build writes and reads its own key for chip byte 111h ("PrintType" or
// "Height"). Floating values use the decimal separator of the user's locale.

inline const QString kSettingsFilter = QStringLiteral("Файлы установок (*.dat);;Все файлы (*.*)");
inline const QString kSettingsExtension = QStringLiteral("dat");

// Writes every key in order into `path`, keeping every other section and key the file holds. The
// file is written whole or not at all: false, with the reason, when it cannot be written.
bool saveSettingsFile(const QString& path, const TKkmSettings& s, const PresetProfile& p,
                      QString* error = nullptr);

// Reads every key; a missing key or an unreadable number gives its default, a file that cannot be
// read gives every default. The settings the file does not keep come from `current`. Values are
// brought into the ranges of the window's controls.
TKkmSettings loadSettingsFile(const QString& path, const PresetProfile& p,
                              const TKkmSettings& current);

// A file name chosen in the save dialog without an extension gets ".dat".
QString withSettingsExtension(const QString& path);

} // namespace kkm::preset
