#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kkm::sim {

// A date and time as the EKLZ keeps them: two-digit year.
struct EklzStamp {
    int year = 7, month = 1, day = 1, hour = 9, minute = 0;
    bool operator==(const EklzStamp&) const = default;
};

struct EklzDocument {
    uint32_t kpk = 0;
    int type = 0;      // 0 sale, 1 purchase, 2 sale return, 3 purchase return
    int64_t total = 0; // in kopecks
    EklzStamp stamp;
    QStringList tapeLines; // the control-tape text of the document
    int page = 0;          // archive page of its record
};

struct EklzSession {
    uint16_t number = 1;
    bool closed = false;
    EklzStamp closedAt;
    std::array<int64_t, 4> totals{}; // kopecks by document type
    std::vector<EklzDocument> documents;
    int closePage = 0; // archive page of the closing record
};

// Damage to an archive, for the consistency test: each field, when set, makes the EKLZ's pages or
// answers disagree with the rest of its archive.
struct EklzDamage {
    std::optional<uint8_t> zeroPageMark; // byte 0 of page 0 (4 in a sound archive)
    uint8_t flagsSet = 0;                // bits of the state flag byte forced to 1
    uint8_t flagsCleared = 0;            // bits forced to 0
    // Raw stamp bytes year, month, day (BCD), hour, minute as they stand in the place named.
    std::optional<std::array<uint8_t, 5>> docStamp;      // state reply, last document (BCD time)
    std::optional<std::array<uint8_t, 5>> workStamp;     // page 1 (plain time)
    std::optional<std::array<uint8_t, 5>> recoveryStamp; // recovery page (plain time)
    int kpkCounterDelta = 0;            // command 3Ch answers the KPK counter plus this
    std::optional<uint32_t> numberOf39; // command 39h answers this EKLZ number
    int indexRecordsDelta = 0;          // index records beyond (or short of) the closed sessions
};

// Status flag bits of the state reply (byte d19).
enum EklzFlagBit : uint8_t {
    FlagBitI = 0x04,
    FlagBitF = 0x08,
    FlagBitW = 0x10,
    FlagBitD = 0x20,
    FlagBitS = 0x40,
    FlagBitA = 0x80,
};

// What one EKLZ holds: identity, state flags, sessions with their documents and totals, and the
// 8192 archive pages rendered from them.
struct EklzArchive {
    static constexpr int Pages = 8192;
    static constexpr int PageSize = 528;
    static constexpr int FirstRecordPage = 2;

    int kind = 1; // 1 or 2: tells the archive layout
    QString version = QStringLiteral("ver 02.05");
    bool accepts2B = false;        // a "ver" EKLZ that accepts command 2Bh
    bool supportsClearFlag = true; // answers command 40h
    uint32_t number = 12345;
    QString registerType = QStringLiteral("ККМ 52TR");
    bool activated = false;
    EklzStamp activatedAt;
    uint16_t firstSession = 1;
    bool archiveOpen = true;
    bool sessionOpen = false;
    bool documentOpen = false;
    int documentType = 0;
    bool deviceError = false;
    bool nearFull = false;
    uint32_t kpkCounter = 0;
    std::vector<EklzSession> sessions; // closed ones in order, then the open one
    std::map<int, int> selfTestCodes;  // reply code of command 08h by test code (default 0)
    EklzDamage damage;

    // Building.
    void activate(const EklzStamp& at, uint16_t first = 1);
    EklzSession& openSession();
    // Adds a closed document to the open session (opening one when none is).
    EklzDocument& addDocument(int type, int64_t total, const QStringList& tapeLines,
                              const EklzStamp& at);
    // Closes the open session, or records a zero session when none is open.
    EklzSession& closeSession(const EklzStamp& at);

    // Reading.
    int closedSessions() const;
    uint16_t currentSession() const {
        return static_cast<uint16_t>(firstSession + closedSessions());
    }
    const EklzSession* session(int number) const;
    const EklzDocument* document(uint32_t kpk) const;
    const EklzDocument* lastDocument() const;
    EklzStamp lastStamp() const;
    int lastRecordPage() const;
    uint8_t flagByte(bool reportWaiting) const;

    QByteArray page(int n) const;    // 528 bytes; FFh where nothing is written
    QByteArray serviceBlock() const; // data of command 3Dh (kind 2: recovery page in 130, 131)

    // Report texts: the head line (register type) first. nullopt with `code` set when refused.
    std::optional<QStringList> controlTape(int session, int* code) const;
    std::optional<QStringList> documentReport(uint32_t kpk, int* code) const;
    std::optional<QStringList> sessionRangeReport(int first, int last, bool full, int* code) const;
    std::optional<QStringList> dateRangeReport(const EklzStamp& from, const EklzStamp& to,
                                               bool full, int* code) const;
    std::optional<QStringList> sessionTotals(int session, int* code) const;
    std::optional<QStringList> activationTotals(int* code) const;

    // The state folder of benchsim: one JSON file.
    bool save(const QString& path, QString* error = nullptr) const;
    // What save() writes.
    QByteArray toJson() const;
    static std::optional<EklzArchive> load(const QString& path, QString* error = nullptr);
};

// Ready archives for tests and benchsim.
struct EklzScenario {
    // A new EKLZ: not activated, every page empty.
    static EklzArchive fresh(int kind = 1);
    // Activated, `closed` sessions closed, each with `docs` documents of `lines` tape lines, and
    // an open session with one document when `open`.
    static EklzArchive activated(int kind = 1, int closed = 3, int docs = 2, int lines = 3,
                                 bool open = true);

    enum class Damage {
        ZeroPageMark,   // byte 0 of page 0 is not 4
        FlagF,          // activated archive whose state says "not activated"
        ArchiveClosed,  // flag i cleared
        DeviceError,    // flag a set
        DocStamp,       // the state's last-document date has a day 32
        WorkStamp,      // page 1 holds month 13
        RecoveryStamp,  // the recovery page holds a BCD nibble above 9
        KpkMismatch,    // command 3Ch disagrees with the state's KPK number
        NumberMismatch, // command 39h disagrees with the state's EKLZ number
        IndexTooMany,   // two index records more than closed sessions
        IndexTooFew,    // one index record fewer
    };
    static EklzArchive faulty(Damage damage, int kind = 1);
};

// Text in code page 866 (letters, digits and ASCII; anything else becomes '?').
QByteArray toCp866(const QString& text);
// An amount in kopecks as the report lines write it: roubles, a point, two digits ("12.05").
QString moneyText(int64_t kop);

} // namespace kkm::sim
