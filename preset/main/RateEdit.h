#pragma once

#include <QDoubleSpinBox>

namespace kkm::preset {

// A rate edit: whole per cent 0 to 99, typed in at most `chars` characters and shown without
// decimals. A fraction read from the register or a file is kept as it is until the rate is
// edited, and the edit widens to show it whole.
class RateEdit : public QDoubleSpinBox {
public:
    RateEdit(QWidget* parent, int chars);

    QString textFromValue(double value) const override;
    QValidator::State validate(QString& input, int&) const override;
    void fixup(QString& input) const override;
    // The arrow keys and the wheel step from whole number to whole number.
    void stepBy(int steps) override;

    // The width of `chars` characters, or of the text shown when it is longer.
    void fitText();

private:
    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    int chars_;
};

} // namespace kkm::preset
