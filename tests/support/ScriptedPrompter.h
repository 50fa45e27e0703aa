#pragma once

#include "core/ui/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kkm {

// Answers from a script, in order, and records every box. An unscripted question is answered
// `defaultAnswer`; an unscripted file dialog is cancelled.
class ScriptedPrompter : public Prompter {
public:
    struct Record {
        enum Kind { Ask, Tell, Open, Save } kind;
        QString caption;
        QString text;
        MessageIcon icon = MessageIcon::None;
    };

    QList<bool> answers;
    QStringList fileNames;
    bool defaultAnswer = true;
    QList<Record> records;

    bool ask(const QString& caption, const QString& text, MessageIcon icon) override {
        records.append({Record::Ask, caption, text, icon});
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    void tell(const QString& caption, const QString& text, MessageIcon icon) override {
        records.append({Record::Tell, caption, text, icon});
    }
    QString openFileName(const QString& caption, const QString&, const QString&) override {
        records.append({Record::Open, caption, QString(), MessageIcon::None});
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    QString saveFileName(const QString& caption, const QString&, const QString&) override {
        records.append({Record::Save, caption, QString(), MessageIcon::None});
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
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
