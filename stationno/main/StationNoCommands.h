#pragma once

#include "core/kkmlink/KkmLink.h"

#include <QString>

#include <functional>

namespace kkm::stationno {

// Texts of the network-number setter.
namespace text {
inline const QString PortUnavailable = QStringLiteral("Выбранный COM-порт недоступен");
inline const QString NoLink = QStringLiteral("Нет связи с ККМ");
inline const QString Written = QStringLiteral("Запись завершена. Необходимо перестартовать ККМ.");
inline const QString StatusRead = QStringLiteral("Чтение завершено");
inline const QString StatusWritten = QStringLiteral("Запись завершена");
} // namespace text

// What a command leaves for the window.
struct Outcome {
    int number = -1; // the network number found, -1 when no station answered ready
    QString status;  // the status panel's text: the command's success, empty after a failure
    QString message; // the box to show ("Предупреждение", warning icon); empty: none
};

// The search of both commands: polls the addresses 0 to 15 and stops at the first ready station,
// with KkmNetAddress on it. -1 when none is ready. `between` runs after each address (the window
// processes its pending messages there).
int SearchStation(KkmLink& link, const std::function<void()>& between);

// Opens `port`, finds the register and closes the port again.
Outcome ReadStationNumber(KkmLink& link, int port, const std::function<void()>& between);
// Opens `port`, finds the register and gives it the network number `number`, in force after the
// register's restart; closes the port again.
Outcome WriteStationNumber(KkmLink& link, int port, int number,
                           const std::function<void()>& between);

} // namespace kkm::stationno
