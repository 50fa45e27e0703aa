/*
 * Runs the tester's user commands against one TEklz link and writes their results into the shared
 * ResultText. The TesterView shows status and progress, and the Platform shows messages and asks
 * questions. Each command opens the link through startCommand or Connect, queries the EKLZ step by
 * step, and ends through one path. linkFailureEnding handles a lost link, refusalEnding handles a
 * refusal or a flag condition that does not hold, and a normal close sets ReportKind. Batched
 * commands begin a bulk text update in startCommand, and each of their endings calls endUpdate.
 * Progress and the stop request are shared with the link through OnProgress and StopRequested.
 */
#include "EklzTester.h"

namespace kkm::eklz {

namespace {

const QString Section = QStringLiteral("Общие");
const QString PortKey = QStringLiteral("COM-порт");
const QString Connecting = QStringLiteral("Установка связи с ЭКЛЗ ...");
const QString ReadOk = QStringLiteral("Чтение ОК!");

// Any non-zero value picks the set text; for example, 's' with 1 gives "s = 1  (Открыта смена)".
QString flagLine(char name, int value, const char* whenClear, const char* whenSet) {
    return QStringLiteral("%1 = %2  (%3)")
        .arg(QLatin1Char(name))
        .arg(value)
        .arg(QString::fromUtf8(value ? whenSet : whenClear));
}

} // namespace

EklzTester::EklzTester(const Platform& platform, TEklz& eklz, IniFile& ini, ResultText& text,
                       TesterView& view)
    : platform_(platform), eklz_(eklz), ini_(ini), text_(text), view_(view) {
    // The callback captures this, so the link must not call it after the tester is destroyed.
    eklz_.OnProgress = [this] { EklzOnProgress(); };
}

void EklzTester::status(const QString& text) {
    view_.setStatus(text);
}

void EklzTester::events() {
    // processEvents is optional in the Platform; without it the interface is not pumped during
    // long steps.
    if (platform_.processEvents)
        platform_.processEvents();
}

// Passes the caption and icon on to the Platform unchanged.
void EklzTester::tell(const QString& caption, const QString& text, MessageIcon icon) {
    platform_.tell(caption, text, icon);
}

// Questions always carry the Confirm caption.
bool EklzTester::ask(const QString& text) {
    return platform_.ask(caption::Confirm, text);
}

// A page's bytes start at offset 3 of the reply buffer and span PageSize (528) bytes. The
// QByteArray is a copy, so it keeps its contents after later commands reuse the buffer.
QByteArray EklzTester::pageBytes() const {
    return QByteArray(reinterpret_cast<const char*>(eklz_.Buf.data() + 3), TEklz::PageSize);
}

// Called by the link on each step of a long read. The bar wraps to 0 when it reaches progressMax_,
// so a read of unknown length still shows motion.
void EklzTester::EklzOnProgress() {
    ++progress_;
    if (progress_ == progressMax_)
        progress_ = 0;
    view_.setProgress(progress_);
    events();
}

void EklzTester::startProgress(int maximum) {
    progress_ = 0;
    progressMax_ = maximum;
    // A close requested earlier stays in force, so a new read starts already stopped while the
    // window is closing.
    eklz_.StopRequested = closing_;
    view_.showProgress(true, maximum);
    events();
}

void EklzTester::requestStop() {
    closing_ = true;
    eklz_.StopRequested = true;
}

// Hides the bar but keeps the last maximum.
void EklzTester::stopProgress() {
    view_.showProgress(false, progressMax_);
}

// Clears ReportKind and the text before connecting, so a command that fails leaves ReportKind at
// rkNone.
bool EklzTester::startCommand(bool batched) {
    ReportKind = rkNone;
    text_.clear();
    events();
    if (batched)
        text_.beginUpdate();
    status(Connecting);
    events();
    return Connect();
}

bool EklzTester::Connect() {
    // The port number comes from the ini section, or 1 when the key is missing.
    eklz_.Port = ini_.ReadInteger(Section, PortKey, 1);
    // Tries each rate in BaudRates in order. A port that cannot be opened stops the tries at once,
    // while no link at one rate closes the port and moves on to the next rate.
    for (int baud : BaudRates) {
        eklz_.BaudRate = baud;
        if (eklz_.Open())
            return true;
        if (eklz_.ErrorCode == EklzPortError)
            break;
        eklz_.Close();
    }
    // The error text of the last try is taken before Close.
    const QString message = eklz_.errorText();
    status(QString());
    eklz_.Close();
    text_.endUpdate();
    tell(caption::Information, message, MessageIcon::Information);
    return false;
}

void EklzTester::linkFailureEnding() {
    // The text of the failure itself, not of the interrupt that follows it.
    const QString message = eklz_.errorText();
    eklz_.Interrupt();
    status(QString());
    eklz_.Close();
    text_.endUpdate();
    tell(caption::Error, message, MessageIcon::Error);
}

// Interrupts the current exchange and adds the lines, but leaves the link open so the command can
// continue.
void EklzTester::refusalNote(const QStringList& lines) {
    eklz_.Interrupt();
    status(QString());
    for (const QString& l : lines)
        text_.add(l);
}

// Ends the command after a refusal: the lines are added, the link is closed and the text update is
// ended. An empty list, as after a declined question, only closes.
void EklzTester::refusalEnding(const QStringList& lines) {
    refusalNote(lines);
    eklz_.Close();
    text_.endUpdate();
}

// The ending for unbatched commands: it calls no endUpdate, and a message box reports the result.
void EklzTester::toldEnding(const QString& caption, const QString& text, MessageIcon icon) {
    eklz_.Interrupt();
    status(QString());
    eklz_.Close();
    tell(caption, text, icon);
}

// ---- state report ----

void EklzTester::GetStatusCommand() {
    if (!startCommand(true))
        return;

    status(QStringLiteral("Тест ..."));
    events();
    // Runs test code 1 first. An EKLZ refusal here is written as a failed test and the report goes
    // on; only a lost link ends it.
    if (!eklz_.RunTest(1))
        return linkFailureEnding();
    const int testCode = eklz_.LastCode;
    pause(200);
    text_.add(QString());
    text_.add(QString());
    text_.add(QStringLiteral(" 1. Тест целостности архива."));
    text_.add(QString());
    if (testCode != 0) {
        // Interrupts after a failed test, before the state request is sent.
        eklz_.Interrupt();
        text_.add(QStringLiteral("НЕ ПРОЙДЕН!. ") + ReplyCodeLine(testCode));
    } else {
        text_.add(QStringLiteral("Завершен успешно."));
    }

    status(QStringLiteral("Чтение статуса ..."));
    events();
    TEklzStatus st;
    if (!eklz_.GetStatus(1, st))
        return linkFailureEnding();
    if (eklz_.NearFull)
        text_.add(QStringLiteral("Ресурс ЭКЛЗ близок к завершению!"));
    // A refused state request carries no state: its flags would report a new EKLZ.
    if (eklz_.LastCode != 0)
        return refusalEnding({QStringLiteral("Ошибка ЭКЛЗ при выполнении команды чтения статуса."),
                              ReplyCodeLine(eklz_.LastCode)});
    pause(200);
    if (!eklz_.GetStatus(2, st))
        return linkFailureEnding();
    text_.add(QString());
    text_.add(QStringLiteral(" 2. Текущая смена."));
    text_.add(QString());
    if (eklz_.LastCode != 0)
        return refusalEnding({QStringLiteral("Ошибка ЭКЛЗ при выполнении команды чтения статуса."),
                              ReplyCodeLine(eklz_.LastCode)});

    // The title and date are added only after both state replies succeed. Inserting at 0 twice
    // puts the EKLZ number line above the date line.
    text_.insert(0, QStringLiteral("Дата отчета: ") +
                        now().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    text_.insert(0, QStringLiteral("Отчет о состоянии ЭКЛЗ №") + st.EklzNumber);
    EklzNumber = st.EklzNumber;

    text_.add(QStringLiteral("Номер смены            = %1").arg(st.SessionNumber));
    text_.add(QStringLiteral("Итог продаж            = ") +
              AmountText(st.SalesTotal, st.SalesTotalDigits));
    text_.add(QStringLiteral("Итог покупок           = ") +
              AmountText(st.PurchasesTotal, st.PurchasesTotalDigits));
    text_.add(QStringLiteral("Итог возвратов продаж  = ") +
              AmountText(st.SaleReturnsTotal, st.SaleReturnsTotalDigits));
    text_.add(QStringLiteral("Итог возвратов покупок = ") +
              AmountText(st.PurchaseReturnsTotal, st.PurchaseReturnsTotalDigits));

    text_.add(QString());
    text_.add(QStringLiteral(" 3. Текущий документ."));
    text_.add(QString());
    text_.add(QStringLiteral("Итог документа  = ") + AmountText(st.DocTotal, st.DocTotalDigits));
    text_.add(QStringLiteral("Дата документа  = ") + st.DocDate);
    text_.add(QStringLiteral("Время документа = ") + st.DocTime);
    text_.add(QStringLiteral("Номер КПК       = ") + st.KpkNumber);

    text_.add(QString());
    text_.add(QStringLiteral(" 4. Флаги."));
    text_.add(QString());
    // All seven flags clear is read as an EKLZ that was never activated, so their values are
    // listed without explanations.
    if (!st.FlagT && !st.FlagI && !st.FlagF && !st.FlagW && !st.FlagD && !st.FlagS && !st.FlagA) {
        for (const char* f : {"t", "i", "f", "w", "d", "s", "a"})
            text_.add(QString::fromLatin1(f) + QStringLiteral(" = 0"));
        text_.add(QString());
        text_.add(QStringLiteral("ЭКЛЗ не активизирована"));
    } else {
        static const char* const docTypes[] = {"Документ - продажа", "Документ - покупка",
                                               "Документ - возврат продажи",
                                               "Документ - возврат покупки"};
        // Only the low two bits of t pick the document type, which keeps the index inside the four
        // names.
        text_.add(QStringLiteral("t = %1  (%2)")
                      .arg(st.FlagT)
                      .arg(QString::fromUtf8(docTypes[st.FlagT & 3])));
        text_.add(flagLine('i', st.FlagI, "Архив закрыт", "Архив открыт"));
        text_.add(flagLine('f', st.FlagF, "Активизация не выполнена", "Выполнена активизация"));
        text_.add(flagLine('w', st.FlagW, "Нет запрошенных данных отчета",
                           "Есть запрошенные данные отчета"));
        text_.add(flagLine('d', st.FlagD, "Документ закрыт", "Открыт документ"));
        text_.add(flagLine('s', st.FlagS, "Смена закрыта", "Открыта смена"));
        text_.add(
            flagLine('a', st.FlagA, "Ошибок устройства нет", "Неисправимая ошибка устройства"));
    }

    pause(200);
    status(QStringLiteral("Итоги активизации ..."));
    events();
    text_.add(QString());
    text_.add(QStringLiteral(" 5. Итоги активизации."));
    text_.add(QString());
    // Activation totals are read only with f set and w, d and a all clear. Otherwise the reason is
    // noted and the report continues.
    if (st.FlagF == 0) {
        refusalNote({QStringLiteral("Активизация не выполнена.")});
    } else if (st.FlagW || st.FlagD || st.FlagA) {
        refusalNote({QStringLiteral("Не выполняется условие \"Флаг w + Флаг d + Флаг a = 0\"")});
    } else {
        // Read like a report: the bar and the stop button shown, a stop or a close ends it.
        QStringList totals;
        startProgress(ProgressMax);
        // A lost link ends the report; a refusal, a stop or an unfinished reply does not.
        const bool read = eklz_.GetActivationTotals(totals);
        stopProgress();
        if (!read)
            return linkFailureEnding();
        // The lines received come first, then what broke them off.
        for (const QString& l : totals)
            text_.add(l);
        // A refusal takes precedence over an unfinished reply. Either one is noted below the lines
        // already received.
        if (eklz_.LastCode != 0)
            refusalNote({QStringLiteral("Ошибка ЭКЛЗ при чтении итогов активизации."),
                         ReplyCodeLine(eklz_.LastCode)});
        else if (!eklz_.ReportEnded)
            text_.add(eklz_.StopRequested
                          ? QStringLiteral("Чтение итогов активизации прервано")
                          : QStringLiteral("ЭКЛЗ не завершила выдачу итогов активизации"));
        pause(200);
    }

    status(QStringLiteral("Чтение номера версии ..."));
    events();
    QString version;
    if (!eklz_.GetVersion(version))
        return linkFailureEnding();
    status(QStringLiteral("Чтение архива ..."));
    events();
    text_.add(QString());
    text_.add(QStringLiteral("Версия ЭКЛЗ: ") + version);
    text_.add(QString());
    text_.add(QStringLiteral(" 6. Архив. Страница №0."));
    text_.add(QString());
    // The note is written, but both pages are still requested; an actual refusal shows in the
    // reply code below.
    if (st.FlagW || st.FlagD)
        refusalNote({QStringLiteral("Невозможно выполнить команду чтение дампа архива."),
                     QStringLiteral("Условие \"Флаг w + Флаг d = 0\" не выполняется.")});
    for (int page = 0; page <= 1; ++page) {
        if (page == 1) {
            pause(200);
            text_.add(QString());
            text_.add(QString());
            text_.add(QStringLiteral(" 7. Архив. Страница №1."));
            text_.add(QString());
        }
        if (!eklz_.ReadArchivePage(static_cast<uint16_t>(page)))
            return linkFailureEnding();
        // The dump shows the bytes of the reply, taken before an interrupt reuses the buffer.
        const QByteArray bytes = pageBytes();
        // A refused page still has its bytes dumped, placed after the error lines.
        if (eklz_.LastCode != 0)
            refusalNote(
                {QStringLiteral("Ошибка ЭКЛЗ при чтении архива."), ReplyCodeLine(eklz_.LastCode)});
        for (const QString& l : PageDumpLines(bytes))
            text_.add(l);
    }

    eklz_.Close();
    text_.endUpdate();
    status(ReadOk);
    events();
    // Set only after a complete run, so a report that broke off keeps rkNone.
    ReportKind = rkState;
}

// ---- reports ----

void EklzTester::ReportCommand(const ReportRequest& r) {
    if (!startCommand(true))
        return;

    status(QStringLiteral("Чтение ..."));
    events();
    TEklzStatus st;
    if (!eklz_.GetStatus(1, st))
        return linkFailureEnding();
    if (eklz_.LastCode != 0)
        return refusalEnding({QStringLiteral("Ошибка ЭКЛЗ при выполнении команды чтения статуса."),
                              ReplyCodeLine(eklz_.LastCode)});
    // Control tape and document reports also need flag a clear; the range and session-total
    // reports do not.
    const bool withA = r.command == ReportType::ControlTape || r.command == ReportType::Document;
    if (st.FlagF == 0)
        return refusalEnding({QStringLiteral("Не выполняется условие Флаг f = 1")});
    if (st.FlagW || st.FlagD || (withA && st.FlagA))
        return refusalEnding({withA ? QStringLiteral("Не выполняется условие Флаг w + d + a = 0")
                                    : QStringLiteral("Не выполняется условие Флаг w + d = 0")});

    QStringList list;
    startProgress(ProgressMax);
    bool ok = false;
    int kind = rkNone;
    // Each case fills list and picks the kind stored on success; the date and session ranges share
    // rkRange.
    switch (r.command) {
    case ReportType::ByDates:
        ok = eklz_.ReportByDates(list, r.shortReport, r.from, r.to);
        kind = rkRange;
        break;
    case ReportType::BySessions:
        ok = eklz_.ReportBySessions(list, r.shortReport, r.first, r.last);
        kind = rkRange;
        break;
    case ReportType::SessionTotals:
        ok = eklz_.GetSessionTotals(list, r.number);
        kind = rkSessionTotals;
        break;
    case ReportType::ControlTape:
        ok = eklz_.GetControlTape(list, r.number);
        kind = rkControlTape;
        break;
    case ReportType::Document:
        ok = eklz_.GetDocument(list, r.number);
        kind = rkDocument;
        break;
    }
    stopProgress();
    if (!ok)
        return linkFailureEnding();
    if (eklz_.LastCode != 0) {
        // Refused in the middle: the lines received stand above the error.
        list << QStringLiteral("Ошибка ЭКЛЗ при чтении отчета.")
             << ReportReplyCodeLine(eklz_.LastCode);
        return refusalEnding(list);
    }
    for (const QString& l : list)
        text_.add(l);
    eklz_.Close();
    text_.endUpdate();
    status(ReadOk);
    events();
    // Set last, after every line of the report has been added.
    ReportKind = kind;
}

// ---- session commands ----

void EklzTester::CloseSessionCommand(int operatorNo) {
    if (!startCommand(true))
        return;
    TEklzStatus st;
    if (!eklz_.GetStatus(1, st))
        return linkFailureEnding();
    if (eklz_.LastCode != 0)
        return refusalEnding({QStringLiteral("Ошибка ЭКЛЗ при выполнении команды чтения статуса."),
                              ReplyCodeLine(eklz_.LastCode)});
    // Closing needs flag i set (archive open) and flags w and d clear.
    if (st.FlagI == 0)
        return refusalEnding({QStringLiteral("Не выполняется условие Флаг i = 1")});
    if (st.FlagW || st.FlagD)
        return refusalEnding({QStringLiteral("Не выполняется условие Флаг w + d = 0")});
    // A value the EKLZ link would refuse is told before the question, not after the user's "Да".
    if (!eklz_.CheckCloseSession(st.DocDate, st.DocTime, operatorNo))
        return linkFailureEnding();
    // The session is closed with the last document's date and time from the state reply, and the
    // question shows them to the user.
    const QString when = st.DocDate + QStringLiteral("  ") + st.DocTime + QStringLiteral("?");
    // With flag s clear the question offers to close a zero session instead.
    const QString question =
        st.FlagS
            ? QStringLiteral("Выполнить закрытие смены\nпо дате: ") + when
            : QStringLiteral("Смена не открыта!\nВыполнить закрытие нулевой\nсмены по дате: ") +
                  when;
    // Declining ends like a refusal with no lines.
    if (!ask(question))
        return refusalEnding({});
    if (!eklz_.CloseSession(st.DocDate, st.DocTime, operatorNo))
        return linkFailureEnding();
    if (eklz_.LastCode != 0)
        return refusalEnding(
            {QStringLiteral("Ошибка ЭКЛЗ при закрытии смены."), ReplyCodeLine(eklz_.LastCode)});
    text_.add(QStringLiteral("Операция успешно завершена"));
    eklz_.Close();
    text_.endUpdate();
    status(ReadOk);
}

// Asks before connecting. The command is unbatched, so it opens the link with Connect and ends
// through toldEnding.
void EklzTester::RemoveArchiveClosedFlagCommand() {
    if (!ask(QStringLiteral("Снять флаг закрытия архива ЭКЛЗ?")))
        return;
    status(Connecting);
    events();
    if (!Connect())
        return;
    status(QStringLiteral("Инициализация ЭКЛЗ ..."));
    events();
    if (!eklz_.ClearArchiveClosedFlag())
        return toldEnding(caption::Error, eklz_.errorText(), MessageIcon::Error);
    // The link takes any answer; the reply's code says whether the flag was removed.
    const int code = eklz_.BufByte(2);
    if (code != 0)
        return toldEnding(caption::Error,
                          QStringLiteral("Ошибка ЭКЛЗ при снятии флага закрытия архива.\n") +
                              ReplyCodeLine(code),
                          MessageIcon::Error);
    // On success the link is closed without an interrupt and the user is told.
    eklz_.Close();
    status(QString());
    tell(caption::Confirm, QStringLiteral("Флаг закрытия архива успешно снят!"),
         MessageIcon::Information);
}

} // namespace kkm::eklz
