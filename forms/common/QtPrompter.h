#pragma once

#include "core/ui/Prompter.h"

class QWidget;

namespace kkm {

// Qt message boxes with the buttons "Да" / "Нет" and Qt file dialogs. Texts are plain text.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    bool ask(const QString& caption, const QString& text, MessageIcon icon) override;
    void tell(const QString& caption, const QString& text, MessageIcon icon) override;
    QString openFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;

private:
    QWidget* parent_;
};

} // namespace kkm
