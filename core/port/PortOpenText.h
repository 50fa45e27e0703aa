#pragma once

#include "LinkPort.h"

#include <QString>

namespace kkm {

// What a program tells when a link's port did not open: the program's own text, and on the line
// beneath it the port layer's reason (busy, not a serial port, no such device, no access, a
// number outside 1..99, a refused speed). The text alone when the link's last open gave none.
// Every program's message for a port that will not open is made here. So is the failure of the
// first request after an open whose result is not looked at (a link opened again in the middle of
// a command): the link keeps the reason until its next open, so that the text gets it only when
// that open did not get the port, and a device that did not answer is told as before.
inline QString portOpenText(const QString& text, const LinkPort& link) {
    const QString reason = link.portErrorText();
    return reason.isEmpty() ? text : text + QStringLiteral("\r\n") + reason;
}

} // namespace kkm
