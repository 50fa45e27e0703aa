/*
 * Implements the Prompter seam with Qt. ask and tell show modal plain-text message boxes with
 * fixed Russian button texts. The file functions run a non-native QFileDialog subclass whose list
 * goes through FileListModel. Each accepted dialog records its file's folder in lastFolder_, and
 * startAt starts the next dialog there. For saves, the subclass asks its own overwrite question
 * after the naming rule has run, so the question is about the path that will actually be written.
 */
#include "QtPrompter.h"

#include "FileListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kkm {

namespace {
// MessageIcon::None, and any value outside the switch, map to no icon.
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

// Qt's own file dialog with the file list in the program's language. A save asks before it
// replaces a file, also one whose name the naming rule has changed (an extension added): the
// question is the dialog's own, asked for the file the save will write, and "Нет" goes back to
// the dialog.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
               AcceptMode mode, SaveNaming naming)
        : QFileDialog(parent, caption, dir, filter), naming_(std::move(naming)) {
        // setProxyModel and the overridden accept only take effect in Qt's own dialog; a native
        // one would bypass both.
        setOption(DontUseNativeDialog);
        setAcceptMode(mode);
        setFileMode(mode == AcceptOpen ? ExistingFile : AnyFile);
        if (mode == AcceptSave)
            setOption(DontConfirmOverwrite);
        setProxyModel(new FileListModel(this));
    }

    QString chosen() const { return chosen_; }
    // The index is counted from 1. If the selected filter is not in the list, the result is 1.
    // Example: filters "A;;B" with B selected gives 1 + 1 = 2.
    int filterIndex() const {
        const int i = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
        return i < 0 ? 1 : i + 1;
    }

    void accept() override {
        const QString picked = selectedFiles().value(0);
        // A folder typed or picked: the dialog goes into it.
        if (acceptMode() != AcceptSave || picked.isEmpty() || QFileInfo(picked).isDir()) {
            chosen_ = picked;
            QFileDialog::accept();
            return;
        }
        // Example: a rule that turns "report" into "report.txt" makes the existence check and the
        // returned path use report.txt.
        const QString path = naming_ ? naming_(picked, filterIndex()) : picked;
        const QFileInfo target(path);
        // No is the default, so Enter never replaces a file. Anything but Yes returns with the
        // dialog still open. The QFileDialog context lets Qt's installed translation supply the
        // text.
        if (target.exists() &&
            QMessageBox::warning(
                this, windowTitle(),
                QCoreApplication::translate("QFileDialog",
                                            "%1 already exists.\nDo you want to replace it?")
                    .arg(target.fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        chosen_ = path;
        QFileDialog::accept();
    }

private:
    SaveNaming naming_;
    QString chosen_;
};
} // namespace

bool QtPrompter::ask(const QString& caption, const QString& text, MessageIcon icon,
                     DefaultButton defaultButton) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, parent_);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    // The escape button also answers the close box. Escape or closing the box gives
    // clickedButton() == no, so ask returns false.
    box.setDefaultButton(defaultButton == DefaultButton::Yes ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtPrompter::tell(const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Example: with lastFolder_ "/home/u/data", "/tmp/a.ini" gives "/home/u/data/a.ini", and "" or an
// existing folder gives "/home/u/data". Until a dialog has been accepted, `dir` is returned as it
// is.
QString QtPrompter::startAt(const QString& dir) const {
    if (lastFolder_.isEmpty())
        return dir;
    const QFileInfo given(dir);
    if (dir.isEmpty() || given.isDir())
        return lastFolder_;
    return QDir(lastFolder_).filePath(given.fileName());
}

QString QtPrompter::openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) {
    FileDialog dialog(parent_, caption, startAt(dir), filter, QFileDialog::AcceptOpen, {});
    // A cancelled dialog returns an empty path and leaves lastFolder_ unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty())
        return QString();
    lastFolder_ = QFileInfo(dialog.chosen()).absolutePath();
    return dialog.chosen();
}

SaveChoice QtPrompter::saveFile(const QString& caption, const QString& dir, const QString& filter,
                                const SaveNaming& naming) {
    FileDialog dialog(parent_, caption, startAt(dir), filter, QFileDialog::AcceptSave, naming);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty())
        return {};
    lastFolder_ = QFileInfo(dialog.chosen()).absolutePath();
    // The filter index is the dialog's 1-based one, read after exec.
    return {dialog.chosen(), dialog.filterIndex()};
}

} // namespace kkm
