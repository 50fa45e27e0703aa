/*
 * Implements the EKLZ link over LinkPort with Buf as the one request and reply buffer, so each
 * command overwrites the previous reply. command writes STX, LEN, code, data and an XOR check into
 * Buf, sends the frame and waits for a one-byte acceptance. ReceiveReply then reads the reply
 * frame into the same Buf, checks its XOR and answers ACK or NAK. Each operation keeps the reply
 * code in LastCode. Link failures set ErrorCode and return false, and parameters a frame cannot
 * carry set EklzBadArgument with ErrorDetail. The reports run through stream, which sends the
 * request, takes the head line from its reply and then pulls lines with 05h.
 */
#include "EklzClassUnit.h"

#include "core/port/PortOpenText.h"
#include "core/text/Bcd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kkm::eklz {

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
// ReplyStxMs bounds the wait for a reply's STX; ReplyRestMs bounds each later part of the frame.
constexpr int ReplyStxMs = 10000;
constexpr int ReplyRestMs = 3000;
constexpr int ShortAcceptMs = 1500;
constexpr int LongAcceptMs = 3000;
// Data bytes of the replies whose data the commands decode.
constexpr int StatusData[3] = {0, 20, 26}; // by kind
constexpr int EklzNumberData = 4;
constexpr int KpkCounterData = 3;
// The service block: the recovery page's number is in data bytes 130 and 131.
constexpr int ServiceBlockData = 132;

// Two decimal characters at pos as one packed BCD byte; false when they are not digits.
bool pairToBcd(const QString& text, int pos, uint8_t& out) {
    // Example: "05.11.23" at pos 3 gives 0x11.
    if (text.size() < pos + 2)
        return false;
    const QChar hi = text[pos], lo = text[pos + 1];
    // QChar::isDigit also accepts non-ASCII digits, whose code points lie above '9', so both
    // checks together keep only ASCII 0 to 9.
    if (!hi.isDigit() || !lo.isDigit() || hi.unicode() > u'9' || lo.unicode() > u'9')
        return false;
    out = static_cast<uint8_t>((hi.unicode() - u'0') << 4 | (lo.unicode() - u'0'));
    return true;
}

// Trims characters up to the blank at both ends, as the head line of a report wants.
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    // Every character at or below U+0020, control characters included, counts as blank.
    while (b < e && s[b].unicode() <= u' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= u' ')
        --e;
    return s.mid(b, e - b);
}

} // namespace

TEklz::TEklz(const Platform& platform) : LinkPort(platform, LinkProfile::Eklz, 9600) {}

void TEklz::Close() {
    closeQuietly();
}

void TEklz::GetErrorText(QString& text) const {
    text = errorText();
}

QString TEklz::errorText() const {
    // Only a bad argument that has a detail gets it after a colon; a port error gets the port's
    // open reason through portOpenText.
    if (ErrorCode == EklzBadArgument && !ErrorDetail.isEmpty())
        return EklzErrorText(ErrorCode) + QStringLiteral(": ") + ErrorDetail;
    if (ErrorCode == EklzPortError)
        return portOpenText(EklzErrorText(ErrorCode), *this);
    return EklzErrorText(ErrorCode);
}

uint8_t TEklz::BufByte(int index) const {
    // Any index outside the buffer, negative ones included, reads as 0.
    return index >= 0 && index < BufSize ? Buf[static_cast<size_t>(index)] : 0;
}

bool TEklz::Probe() {
    // Probe succeeds only when the EKLZ accepts and answers Interrupt; the 200 ms after gives it
    // time before the next command.
    if (!Interrupt())
        return false;
    pause(200);
    return true;
}

bool TEklz::refuse(const QString& detail) {
    ErrorCode = EklzBadArgument;
    ErrorDetail = detail;
    return false;
}

bool TEklz::checkSession(int session, const char* what) {
    // The session number travels as two bytes, so 0 and anything above 65535 are refused.
    if (session >= 1 && session <= 0xFFFF)
        return true;
    return refuse(
        QStringLiteral("%1 %2 вне диапазона 1..65535").arg(QString::fromUtf8(what)).arg(session));
}

QByteArray TEklz::replyData() const {
    // The data starts after STX, LEN and the code byte; its length is what ReceiveReply counted.
    return QByteArray(reinterpret_cast<const char*>(Buf.data() + 3), dataLength());
}

bool TEklz::command(uint8_t cmd, const QByteArray& data, int acceptMs, int replyKind, int failCode,
                    int need) {
    std::fill(Buf.begin(), Buf.begin() + 256, 0);
    // LEN counts the code byte and the data. Example: command 07h with data 01 gives LEN 2, check
    // 02^07^01 = 04, and frame 02 02 07 01 04.
    const int len = 1 + static_cast<int>(data.size());
    Buf[0] = STX;
    Buf[1] = static_cast<uint8_t>(len);
    Buf[2] = cmd;
    // The XOR covers LEN, the code and the data, not STX.
    uint8_t chk = Buf[1] ^ cmd;
    for (int i = 0; i < data.size(); ++i) {
        Buf[3 + i] = static_cast<uint8_t>(data[i]);
        chk ^= Buf[3 + i];
    }
    Buf[2 + len] = chk;
    const QByteArray frame(reinterpret_cast<const char*>(Buf.data()), len + 3);
    QByteArray accept;
    // No acceptance byte within acceptMs is a lost link.
    if (!purgeAndWrite(frame) || !WaitForBytes(1, acceptMs) || !readExact(1, &accept)) {
        ErrorCode = EklzNoLink;
        return false;
    }
    Buf[0] = static_cast<uint8_t>(accept[0]);
    // Only NAK is a rejection; any other byte is taken as acceptance.
    if (Buf[0] == NAK) {
        ErrorCode = EklzNoLink;
        return false;
    }
    // Only a code-0 reply is held to `need` data bytes; a refusal passes with whatever data came,
    // and callers read its code from Buf[2].
    if (!ReceiveReply(replyKind) || (Buf[2] == 0 && !hasData(need))) {
        ErrorCode = failCode;
        return false;
    }
    return true;
}

bool TEklz::ReceiveReply(int kind) {
    std::fill(Buf.begin(), Buf.begin() + 1024, 0);
    dataLength_ = 0;
    QByteArray part;
    if (!WaitForBytes(1, ReplyStxMs) || !readExact(1, &part))
        return false;
    Buf[0] = static_cast<uint8_t>(part[0]);
    if (Buf[0] != STX)
        return false;
    if (!WaitForBytes(1, ReplyRestMs) || !readExact(1, &part))
        return false;
    Buf[1] = static_cast<uint8_t>(part[0]);
    // An archive page carries 512 bytes beyond LEN. For example, LEN 17 gives n 529, then n + 1
    // bytes (the code, the data and the check) are read into Buf from index 2.
    const int n = Buf[1] + (kind == 3 ? 512 : 0);
    if (!WaitForBytes(n + 1, ReplyRestMs) || !readExact(n + 1, &part))
        return false;
    std::copy(part.begin(), part.end(), Buf.begin() + 2);
    uint8_t x = 0;
    // The check byte lands at Buf[n + 2] and must equal the XOR of LEN and every byte after it.
    for (int i = 1; i <= n + 1; ++i)
        x ^= Buf[static_cast<size_t>(i)];
    // A frame without a code byte (LEN 0) is no reply either.
    const bool good = x == Buf[static_cast<size_t>(n + 2)] && Buf[1] != 0;
    if (good) {
        // The top bit of the code byte is the near-full flag; it is stripped so codes compare
        // plainly.
        NearFull = (Buf[2] & 0x80) != 0;
        Buf[2] &= 0x7F;
        // Minus the code byte.
        dataLength_ = n - 1;
    }
    // ACK or NAK goes back whatever the outcome, so the EKLZ learns whether its frame arrived.
    Buf[0] = good ? ACK : NAK;
    writeBytes(QByteArray(1, static_cast<char>(Buf[0])));
    return good;
}

bool TEklz::ReadArchivePage(uint16_t page) {
    QByteArray data;
    // The page number is sent high byte first.
    data.append(static_cast<char>(page >> 8)).append(static_cast<char>(page & 0xFF));
    if (!command(0x03, data, LongAcceptMs, 3, EklzNoLink, PageSize))
        return false;
    LastCode = Buf[2];
    return true;
}

bool TEklz::GetNextLine(QByteArray& line, bool& done, int* replyCode) {
    if (!command(0x05, {}, ShortAcceptMs))
        return false;
    if (replyCode)
        *replyCode = Buf[2];
    // EklzNoData marks the end of the lines; it is a success with no line.
    if (Buf[2] == EklzNoData) {
        done = true;
        return true;
    }
    line = replyData().left(MaxLine);
    done = false;
    return true;
}

bool TEklz::Interrupt() {
    pause(350);
    if (!command(0x06, {}, ShortAcceptMs))
        return false;
    pause(350);
    return true;
}

bool TEklz::GetStatus(int kind, TEklzStatus& status) {
    // Kind 2 sends 2; any other kind asks for the document part (1).
    const int sent = kind == 2 ? 2 : 1;
    if (!command(0x07, QByteArray(1, static_cast<char>(sent)), ShortAcceptMs, 0, EklzNoLink,
                 StatusData[sent]))
        return false;
    LastCode = Buf[2];
    // The record is filled whatever the code, from data that is there: a refusal without its
    // data leaves it as it was.
    if (hasData(StatusData[sent]))
        decodeStatus(sent, status);
    return true;
}

void TEklz::decodeStatus(int kind, TEklzStatus& s) const {
    // d(k) is data byte k, which is Buf[3 + k].
    auto d = [this](int k) { return Buf[static_cast<size_t>(3 + k)]; };
    auto digits = [&](int from, int count) {
        QString t;
        for (int k = from; k < from + count; ++k)
            t += BcdDigits(d(k));
        return t;
    };
    auto amount = [&](int from, int count, QString& shown) {
        // count BCD bytes give the whole part and the next byte the hundredths; for example, 00 00
        // 12 34 then 56 give "00001234.56", which is 1234.56.
        const QString t = digits(from, count) + QLatin1Char('.') + digits(from + count, 1);
        shown = t;
        return t.contains(u'?') ? std::numeric_limits<double>::quiet_NaN() : t.toDouble();
    };
    if (kind == 1) {
        s.DocTotal = amount(0, 4, s.DocTotalDigits);
        // Bytes 5, 6 and 7 come as year, month and day and are shown in reverse order.
        s.DocDate = digits(7, 1) + u'.' + digits(6, 1) + u'.' + digits(5, 1);
        s.DocTime = digits(8, 1) + u':' + digits(9, 1);
        s.KpkNumber = digits(10, 4);
        s.EklzNumber = digits(14, 5);
        const uint8_t f = d(19);
        // Bits 0-1 are the document type; bits 2 to 7 are one flag each.
        s.FlagT = f & 0x03;
        s.FlagI = (f >> 2) & 1;
        s.FlagF = (f >> 3) & 1;
        s.FlagW = (f >> 4) & 1;
        s.FlagD = (f >> 5) & 1;
        s.FlagS = (f >> 6) & 1;
        s.FlagA = (f >> 7) & 1;
    } else {
        // High byte first.
        s.SessionNumber = static_cast<uint16_t>(d(0) << 8 | d(1));
        // Each amount is 6 bytes (5 whole, 1 hundredths), so they start at 2, 8, 14 and 20.
        s.SalesTotal = amount(2, 5, s.SalesTotalDigits);
        s.PurchasesTotal = amount(8, 5, s.PurchasesTotalDigits);
        s.SaleReturnsTotal = amount(14, 5, s.SaleReturnsTotalDigits);
        s.PurchaseReturnsTotal = amount(20, 5, s.PurchaseReturnsTotalDigits);
    }
}

bool TEklz::RunTest(uint8_t code) {
    if (!command(0x08, QByteArray(1, static_cast<char>(code)), LongAcceptMs))
        return false;
    LastCode = Buf[2];
    return true;
}

bool TEklz::closeSessionData(const QString& date, const QString& time, int operatorNo,
                             QByteArray& data) {
    // The operator number travels as one byte.
    if (operatorNo < 0 || operatorNo > 0xFF)
        return refuse(QStringLiteral("номер оператора %1 вне диапазона 0..255").arg(operatorNo));
    uint8_t dd, mm, yy, hh, mi;
    // The date is read at positions 0, 3 and 6 ("DD.MM.YY") and the time at 0 and 3 ("HH:MM"); the
    // separators are not checked.
    if (!pairToBcd(date, 0, dd) || !pairToBcd(date, 3, mm) || !pairToBcd(date, 6, yy) ||
        !pairToBcd(time, 0, hh) || !pairToBcd(time, 3, mi))
        return refuse(
            QStringLiteral("неверные дата или время закрытия смены \"%1 %2\"").arg(date, time));
    data.clear();
    // Example: "05.11.23", "14:30" and operator 3 give 23 11 05 14 30 03.
    for (uint8_t b : {yy, mm, dd, hh, mi, static_cast<uint8_t>(operatorNo)})
        data.append(static_cast<char>(b));
    return true;
}

bool TEklz::CheckCloseSession(const QString& date, const QString& time, int operatorNo) {
    QByteArray data;
    return closeSessionData(date, time, operatorNo, data);
}

bool TEklz::CloseSession(const QString& date, const QString& time, int operatorNo) {
    QByteArray data;
    if (!closeSessionData(date, time, operatorNo, data))
        return false;
    pause(350);
    if (!command(0x09, data, ShortAcceptMs))
        return false;
    LastCode = Buf[2];
    // ErrorCode is reset only on code 0; a refusal leaves ErrorCode as it was and is seen in
    // LastCode.
    if (LastCode == 0)
        ErrorCode = EklzOk;
    return true;
}

bool TEklz::GetVersion(QString& text) {
    pause(350);
    if (!command(0x2A, {}, ShortAcceptMs))
        return false;
    QByteArray data = replyData();
    // The version text ends at its first NUL byte.
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    text = DosToWin(data);
    pause(350);
    return true;
}

bool TEklz::Cmd2B() {
    if (!command(0x2B, QByteArray(1, '\x01'), LongAcceptMs))
        return false;
    LastCode = Buf[2];
    return true;
}

bool TEklz::GetEklzNumber(QString& text) {
    if (!command(0x39, {}, LongAcceptMs, 0, EklzNoLink, EklzNumberData))
        return false;
    LastCode = Buf[2];
    // A refusal without data returns true and leaves text unchanged.
    if (!hasData(EklzNumberData))
        return true;
    // A 32-bit number sent high byte first, shown as 10 zero-padded digits.
    const uint32_t v =
        uint32_t(Buf[3]) << 24 | uint32_t(Buf[4]) << 16 | uint32_t(Buf[5]) << 8 | uint32_t(Buf[6]);
    text = QStringLiteral("%1").arg(v, 10, 10, QLatin1Char('0'));
    return true;
}

bool TEklz::GetKpkCounter(QString& text) {
    if (!command(0x3C, {}, LongAcceptMs, 0, EklzNoLink, KpkCounterData))
        return false;
    LastCode = Buf[2];
    if (!hasData(KpkCounterData))
        return true;
    // A 24-bit number, shown as 8 zero-padded digits.
    const uint32_t v = uint32_t(Buf[3]) << 16 | uint32_t(Buf[4]) << 8 | uint32_t(Buf[5]);
    text = QStringLiteral("%1").arg(v, 8, 10, QLatin1Char('0'));
    return true;
}

bool TEklz::ReadServiceBlock() {
    if (!command(0x3D, {}, LongAcceptMs, 0, EklzNoLink, ServiceBlockData))
        return false;
    LastCode = Buf[2];
    return true;
}

bool TEklz::ClearArchiveClosedFlag() {
    // A reply that does not come or fails its check sets EklzUnsupported, while a missing
    // acceptance still sets EklzNoLink; LastCode is not kept.
    return command(0x40, {}, LongAcceptMs, 0, EklzUnsupported);
}

bool TEklz::streamLine(QStringList& list, bool& done, bool& refused) {
    QByteArray line;
    int code = 0;
    if (!GetNextLine(line, done, &code)) {
        ErrorCode = EklzNoLink;
        return false;
    }
    // A line answered with a code other than 0 (a line) or 8 (the end) is a refusal: the stream
    // ends there and keeps what it has.
    refused = code != 0 && code != EklzNoData;
    // The list is left as it was; the caller ends the stream.
    if (refused) {
        LastCode = code;
        return true;
    }
    // The end-of-report reply adds no line.
    if (!done)
        list.append(DosToWin(line));
    return true;
}

bool TEklz::stream(QStringList& list, uint8_t cmd, const QByteArray& data, const StreamForm& form) {
    // Cleared first, so any early return leaves it false.
    ReportEnded = false;
    pause(form.leadMs);
    if (!command(cmd, data, ShortAcceptMs))
        return false;
    LastCode = Buf[2];
    // A refusal returns true with LastCode set and the list untouched; with headOnNoData, code 8
    // still gives the head line and the line loop.
    if (LastCode != 0 && !(form.headOnNoData && LastCode == EklzNoData))
        return true;
    // The head line is the request's own reply data, capped at MaxLine and trimmed.
    list.append(QStringLiteral("Тип ККМ: ") + trimBlanks(DosToWin(replyData().left(MaxLine))));
    pause(200);
    bool done = false, refused = false;
    for (int lines = 1;; ++lines) {
        if (!streamLine(list, done, refused))
            return false;
        if (refused)
            return true;
        pause(lines == 1 ? 200 : form.linePauseMs);
        if (OnProgress)
            OnProgress();
        // From the second line on: the user's stop, or an EKLZ that sends more lines than the
        // report can have. The EKLZ is told to stop; the lines read stay.
        if (lines > 1 && (StopRequested || (form.maxLines > 0 && lines > form.maxLines))) {
            Interrupt();
            break;
        }
        if (done)
            break;
    }
    // True only when the last line read was the end reply.
    ReportEnded = done;
    pause(form.closingMs);
    return true;
}

bool TEklz::GetControlTape(QStringList& list, int session) {
    if (!checkSession(session, "Номер смены"))
        return false;
    QByteArray data;
    data.append(static_cast<char>(session >> 8)).append(static_cast<char>(session & 0xFF));
    return stream(list, 0xA0, data, {});
}

bool TEklz::GetDocument(QStringList& list, int kpk) {
    if (kpk < 0 || kpk > 99999999)
        return refuse(QStringLiteral("номер КПК %1 вне диапазона 0..99999999").arg(kpk));
    QByteArray data;
    // Four packed BCD bytes from the highest digit pair; for example, 12345678 gives 12 34 56 78.
    for (int div = 1000000; div >= 1; div /= 100)
        data.append(static_cast<char>(bcd::pack(kpk / div % 100)));
    return stream(list, 0xA1, data, {});
}

bool TEklz::ReportByDates(QStringList& list, bool shortReport, const QDate& from, const QDate& to) {
    if (!from.isValid() || !to.isValid())
        return refuse(QStringLiteral("неверная дата отчета"));
    // The mode byte is 05h for short and 04h for full, then from and to, each as YY MM DD.
    QByteArray data(1, static_cast<char>(shortReport ? 0x05 : 0x04));
    for (const QDate& d : {from, to}) {
        data.append(static_cast<char>(bcd::pack(d.year() % 100)));
        data.append(static_cast<char>(bcd::pack(d.month())));
        data.append(static_cast<char>(bcd::pack(d.day())));
    }
    // The fields not named keep their defaults.
    return stream(list, 0xA2, data, {.linePauseMs = 100});
}

bool TEklz::ReportBySessions(QStringList& list, bool shortReport, int first, int last) {
    if (!checkSession(first, "Номер первой смены") || !checkSession(last, "Номер последней смены"))
        return false;
    // The mode byte is 07h for short and 06h for full, then the first and last sessions, each high
    // byte first.
    QByteArray data(1, static_cast<char>(shortReport ? 0x07 : 0x06));
    for (int s : {first, last})
        data.append(static_cast<char>(s >> 8)).append(static_cast<char>(s & 0xFF));
    return stream(list, 0xA2, data, {});
}

bool TEklz::GetSessionTotals(QStringList& list, int session) {
    if (!checkSession(session, "Номер смены"))
        return false;
    QByteArray data;
    data.append(static_cast<char>(session >> 8)).append(static_cast<char>(session & 0xFF));
    return stream(list, 0xA3, data, {});
}

bool TEklz::GetActivationTotals(QStringList& list) {
    // No pause before the request and none at the end; "no data" to the request still gives the
    // head line. A refusal other than that ends the report before its head line.
    return stream(list, 0xA4, {},
                  {.leadMs = 0,
                   .linePauseMs = 200,
                   .closingMs = 0,
                   .maxLines = MaxActivationLines,
                   .headOnNoData = true});
}

} // namespace kkm::eklz
