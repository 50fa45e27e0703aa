#include "QtPrompter.h"

#include "FileListModel.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kkm {

namespace {
QMessageBox::Icon toQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

bool QtPrompter::ask(const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, parent_);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtPrompter::tell(const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {
// As QFileDialog's own static functions, with the file list in the program's language.
QString chooseFile(QWidget* parent, const QString& caption, const QString& dir,
                   const QString& filter, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setProxyModel(new FileListModel(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
} // namespace

QString QtPrompter::openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) {
    return chooseFile(parent_, caption, dir, filter, QFileDialog::AcceptOpen);
}

QString QtPrompter::saveFileName(const QString& caption, const QString& dir,
                                 const QString& filter) {
    return chooseFile(parent_, caption, dir, filter, QFileDialog::AcceptSave);
}

} // namespace kkm
