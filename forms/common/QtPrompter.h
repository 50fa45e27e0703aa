#pragma once

#include "core/ui/Prompter.h"

class QWidget;

namespace kkm {

// Qt message boxes with the buttons "Да" / "Нет" and Qt's own file dialogs (their file list in
// Russian). Texts are plain text. As the Windows dialogs do within a program's run, each file
// dialog after the first starts in the folder where the last one ended.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    bool ask(const QString& caption, const QString& text, MessageIcon icon,
             DefaultButton defaultButton) override;
    void tell(const QString& caption, const QString& text, MessageIcon icon) override;
    QString openFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    SaveChoice saveFile(const QString& caption, const QString& dir, const QString& filter,
                        const SaveNaming& naming) override;

private:
    // Where a dialog asked to start at `dir` starts: the last folder, with the file name of
    // `dir` when it names one.
    QString startAt(const QString& dir) const;

    QWidget* parent_;
    QString lastFolder_;
};

} // namespace kkm
