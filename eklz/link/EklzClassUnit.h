#pragma once

#include "EklzConstUnit.h"
#include "core/port/LinkPort.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace kkm::eklz {

// The EKLZ state as GetStatus reports it: kind 1 fills the document part, kind 2 the session part,
// the other part keeps what it held. A BCD digit that is not a decimal digit is shown as '?' in the
// texts and makes its amount NaN; each amount's digits are kept as text too, so that such an
// amount can be shown as the texts are.
struct TEklzStatus {
    // Kind 1: the current document.
    double DocTotal = 0;
    QString DocDate;    // DD.MM.YY
    QString DocTime;    // HH:MM
    QString KpkNumber;  // 8 digits
    QString EklzNumber; // 10 digits
    uint8_t FlagT = 0;  // document type: 0 sale, 1 purchase, 2 sale return, 3 purchase return
    uint8_t FlagI = 0;  // 1 archive open
    uint8_t FlagF = 0;  // 1 activation done
    uint8_t FlagW = 0;  // 1 requested report data waiting
    uint8_t FlagD = 0;  // 1 document open
    uint8_t FlagS = 0;  // 1 session open
    uint8_t FlagA = 0;  // 1 unrecoverable device error
    // Kind 2: the current session.
    uint16_t SessionNumber = 0;
    double SalesTotal = 0;
    double PurchasesTotal = 0;
    double SaleReturnsTotal = 0;
    double PurchaseReturnsTotal = 0;
    // The amounts as their digits come: the whole part, a point and the hundredths
    // ("0000123?.50"), '?' for a nibble above 9.
    QString DocTotalDigits;
    QString SalesTotalDigits;
    QString PurchasesTotalDigits;
    QString SaleReturnsTotalDigits;
    QString PurchaseReturnsTotalDigits;
};

// The EKLZ link: frame protocol, one operation per EKLZ command and the report streams. Every
// operation returns False on a link failure (reason in ErrorCode); the EKLZ's own answer is the
// reply code in LastCode for the operations that keep it.
class TEklz : public LinkPort {
public:
    static constexpr int BufSize = 1027;
    static constexpr int PageSize = 528;
    static constexpr int MaxLine = 255;
    // The activation totals are a fixed form of a few lines; an EKLZ that sends more lines than
    // this has not ended them.
    static constexpr int MaxActivationLines = 64;

    explicit TEklz(const Platform& platform);

    int& ErrorCode = LastError;
    int& Port = PortNumber;
    int LastCode = 0;
    bool NearFull = false;
    // Request and reply buffer: the last reply stays here (0 STX, 1 LEN, 2 code, 3 on data).
    std::array<uint8_t, BufSize> Buf{};
    // Called once per report line by the report streams and the activation totals, as the
    // programmer link's OnProgress is called once per page.
    std::function<void()> OnProgress;
    // Set by the user interface; the report streams break off when they see it.
    bool StopRequested = false;
    // Whether the last report stream came to the EKLZ's end of the report ("no data"): false when
    // it was stopped, refused, broken off at its line limit or failed.
    bool ReportEnded = false;

    // Open (LinkPort::Open) probes the EKLZ with Interrupt and then waits 200 ms.
    void Close();
    void GetErrorText(QString& text) const;
    QString errorText() const;
    // Buf[index]; 0 outside the buffer.
    uint8_t BufByte(int index) const;
    // Receives one reply frame: kind 3 for an archive page (LEN + 512 body bytes), 0 otherwise.
    bool ReceiveReply(int kind);

    // Commands.
    bool ReadArchivePage(uint16_t page); // 03h; page bytes in Buf[3..530]
    bool GetNextLine(QByteArray& line, bool& done, int* replyCode = nullptr);    // 05h
    bool Interrupt();                                                            // 06h
    bool GetStatus(int kind, TEklzStatus& status);                               // 07h
    bool RunTest(uint8_t code);                                                  // 08h
    bool CloseSession(const QString& date, const QString& time, int operatorNo); // 09h
    bool GetVersion(QString& text);                                              // 2Ah
    bool Cmd2B();                                                                // 2Bh
    bool GetEklzNumber(QString& text);                                           // 39h
    bool GetKpkCounter(QString& text);                                           // 3Ch
    bool ReadServiceBlock();       // 3Dh; data in Buf from 3 on
    bool ClearArchiveClosedFlag(); // 40h

    // The values CloseSession would refuse, checked without the line: False with ErrorCode 4 and
    // ErrorDetail, so that the tester can tell them before it asks its question.
    bool CheckCloseSession(const QString& date, const QString& time, int operatorNo);

    // Report streams: False on a link failure or a parameter the frame cannot carry; True with
    // LastCode 0 when the report was read (or stopped; ReportEnded tells), True with another
    // LastCode when the EKLZ refused it. The list keeps every line appended before a failure or
    // refusal. The activation totals end at the first line beyond MaxActivationLines: the EKLZ
    // is interrupted, the lines stay and ReportEnded stays false.
    bool GetControlTape(QStringList& list, int session); // A0h
    bool GetDocument(QStringList& list, int kpk);        // A1h
    bool ReportByDates(QStringList& list, bool shortReport, const QDate& from,
                       const QDate& to);                                             // A2h
    bool ReportBySessions(QStringList& list, bool shortReport, int first, int last); // A2h
    bool GetSessionTotals(QStringList& list, int session);                           // A3h
    bool GetActivationTotals(QStringList& list);                                     // A4h

    // What a refused parameter was (ErrorCode 4).
    QString ErrorDetail;

protected:
    bool Probe() override;

private:
    // Builds and sends the request, takes the acceptance and receives the reply. A reply of code
    // 0 with fewer than `need` data bytes (what its command documents) is no reply: the link's
    // failure, with failCode. A refusal (any other code) may come without its data.
    bool command(uint8_t cmd, const QByteArray& data, int acceptMs, int replyKind = 0,
                 int failCode = EklzNoLink, int need = 0);
    // The data bytes of the last reply (after its code byte), and whether they reach `count`.
    int dataLength() const { return dataLength_; }
    bool hasData(int count) const { return dataLength_ >= count; }
    QByteArray replyData() const;
    bool refuse(const QString& detail);
    bool checkSession(int session, const char* what);
    // The data of command 09h, or a refusal of the value it cannot carry.
    bool closeSessionData(const QString& date, const QString& time, int operatorNo,
                          QByteArray& data);
    // How one report stream runs: the pauses that give the EKLZ time to prepare its lines, and
    // where the stream ends besides the EKLZ's end of the report and the user's stop.
    struct StreamForm {
        uint32_t leadMs = 350;     // before the request
        uint32_t linePauseMs = 70; // after each line but the first (200)
        uint32_t closingMs = 350;  // after the end or the stop
        int maxLines = 0;          // 0: no limit; the EKLZ is interrupted at the line beyond it
        bool headOnNoData = false; // "no data" to the request still gives the head line
    };
    // The report stream of every report: the request, its head line, then one line per 05h until
    // the end, a stop (from the second line on) or the line limit.
    bool stream(QStringList& list, uint8_t cmd, const QByteArray& data, const StreamForm& form);
    // The pauses that give the EKLZ its time: the window's messages are processed in slices
    // meanwhile, as in every wait of the suite.
    void pause(uint32_t ms) { platform().pause(static_cast<int>(ms)); }
    // Appends one line of a stream; False (a refusal, LastCode set) when the line's reply code is
    // neither 0 nor 8.
    bool streamLine(QStringList& list, bool& done, bool& refused);
    void decodeStatus(int kind, TEklzStatus& status) const;

    int dataLength_ = 0;
};

} // namespace kkm::eklz
