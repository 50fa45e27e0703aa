#pragma once

#include "LinkPort.h"

#include <QString>

namespace kkm {

// What a program tells when a link's port did not open: the program's own text, and on the line
// beneath it the port layer's reason (busy, not a serial port, no such device, no access, a
// number outside 1..99, a refused speed). The text alone when the link's last open gave none.
// Every program's message for a port that will not open is made here.
inline QString portOpenText(const QString& text, const LinkPort& link) {
    const QString reason = link.portErrorText();
    return reason.isEmpty() ? text : text + QStringLiteral("\r\n") + reason;
}

} // namespace kkm
