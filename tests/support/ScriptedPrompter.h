#pragma once

#include "core/ui/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kkm {

// Answers from a script, in order, and records every box. An unscripted question is answered
// `defaultAnswer`, or, with `byDefaultButton`, as a user who presses Enter answers it; an
// unscripted file dialog is cancelled. A save dialog's file is the scripted
// name as its naming rule makes it (the extension added), chosen with the next of `saveFilters`
// (filter 1 when none is left).
class ScriptedPrompter : public Prompter {
public:
    struct Record {
        enum Kind { Ask, Tell, Open, Save } kind;
        QString caption;
        QString text;
        MessageIcon icon = MessageIcon::None;
        DefaultButton defaultButton = DefaultButton::Yes; // of a question
    };

    QList<bool> answers;
    QStringList fileNames;
    QList<int> saveFilters;
    bool defaultAnswer = true;
    bool byDefaultButton = false;
    QList<Record> records;
    // Runs while each box is up, once it is recorded: a look at the window behind the box.
    std::function<void(const QString& text)> onTell;

    bool ask(const QString& caption, const QString& text, MessageIcon icon,
             DefaultButton defaultButton) override {
        records.append({Record::Ask, caption, text, icon, defaultButton});
        if (!answers.isEmpty())
            return answers.takeFirst();
        return byDefaultButton ? defaultButton == DefaultButton::Yes : defaultAnswer;
    }
    void tell(const QString& caption, const QString& text, MessageIcon icon) override {
        records.append({Record::Tell, caption, text, icon, DefaultButton::Yes});
        if (onTell)
            onTell(text);
    }
    QString openFileName(const QString& caption, const QString&, const QString&) override {
        records.append({Record::Open, caption, QString(), MessageIcon::None, DefaultButton::Yes});
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    SaveChoice saveFile(const QString& caption, const QString&, const QString&,
                        const SaveNaming& naming) override {
        records.append({Record::Save, caption, QString(), MessageIcon::None, DefaultButton::Yes});
        if (fileNames.isEmpty())
            return {};
        SaveChoice choice{fileNames.takeFirst(),
                          saveFilters.isEmpty() ? 1 : saveFilters.takeFirst()};
        if (naming)
            choice.path = naming(choice.path, choice.filter);
        return choice;
    }

    // The texts of the message boxes shown (tell), in order.
    QStringList told() const {
        QStringList out;
        for (const Record& r : records) {
            if (r.kind == Record::Tell)
                out.append(r.text);
        }
        return out;
    }
};

} // namespace kkm
