/*
 * Checks an edited receipt line, as the grid shows it, against the line's length and the chip's
 * code page. It names the first refused character to the callback.
 */
#include "LineValidator.h"

#include "KkmSettings.h"
#include "LineText.h"
#include "core/text/CodePage.h"

namespace kkm::preset {

LineValidator::LineValidator(std::function<void(const QString&)> refused, QObject* parent)
    : QValidator(parent), refused_(std::move(refused)) {}

// The check runs on the real line, so each control picture counts as one character. For example,
// 19 characters leave lineText shorter, and the input is Invalid without any call to the callback.
QValidator::State LineValidator::validate(QString& input, int&) const {
    const QString text = lineTextOfShown(input);
    if (lineText(text).size() < text.size())
        return Invalid; // more than a line holds
    // A negative index means that every character has a byte in the code page.
    const qsizetype at = firstWithoutCp1251Byte(text);
    if (at < 0)
        return Acceptable;
    refused_(characterForMessage(text, at));
    return Invalid;
}

} // namespace kkm::preset
