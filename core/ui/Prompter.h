#pragma once

#include <QString>
#include <QStringList>

namespace kkm {

enum class MessageIcon { None, Information, Warning, Error, Question };

// Questions, message boxes and file dialogs. The programs show Qt dialogs; the tests and benches
// answer from a script (tests/support/ScriptedPrompter.h) and keep a record of what was asked.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A Yes/No question ("Да" / "Нет"); true for Yes.
    virtual bool ask(const QString& caption, const QString& text,
                     MessageIcon icon = MessageIcon::Question) = 0;
    // A message box with an OK button.
    virtual void tell(const QString& caption, const QString& text, MessageIcon icon) = 0;
    // File dialogs: the chosen path, empty when cancelled. `filter` as in QFileDialog.
    virtual QString openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
};

} // namespace kkm
