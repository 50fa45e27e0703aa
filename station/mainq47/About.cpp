/*
 * Builds the fixed Q47 About box: a raised panel with the style's computer icon at 32×32 beside a
 * column of labels, and a centred OK button that accepts the dialog.
 */
#include "About.h"

#include "forms/common/AboutParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kkm::stationq47 {

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    auto* panelLayout = new QHBoxLayout(panel);
    ProgramIcon = addProgramIcon(panelLayout, panel,
                                 style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));

    auto* texts = new QVBoxLayout;
    auto addLabel = [&](const char* name, const QString& text) {
        return addAboutLabel(texts, panel, QString::fromLatin1(name), text);
    };
    // The embedded line breaks, including the empty line, lay the product name over four lines;
    // the label is then made bold starting from its own font.
    ProductName = addLabel("ProductName", QStringLiteral("Диагностика неисправностей \n"
                                                         "блока управления \n"
                                                         "\n"
                                                         "ККМ \"ВЕЛ-Q47\""));
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    Version = addLabel("Version", QStringLiteral("Версия 1.1"));
    texts->addStretch();
    Copyright = addLabel("Copyright", QStringLiteral("Сервисное ПО контроля блока управления"));
    Copyright->setAlignment(Qt::AlignCenter);
    panelLayout->addLayout(texts, 1);
    layout->addWidget(panel, 1);

    OKButton = addCentredOk(layout, this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // The box is at least 300×200, larger where the content's size hint asks for more, and fixed
    // so it cannot be resized.
    setFixedSize(std::max(300, sizeHint().width()), std::max(200, sizeHint().height()));
}

} // namespace kkm::stationq47
