/*
 * Makes the pieces of the About boxes, each a child of the given panel or box and added to the
 * given layout, so the caller's order of calls decides their order on screen. Each piece gets a
 * fixed object name.
 */
#include "AboutParts.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kkm {

QLabel* addProgramIcon(QHBoxLayout* row, QWidget* panel, const QPixmap& picture) {
    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(picture);
    // Kept at the top of the row rather than centred beside a taller column of texts.
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    return icon;
}

void addBevel(QHBoxLayout* row, QWidget* panel) {
    auto* bevel = new QFrame(panel);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    row->addWidget(bevel);
}

QLabel* addAboutLabel(QVBoxLayout* texts, QWidget* panel, const QString& name,
                      const QString& text) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(name);
    // Plain text format, so a text holding markup characters is shown as written, not as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    texts->addWidget(label);
    return label;
}

QPushButton* addCentredOk(QVBoxLayout* layout, QDialog* box) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    // The second stretch balances the first; without it OK would sit at the right.
    buttons->addStretch();
    layout->addLayout(buttons);
    return ok;
}

} // namespace kkm
