/*
 * Builds a modal, fixed-width dialog that edits two INI values: the port number and the auto-load
 * flag. It also defines a check box whose long caption wraps, so the dialog can be sized from its
 * layout. Each time the dialog is shown, showEvent calls FormActivate first, so the controls show
 * the file's values rather than edits left from an earlier cancelled opening. Ok writes the port
 * and then the flag and passes the combined result to acceptWhenWritten. Cancel only rejects, and
 * nothing is written.
 */
#include "SetupUnit.h"

#include "Q47Station.h"
#include "forms/common/SettingsDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kkm::stationq47 {

namespace {

// Shared by the dialog's fixed width and the check box's size hints, so the wrapped height the box
// reports matches the width it actually gets.
constexpr int kDialogWidth = 300;

// A check box whose text wraps onto further lines within the box's width; its mark stands beside
// the first line and the whole box takes the click.
class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    bool hasHeightForWidth() const override { return true; }
    // Measures the wrapped caption in the width right of the mark's column, using a
    // 65536-pixel-tall box so the height is never clipped. The result is the taller of mark and
    // text plus 2, matching the 1-pixel insets paintEvent keeps above and below. max(1, …) keeps
    // the measuring width positive when the box is narrower than the mark column.
    int heightForWidth(int width) const override {
        const QRect text = fontMetrics().boundingRect(
            QRect(0, 0, std::max(1, width - textLeft()), 1 << 16), kTextFlags, this->text());
        return std::max(indicatorSize().height(), text.height()) + 2;
    }
    QSize sizeHint() const override {
        // Leaves 11 pixels at each side of the 300-pixel dialog, so the preferred width is 278 and
        // the preferred height is that of the caption wrapped at 278 less textLeft().
        const int width = kDialogWidth - 2 * 11;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // Ten average characters beside the mark as the narrowest width; the height is the
        // caption's height at the full dialog width, the least the wrapped text needs there.
        return {textLeft() + fontMetrics().averageCharWidth() * 10, heightForWidth(kDialogWidth)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QStyleOptionButton mark = option;
        const QSize size = indicatorSize();
        // Centres the mark on the first text line, 1 pixel down to match the text inset. With a
        // 16-pixel line and a 13-pixel mark, y = 1 + 1 = 2; a mark taller than a line sits at y =
        // 1.
        mark.rect =
            QRect(QPoint(0, 1 + std::max(0, (fontMetrics().height() - size.height()) / 2)), size);
        p.drawPrimitive(QStyle::PE_IndicatorCheckBox, mark);
        // Drawn with the same flags and left offset that heightForWidth measured with, so the
        // painted text fits the height the layout granted.
        const QRect text = rect().adjusted(textLeft(), 1, 0, -1);
        p.drawItemText(text, kTextFlags, option.palette, isEnabled(), this->text(),
                       QPalette::WindowText);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The focus frame hugs the wrapped text, widened by 1 pixel at each side, rather than
            // the whole widget.
            focus.rect =
                fontMetrics().boundingRect(text, kTextFlags, this->text()).adjusted(-1, 0, 1, 0);
            p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
    // Any point in the widget toggles the box, including the blank space beside a short last line.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    QSize indicatorSize() const {
        return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
    }
    // The caption's x offset: mark width plus the style's label spacing. Measuring and painting
    // both use it.
    int textLeft() const {
        return indicatorSize().width() +
               style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
    }
};

} // namespace

TSetupForm::TSetupForm(const Platform& platform, IniFile& ini, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform), ini_(ini) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* portRow = new QHBoxLayout;
    auto* comLabel = new QLabel(QStringLiteral("COM-порт:"), this);
    comLabel->setObjectName(QStringLiteral("Label1"));
    ComSpin = addPortSpin(this);
    comLabel->setBuddy(ComSpin);
    portRow->addWidget(comLabel);
    portRow->addWidget(ComSpin);
    portRow->addStretch();
    layout->addLayout(portRow);

    AutoLoadSoftCB = new WrappingCheckBox(this);
    AutoLoadSoftCB->setObjectName(QStringLiteral("AutoLoadSoftCB"));
    AutoLoadSoftCB->setText(
        QStringLiteral("После прохождения полного тестирования автоматически загружать ПО ККМ "));
    layout->addWidget(AutoLoadSoftCB);
    // Takes up the spare height when the 150-pixel floor exceeds what the layout needs, keeping
    // the button panel at the bottom.
    layout->addStretch();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("Ok"), panel);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), panel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addWidget(panel);

    connect(OkButton, &QPushButton::clicked, this, &TSetupForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSetupForm::CancelButtonClick);
    // The height comes from the layout's height-for-width at 300 pixels, so the wrapped caption
    // fits; it is never less than 150.
    setFixedSize(kDialogWidth, std::max(150, layout->totalHeightForWidth(kDialogWidth)));
}

void TSetupForm::showEvent(QShowEvent* event) {
    // Loads the file's values before the base class shows the window, so the first paint already
    // shows them.
    FormActivate();
    QDialog::showEvent(event);
}

void TSetupForm::FormActivate() {
    AutoLoadSoftCB->setChecked(ini_.ReadBool(ini::Section, ini::AutoLoad, false));
    ComSpin->setValue(ini_.ReadInteger(ini::Section, ini::Port, 1));
}

void TSetupForm::OkButtonClick() {
    // The flag is written only if the port write succeeded; either failure makes `ok` false.
    const bool ok = ini_.WriteInteger(ini::Section, ini::Port, ComSpin->value()) &&
                    ini_.WriteBool(ini::Section, ini::AutoLoad, AutoLoadSoftCB->isChecked());
    acceptWhenWritten(this, ok, ini_, platform_.prompter);
}

void TSetupForm::CancelButtonClick() {
    reject();
}

} // namespace kkm::stationq47
