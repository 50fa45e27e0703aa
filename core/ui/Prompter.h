#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

namespace kkm {

enum class MessageIcon { None, Information, Warning, Error, Question };

// The button of a question that Enter presses: "Нет" where "Да" gives something up for good.
enum class DefaultButton { Yes, No };

// The captions of the suite's message boxes and questions.
namespace caption {
inline const QString Error = QStringLiteral("Ошибка");
inline const QString Information = QStringLiteral("Информация");
inline const QString Confirm = QStringLiteral("Подтверждение");
inline const QString Warning = QStringLiteral("Предупреждение");
inline const QString Attention = QStringLiteral("Внимание");
} // namespace caption

// The answer of a save dialog: the file the save writes and the filter it was chosen with
// (1 for the first of the filter list); an empty path when the dialog was cancelled.
struct SaveChoice {
    QString path;
    int filter = 1;
};

// The file a save writes, made from the name chosen in the dialog and the filter (1-based): an
// extension added, for example. The dialog asks before it replaces the file this gives.
using SaveNaming = std::function<QString(const QString& chosen, int filter)>;

// The usual rule: `suffix` added to a name that has none ("report" -> "report.txt", "a.old" kept).
inline SaveNaming defaultSuffix(const QString& suffix) {
    return [suffix](const QString& chosen, int) {
        if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty())
            return chosen;
        return chosen + QLatin1Char('.') + suffix;
    };
}

// Questions, message boxes and file dialogs. The programs show Qt dialogs; the tests and benches
// answer from a script (tests/support/ScriptedPrompter.h) and keep a record of what was asked.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A Yes/No question ("Да" / "Нет"); true for Yes.
    virtual bool ask(const QString& caption, const QString& text,
                     MessageIcon icon = MessageIcon::Question,
                     DefaultButton defaultButton = DefaultButton::Yes) = 0;
    // A message box with an OK button.
    virtual void tell(const QString& caption, const QString& text, MessageIcon icon) = 0;
    // File dialogs, `filter` as in QFileDialog (";;" between filters). `dir` is the folder the
    // dialog starts in, or a file there whose name it offers. The open dialog gives the chosen
    // path, empty when cancelled.
    virtual QString openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // The save dialog: the file that `naming` makes of the chosen name (the chosen name itself
    // when `naming` is empty). When that file exists, the dialog has asked whether to replace it.
    virtual SaveChoice saveFile(const QString& caption, const QString& dir, const QString& filter,
                                const SaveNaming& naming = {}) = 0;

    // The path of saveFile alone.
    QString saveFileName(const QString& caption, const QString& dir, const QString& filter,
                         const SaveNaming& naming = {}) {
        return saveFile(caption, dir, filter, naming).path;
    }
};

} // namespace kkm
