/*
 * Builds an EKLZ archive in memory and renders it as 528-byte pages. activate, openSession,
 * addDocument and closeSession append sessions and documents, and each new record takes the page
 * after the last one, so record pages rise in the order records are added. lastRecordPage and
 * lastStamp find the newest record by scanning every session. page() builds any page on each call
 * from these structures: page 0 holds identity, page 1 the work area, pages from FirstRecordPage
 * upward the records, and the top pages the index of closed sessions. The damage fields then
 * overwrite chosen bytes, and nothing is cached.
 */
#include "EklzArchive.h"

#include "sim/bench/Bcd.h"

#include <algorithm>

namespace kkm::sim {

namespace {

// Date bytes year, month, day in BCD from yearAt upward; hour and minute as plain numbers.
void putStamp(QByteArray& p, int yearAt, int timeAt, const EklzStamp& s) {
    // The date goes in as BCD but the time as plain binary: day 14 is written 14h, while hour 14
    // is written 0Eh, so readers must decode the two parts differently.
    p[yearAt] = static_cast<char>(toBcd(s.year));
    p[yearAt + 1] = static_cast<char>(toBcd(s.month));
    p[yearAt + 2] = static_cast<char>(toBcd(s.day));
    p[timeAt] = static_cast<char>(s.hour);
    p[timeAt + 1] = static_cast<char>(s.minute);
}

// Copies the bytes exactly as given, with no BCD conversion, so a damage stamp can place bytes
// that putStamp would never produce.
void putRawStamp(QByteArray& p, int yearAt, int timeAt, const std::array<uint8_t, 5>& raw) {
    for (int i = 0; i < 3; ++i)
        p[yearAt + i] = static_cast<char>(raw[static_cast<size_t>(i)]);
    p[timeAt] = static_cast<char>(raw[3]);
    p[timeAt + 1] = static_cast<char>(raw[4]);
}

} // namespace

QByteArray toCp866(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80)
            out.append(static_cast<char>(u));
        else if (u >= 0x0410 && u <= 0x043F)
            out.append(static_cast<char>(0x80 + (u - 0x0410)));
        else if (u >= 0x0440 && u <= 0x044F)
            out.append(static_cast<char>(0xE0 + (u - 0x0440)));
        else if (u == 0x0401)
            out.append(static_cast<char>(0xF0));
        else if (u == 0x0451)
            out.append(static_cast<char>(0xF1));
        else if (u == 0x2502)
            out.append(static_cast<char>(0xB3));
        else if (u == 0x2500)
            out.append(static_cast<char>(0xC4));
        else
            out.append('?');
    }
    return out;
}

// ---- building ----

void EklzArchive::activate(const EklzStamp& at, uint16_t first) {
    // Sessions, documents and kpkCounter are left as they are; only the activation fields change.
    activated = true;
    archiveOpen = true;
    activatedAt = at;
    firstSession = first;
}

EklzSession& EklzArchive::openSession() {
    // A new session is made only when none is open. Its number is firstSession plus the count of
    // closed sessions: with firstSession 1 and 3 closed, it is session 4. The open session is
    // always the last element, which is why back() is returned.
    if (!sessionOpen) {
        EklzSession s;
        s.number = currentSession();
        sessions.push_back(s);
        sessionOpen = true;
    }
    return sessions.back();
}

EklzDocument& EklzArchive::addDocument(int type, int64_t total, const QStringList& tapeLines,
                                       const EklzStamp& at) {
    EklzSession& s = openSession();
    EklzDocument d;
    // Pre-increment: the first document gets KPK 1. Masking the type keeps it within 0..3 so it
    // can index totals. With no records yet, lastRecordPage() is FirstRecordPage (2, the
    // activation record), so the first document lands on page 3.
    d.kpk = ++kpkCounter;
    d.type = type & 3;
    d.total = total;
    d.stamp = at;
    d.tapeLines = tapeLines;
    d.page = lastRecordPage() + 1;
    s.totals[static_cast<size_t>(d.type)] += total;
    s.documents.push_back(d);
    return s.documents.back();
}

EklzSession& EklzArchive::closeSession(const EklzStamp& at) {
    // When no session is open, openSession creates one here, so closing then records an empty
    // "zero" session.
    EklzSession& s = openSession();
    s.closed = true;
    s.closedAt = at;
    s.closePage = lastRecordPage() + 1;
    // Clearing the flag makes the next openSession start a new session, numbered one higher
    // because closedSessions() has grown.
    sessionOpen = false;
    return s;
}

// ---- reading ----

int EklzArchive::closedSessions() const {
    // Counts the closed flags rather than sessions.size(), since the last session may still be
    // open.
    return static_cast<int>(std::count_if(sessions.begin(), sessions.end(),
                                          [](const EklzSession& s) { return s.closed; }));
}

// Linear search that returns the first match. The pointer is invalidated when sessions grows.
const EklzSession* EklzArchive::session(int number) const {
    for (const EklzSession& s : sessions) {
        if (s.number == number)
            return &s;
    }
    return nullptr;
}

// Searches every session. The returned pointer is invalidated when that session's documents vector
// or sessions grows.
const EklzDocument* EklzArchive::document(uint32_t kpk) const {
    for (const EklzSession& s : sessions) {
        for (const EklzDocument& d : s.documents) {
            if (d.kpk == kpk)
                return &d;
        }
    }
    return nullptr;
}

const EklzDocument* EklzArchive::lastDocument() const {
    // Walks back from the newest session, so an open session with no documents yet yields the
    // previous session's last document.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if (!it->documents.empty())
            return &it->documents.back();
    }
    return nullptr;
}

// Takes the stamp of the record on the highest page, which may be a document or a session closing.
// With no later record it returns the activation stamp; a page equal to the best so far keeps the
// earlier stamp.
EklzStamp EklzArchive::lastStamp() const {
    EklzStamp s = activatedAt;
    int page = FirstRecordPage;
    for (const EklzSession& ss : sessions) {
        for (const EklzDocument& d : ss.documents) {
            if (d.page > page) {
                page = d.page;
                s = d.stamp;
            }
        }
        if (ss.closed && ss.closePage > page) {
            page = ss.closePage;
            s = ss.closedAt;
        }
    }
    return s;
}

// Gives FirstRecordPage when nothing has been recorded, even for an archive that is not activated.
int EklzArchive::lastRecordPage() const {
    int page = FirstRecordPage;
    for (const EklzSession& s : sessions) {
        for (const EklzDocument& d : s.documents)
            page = std::max(page, d.page);
        if (s.closed)
            page = std::max(page, s.closePage);
    }
    return page;
}

// The low two bits carry the open document's type. Damage is applied last and clearing comes after
// setting, so a bit present in both flagsSet and flagsCleared ends up 0.
uint8_t EklzArchive::flagByte(bool reportWaiting) const {
    uint8_t f = static_cast<uint8_t>(documentType & 3);
    if (activated && archiveOpen)
        f |= FlagBitI;
    if (activated)
        f |= FlagBitF;
    if (reportWaiting)
        f |= FlagBitW;
    if (documentOpen)
        f |= FlagBitD;
    if (sessionOpen)
        f |= FlagBitS;
    if (deviceError)
        f |= FlagBitA;
    f |= damage.flagsSet;
    f &= static_cast<uint8_t>(~damage.flagsCleared);
    return f;
}

QByteArray EklzArchive::page(int n) const {
    // Every page starts as FFh, and a page number outside 0..Pages-1 returns that blank page.
    // zeroPageMark already shows on page 0 of an archive that has not been activated.
    QByteArray p(PageSize, '\xFF');
    if (n < 0 || n >= Pages)
        return p;
    if (n == 0 && damage.zeroPageMark)
        p[0] = static_cast<char>(*damage.zeroPageMark);
    if (!activated)
        return p;
    // The recovery page's stamp: kind 1 holds it at 52..56, kind 2 at 14..18.
    const int yearAt = kind == 2 ? 14 : 52;
    const int timeAt = yearAt + 3;
    if (n == 0) {
        // Byte 0 is 4 unless damage overrides it. firstSession is stored high byte first at 26 and
        // 27.
        p[0] = static_cast<char>(damage.zeroPageMark.value_or(4));
        putStamp(p, 1, 4, activatedAt);
        putBcd(p, 6, number, 5);
        p[26] = static_cast<char>(firstSession >> 8);
        p[27] = static_cast<char>(firstSession & 0xFF);
        // Only kind 1 keeps the last record page here, high byte first; kind 2 reports it through
        // serviceBlock instead.
        if (kind == 1) {
            const int r = lastRecordPage();
            p[240] = static_cast<char>(r >> 8);
            p[241] = static_cast<char>(r & 0xFF);
        }
        return p;
    }
    if (n == 1) {
        // Work area: day, month, year at 3, 2, 1; hour and minute at 4, 5.
        p[0] = 1;
        if (damage.workStamp)
            putRawStamp(p, 1, 4, *damage.workStamp);
        else
            putStamp(p, 1, 4, lastStamp());
        // The KPK counter is written as 24 bits, high byte first, and its top byte is dropped:
        // 0x01020304 writes 02 03 04. kpkCounterDelta is not applied here.
        p[6] = static_cast<char>(kpkCounter >> 16);
        p[7] = static_cast<char>(kpkCounter >> 8);
        p[8] = static_cast<char>(kpkCounter);
        return p;
    }
    // Index area from page 8191 down: one record per closed session.
    const int recSize = kind == 2 ? 4 : 3;
    std::vector<int> closePages;
    for (const EklzSession& s : sessions) {
        if (s.closed)
            closePages.push_back(s.closePage);
    }
    // The max keeps a negative delta from going below zero records. A negative delta drops records
    // from the end, while a positive one adds records whose page is written as 0.
    const int records = std::max(0, static_cast<int>(closePages.size()) + damage.indexRecordsDelta);
    const int indexBytes = records * recSize;
    const int indexPages = (indexBytes + PageSize - 1) / PageSize;
    if (n > Pages - 1 - indexPages) {
        const int base = (Pages - 1 - n) * PageSize;
        for (int b = 0; b < PageSize && base + b < indexBytes; ++b) {
            const int rec = (base + b) / recSize, at = (base + b) % recSize;
            const int pg = rec < static_cast<int>(closePages.size()) ? closePages[rec] : 0;
            // Each record holds the session's closing page, high byte first, then a third byte
            // (the record number's low byte for kind 2, a fixed 5Ah for kind 1). Kind 2 adds a
            // fourth byte, A5h.
            const uint8_t bytes[4] = {static_cast<uint8_t>(pg >> 8), static_cast<uint8_t>(pg),
                                      static_cast<uint8_t>(kind == 2 ? rec & 0xFF : 0x5A), 0xA5};
            p[b] = static_cast<char>(bytes[at]);
        }
        return p;
    }
    // Record pages: the activation record, then documents and session closings.
    auto finish = [&](QByteArray& page) {
        if (n == lastRecordPage() && damage.recoveryStamp)
            putRawStamp(page, yearAt, timeAt, *damage.recoveryStamp);
        return page;
    };
    // The activation record always sits on FirstRecordPage.
    if (n == FirstRecordPage) {
        p[0] = static_cast<char>(0xA0);
        putStamp(p, yearAt, timeAt, activatedAt);
        return finish(p);
    }
    // A page that matches no document or closing stays all FFh, which is the case for every page
    // past the last record.
    for (const EklzSession& s : sessions) {
        for (const EklzDocument& d : s.documents) {
            if (d.page != n)
                continue;
            // The document type is ORed into the low two bits of the first byte. A negative total
            // is written as 0.
            p[0] = static_cast<char>(0xD0 | d.type);
            putBcd(p, 1, d.kpk, 4);
            putBcd(p, 5, static_cast<uint64_t>(std::max<int64_t>(0, d.total)), 6);
            putStamp(p, yearAt, timeAt, d.stamp);
            const QByteArray text = toCp866(d.tapeLines.join(QLatin1Char('\n')));
            // The tape text is joined with '\n' and starts at byte 64. Whatever runs past the page
            // end is cut, leaving at most 464 bytes.
            for (int i = 0; i < text.size() && 64 + i < PageSize; ++i)
                p[64 + i] = text[i];
            return finish(p);
        }
        if (s.closed && s.closePage == n) {
            // The session number is stored high byte first at 1 and 2. The four type totals take 6
            // bytes each at 64, 70, 76 and 82, with negatives written as 0.
            p[0] = static_cast<char>(0xC5);
            p[1] = static_cast<char>(s.number >> 8);
            p[2] = static_cast<char>(s.number & 0xFF);
            putStamp(p, yearAt, timeAt, s.closedAt);
            for (int t = 0; t < 4; ++t)
                putBcd(p, 64 + 6 * t, static_cast<uint64_t>(std::max<int64_t>(0, s.totals[t])), 6);
            return finish(p);
        }
    }
    return p;
}

// The byte order here is the reverse of page 0: low byte first. Page 0123h puts 23h at 130 and 01h
// at 131. All other bytes are zero.
QByteArray EklzArchive::serviceBlock() const {
    QByteArray b(160, '\0');
    const int r = lastRecordPage();
    b[130] = static_cast<char>(r & 0xFF);
    b[131] = static_cast<char>(r >> 8);
    return b;
}

} // namespace kkm::sim
