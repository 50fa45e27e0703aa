#pragma once

#include <QValidator>

#include <functional>

namespace kkm::preset {

// Refuses, as it is typed or pasted, a character of a receipt line as the grid shows it that the
// chip's code page cannot hold, and names it to `refused`; and a line of more than 18 characters.
class LineValidator : public QValidator {
public:
    LineValidator(std::function<void(const QString&)> refused, QObject* parent);

    State validate(QString& input, int&) const override;

private:
    std::function<void(const QString&)> refused_;
};

} // namespace kkm::preset
