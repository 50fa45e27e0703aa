#pragma once

#include "SimEklz.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kkm::sim {

// A fault from its text form, as benchsim takes it:
//   cmd=<hex>,kind=<silence|nak|ackonly|refuse|badcheck|short|late|stuck>[,at=N][,count=N]
//   [,code=N][,delay=MS][,missing=N]
// "at" is the first occurrence hit (1 = the first frame of that command), "count" how many in a
// row (0 = for ever).
std::optional<EklzFault> parseEklzFault(const QString& text, QString* error);

// An archive by name: "fresh", "activated", or a damage ("zero-page-mark", "flag-f",
// "archive-closed", "device-error", "doc-stamp", "work-stamp", "recovery-stamp", "kpk-mismatch",
// "number-mismatch", "index-too-many", "index-too-few").
std::optional<EklzArchive> eklzScenarioByName(const QString& name, int kind, QString* error);
QStringList eklzScenarioNames();

} // namespace kkm::sim
