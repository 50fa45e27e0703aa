/*
 * Emulates an EKLZ on a simulated serial line. onByte assembles the STX, length, body and check
 * byte into a request, and a pause in mid-frame resets reception. handleFrame counts the command,
 * picks any fault for this occurrence, sends the acceptance byte and then a reply frame timed by
 * ackDelayMs and replyDelayMs. execute and startReport compute the reply from the archive; a
 * report command loads the whole report into reportLines_, which 05h then hands out one line per
 * request. After each reply the device waits for the PC's 06h or 15h and records it.
 */
#include "SimEklz.h"

#include "sim/bench/Bcd.h"

#include <QDate>

#include <algorithm>

namespace kkm::sim {

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
// A pause this long inside a request makes the EKLZ wait for a new one.
constexpr double FrameGapMs = 200;
constexpr int MaxData = 254;

void appendBcd(QByteArray& out, uint64_t value, int bytes) {
    const int at = static_cast<int>(out.size());
    out.append(QByteArray(bytes, '\0'));
    putBcd(out, at, value, bytes);
}

void appendAmount(QByteArray& out, int64_t kop, int intBytes) {
    // Negative amounts go out as zero. With intBytes 4, 12345 kop becomes four BCD bytes holding
    // 123, then one byte 45h.
    const uint64_t v = static_cast<uint64_t>(std::max<int64_t>(0, kop));
    appendBcd(out, v / 100, intBytes);
    out.append(static_cast<char>(toBcd(static_cast<int>(v % 100))));
}

// Reading past the end gives 0, so short requests decode as zeros and a length check can come
// after decoding.
uint8_t byteAt(const QByteArray& d, int i) {
    return i < d.size() ? static_cast<uint8_t>(d[i]) : 0;
}

} // namespace

SimEklz::SimEklz(SimLine& line, EklzArchive archive, int baud)
    : line_(line), archive_(std::move(archive)), baud_(baud) {
    line_.attach(this);
}

SimEklz::~SimEklz() {
    line_.detach(this);
}

void SimEklz::sendBytes(const QByteArray& bytes, double delayMs) {
    line_.send(bytes, settings(), delayMs);
}

void SimEklz::onByte(const WireByte& byte) {
    // Deaf to any other speed or framing.
    if (!byte.heardAt(baud_) || byte.line.parity != Parity::None)
        return;
    const double now = line_.clock().now();
    const uint8_t b = byte.value;
    // A gap longer than FrameGapMs drops the partial request. The byte after the gap is then
    // handled as in Idle, so an STX there starts a new frame.
    if (rx_ != Rx::Idle && now - lastByteAt_ > FrameGapMs)
        rx_ = Rx::Idle;
    lastByteAt_ = now;
    switch (rx_) {
    case Rx::Idle:
        // Only the first 06h or 15h after a reply is recorded; any other byte between frames is
        // ignored.
        if (awaitingAnswer_ && (b == ACK || b == NAK)) {
            pcAnswers_.push_back(b);
            awaitingAnswer_ = false;
        } else if (b == STX) {
            awaitingAnswer_ = false;
            rx_ = Rx::Len;
        }
        break;
    case Rx::Len:
        len_ = b;
        body_.clear();
        // A zero length ends the frame at once, and no reply is sent.
        rx_ = len_ == 0 ? Rx::Idle : Rx::Body;
        break;
    case Rx::Body:
        body_.append(static_cast<char>(b));
        if (body_.size() == len_)
            rx_ = Rx::Check;
        break;
    case Rx::Check: {
        rx_ = Rx::Idle;
        // The check is the XOR of the length byte and every body byte: length 02h with body 07h
        // 01h needs check 04h.
        uint8_t x = static_cast<uint8_t>(len_);
        for (char c : body_)
            x ^= static_cast<uint8_t>(c);
        if (x != b) {
            ++badFrames_;
            // A bad check is counted and answered with a single 15h, and the body is discarded.
            sendBytes(QByteArray(1, static_cast<char>(NAK)), ackDelayMs);
        } else {
            handleFrame(body_);
        }
        break;
    }
    }
}

const EklzFault* SimEklz::faultFor(uint8_t cmd, int occurrence) const {
    // The first matching fault, in the order added, wins. With at=3,count=2 the 3rd and 4th frames
    // of the command are hit; with count 0, every frame from the 3rd.
    for (const EklzFault& f : faults_) {
        if (f.command == cmd && occurrence >= f.occurrence &&
            (f.count == 0 || occurrence < f.occurrence + f.count))
            return &f;
    }
    return nullptr;
}

void SimEklz::handleFrame(const QByteArray& body) {
    const auto cmd = static_cast<uint8_t>(body[0]);
    const QByteArray data = body.mid(1);
    commands_.push_back(cmd);
    // seen_ counts every well-formed frame per command, faulted or not, so occurrences are 1-based
    // over the whole run.
    const EklzFault* f = faultFor(cmd, ++seen_[cmd]);
    using K = EklzFaultKind;
    if (f && f->kind == K::Silence)
        return;
    if (f && f->kind == K::Nak) {
        sendBytes(QByteArray(1, static_cast<char>(NAK)), ackDelayMs);
        return;
    }
    const double now = line_.clock().now();
    const double ackAt =
        line_.send(QByteArray(1, static_cast<char>(acceptByte)), settings(), ackDelayMs);
    // Command 40h on an archive without clear-flag support gets its acceptance byte and nothing
    // else, as with AckOnly, and the archive is left untouched.
    if ((f && f->kind == K::AckOnly) || (cmd == 0x40 && !archive_.supportsClearFlag))
        return;

    Reply r;
    if (f && f->kind == K::Refuse) {
        r.code = f->code;
        // A refused page read still carries a page of FFh bytes, keeping the page reply's size.
        r.page = cmd == 0x03;
        if (r.page)
            r.data = QByteArray(EklzArchive::PageSize, '\xFF');
    } else if (f && f->kind == K::StuckCode) {
        r.code = f->code;
        // The current report line is resent without advancing reportNext_, so repeated 05h
        // requests never get any further.
        if (cmd == 0x05 && reportActive_ && reportNext_ < reportLines_.size())
            r.data = reportLines_[reportNext_];
    } else {
        r = execute(cmd, data);
        // The data byte is changed before the check byte is computed below, so the frame passes
        // its check. An index outside the data leaves the reply unchanged.
        if (f && f->kind == K::BadData && f->dataIndex >= 0 && f->dataIndex < r.data.size())
            r.data[f->dataIndex] = static_cast<char>(f->dataValue);
    }

    QByteArray frame;
    const int bodyLen = 1 + static_cast<int>(r.data.size());
    // A page body is too long for the one-byte length, so a page reply's length byte holds the
    // body length less 512: a code byte plus 528 data bytes gives 529 - 512 = 17.
    const int len = r.page ? bodyLen - 512 : bodyLen;
    frame.append(static_cast<char>(STX)).append(static_cast<char>(len));
    // The result code keeps seven bits; the top bit reports a nearly full archive.
    frame.append(static_cast<char>((r.code & 0x7F) | (archive_.nearFull ? 0x80 : 0)));
    frame.append(r.data);
    // The reply's check is the XOR of every byte after STX: the length, the code and the data.
    uint8_t x = 0;
    for (qsizetype i = 1; i < frame.size(); ++i)
        x ^= static_cast<uint8_t>(frame[i]);
    frame.append(static_cast<char>(f && f->kind == K::BadCheck ? x ^ 0xFF : x));
    if (f && f->kind == K::ShortReply)
        frame.chop(std::clamp(f->missingBytes, 0, static_cast<int>(frame.size())));

    double start = ackAt + replyDelayMs;
    if (f && f->kind == K::LateReply)
        start = ackAt + f->delayMs - byteTimeMs(settings());
    // This flag is set before the reply goes out, so the PC's next 06h or 15h is credited to this
    // reply; an incoming STX cancels the wait.
    awaitingAnswer_ = true;
    line_.send(frame, settings(), std::max(0.0, start - now));
}

QByteArray SimEklz::statusData(int kind) const {
    const EklzArchive& a = archive_;
    QByteArray d;
    // Kind 1 layout: the last document's total (4+1 BCD bytes), its stamp (5 bytes), the KPK
    // counter (4 BCD bytes), the EKLZ number (5 BCD bytes) and the flag byte.
    if (kind == 1) {
        const EklzDocument* doc = a.lastDocument();
        appendAmount(d, doc ? doc->total : 0, 4);
        if (a.damage.docStamp) {
            const auto& s = *a.damage.docStamp;
            for (uint8_t b : s)
                d.append(static_cast<char>(b));
        } else if (a.activated) {
            // An activated archive with no documents reports its activation stamp instead.
            const EklzStamp s = doc ? doc->stamp : a.activatedAt;
            for (int v : {s.year, s.month, s.day, s.hour, s.minute})
                d.append(static_cast<char>(toBcd(v)));
        } else {
            d.append(QByteArray(5, '\0'));
        }
        appendBcd(d, a.kpkCounter, 4);
        appendBcd(d, a.number, 5);
        d.append(static_cast<char>(a.flagByte(reportActive_)));
    } else {
        // Kind 2 layout: the session number as two binary bytes, high byte first, then four totals
        // of 5+1 BCD bytes each, all zero unless a session is open.
        const uint16_t s = a.currentSession();
        d.append(static_cast<char>(s >> 8)).append(static_cast<char>(s & 0xFF));
        std::array<int64_t, 4> totals{};
        if (a.sessionOpen && !a.sessions.empty())
            totals = a.sessions.back().totals;
        for (int64_t t : totals)
            appendAmount(d, t, 5);
    }
    return d;
}

SimEklz::Reply SimEklz::execute(uint8_t cmd, const QByteArray& data) {
    EklzArchive& a = archive_;
    const uint8_t flags = a.flagByte(reportActive_);
    Reply r;
    switch (cmd) {
    case 0x03: {
        r.page = true;
        const int page = byteAt(data, 0) << 8 | byteAt(data, 1);
        // The page number is two bytes, high byte first. A short request or a page past the end
        // gives code 1, and flag W or D gives code 2; either error still returns a page of FFh.
        if (data.size() < 2 || page >= EklzArchive::Pages)
            r.code = 1;
        else if (flags & (FlagBitW | FlagBitD))
            r.code = 2;
        r.data = r.code ? QByteArray(EklzArchive::PageSize, '\xFF') : a.page(page);
        return r;
    }
    case 0x05:
        // Past the last line the report ends with code 8, and any further 05h gets code 8 again.
        if (reportActive_ && reportNext_ < reportLines_.size()) {
            r.data = reportLines_[reportNext_++];
        } else {
            r.code = 8;
            reportActive_ = false;
        }
        return r;
    case 0x06:
        reportActive_ = false;
        return r;
    case 0x07: {
        const int kind = byteAt(data, 0);
        if (kind == 1 || kind == 2)
            r.data = statusData(kind);
        else
            r.code = 1;
        return r;
    }
    case 0x08: {
        const int test = byteAt(data, 0);
        if (test == 1 || test == 2) {
            auto it = a.selfTestCodes.find(test);
            r.code = it == a.selfTestCodes.end() ? 0 : it->second;
        } else {
            r.code = 1;
        }
        return r;
    }
    case 0x09: {
        // A request with fewer than six data bytes gives code 1; the first five bytes are read as
        // the BCD closing stamp.
        if (data.size() < 6) {
            r.code = 1;
            return r;
        }
        if (!a.activated || !(flags & FlagBitI) || (flags & (FlagBitW | FlagBitD))) {
            r.code = 2;
            return r;
        }
        uint8_t raw[5];
        for (int i = 0; i < 5; ++i)
            raw[i] = byteAt(data, i);
        const bool digits = std::all_of(raw, raw + 5, isBcd);
        const EklzStamp at{fromBcd(raw[0]), fromBcd(raw[1]), fromBcd(raw[2]), fromBcd(raw[3]),
                           fromBcd(raw[4])};
        // Every stamp byte must be BCD, the stamp must form a real date with the year counted from
        // 2000, the hour must be 0-23 and the minute 0-59. Otherwise the reply is code 7 and the
        // archive is unchanged.
        if (!digits || !QDate(2000 + at.year, at.month, at.day).isValid() || at.hour > 23 ||
            at.minute > 59) {
            r.code = 7;
            return r;
        }
        a.closeSession(at);
        if (onArchiveChanged)
            onArchiveChanged();
        return r;
    }
    case 0x2A:
        // The version text, in CP866, is cut so that with its closing zero byte it is at most
        // MaxData bytes.
        r.data = toCp866(a.version).left(MaxData - 1) + QByteArray(1, '\0');
        return r;
    case 0x2B:
        r.code = a.accepts2B ? 0 : 1;
        return r;
    case 0x39: {
        const uint32_t n = a.damage.numberOf39.value_or(a.number);
        // The number goes out as four binary bytes, high byte first; the damage value replaces it
        // when set.
        for (int shift : {24, 16, 8, 0})
            r.data.append(static_cast<char>(n >> shift));
        return r;
    }
    case 0x3C: {
        // Only the low three bytes of the counter plus the damage delta are sent, high byte first.
        const uint32_t k =
            static_cast<uint32_t>(static_cast<int64_t>(a.kpkCounter) + a.damage.kpkCounterDelta);
        for (int shift : {16, 8, 0})
            r.data.append(static_cast<char>(k >> shift));
        return r;
    }
    case 0x3D:
        r.data = a.serviceBlock();
        return r;
    case 0x40:
        a.archiveOpen = true;
        if (onArchiveChanged)
            onArchiveChanged();
        return r;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA4:
        return startReport(cmd, data);
    default:
        r.code = 1;
        return r;
    }
}

SimEklz::Reply SimEklz::startReport(uint8_t cmd, const QByteArray& data) {
    const EklzArchive& a = archive_;
    Reply r;
    // A report can start only on an activated archive, with no report already running and no
    // document open; otherwise the reply is code 2.
    if (!a.activated || reportActive_ || a.documentOpen) {
        r.code = 2;
        return r;
    }
    // code stays 1 when a request is too short or malformed, since no report function is then
    // called.
    int code = 1;
    std::optional<QStringList> lines;
    const int n16 = byteAt(data, 0) << 8 | byteAt(data, 1);
    switch (cmd) {
    case 0xA0:
        lines = a.controlTape(n16, &code);
        break;
    case 0xA1: {
        uint32_t kpk = 0;
        bool ok = data.size() >= 4;
        for (int i = 0; i < 4 && ok; ++i) {
            ok = isBcd(byteAt(data, i));
            // Four BCD bytes give eight decimal digits, so 00 00 12 34h reads as KPK 1234. A
            // non-BCD byte stops the loop and gives code 1.
            kpk = kpk * 100 + static_cast<uint32_t>(fromBcd(byteAt(data, i)));
        }
        if (ok)
            lines = a.documentReport(kpk, &code);
        break;
    }
    case 0xA2: {
        const int mode = byteAt(data, 0);
        // Modes 4 and 5 take two three-byte dates, `from` at byte 1 and `to` at byte 4, with mode
        // 4 being full. Modes 6 and 7 take two session numbers, with mode 6 being full. Any other
        // mode gives code 1.
        if ((mode == 4 || mode == 5) && data.size() >= 7) {
            auto stamp = [&](int at) {
                return EklzStamp{fromBcd(byteAt(data, at)), fromBcd(byteAt(data, at + 1)),
                                 fromBcd(byteAt(data, at + 2)), 0, 0};
            };
            lines = a.dateRangeReport(stamp(1), stamp(4), mode == 4, &code);
        } else if ((mode == 6 || mode == 7) && data.size() >= 5) {
            lines = a.sessionRangeReport(byteAt(data, 1) << 8 | byteAt(data, 2),
                                         byteAt(data, 3) << 8 | byteAt(data, 4), mode == 6, &code);
        }
        break;
    }
    case 0xA3:
        lines = a.sessionTotals(n16, &code);
        break;
    case 0xA4:
        lines = a.activationTotals(&code);
        break;
    }
    if (!lines) {
        r.code = code;
        return r;
    }
    reportLines_.clear();
    // Lines are stored in CP866, each cut to MaxData bytes. The first goes out in this reply, and
    // 05h sends the rest starting from index 1.
    for (const QString& l : *lines)
        reportLines_.push_back(toCp866(l).left(MaxData));
    r.data = reportLines_.front();
    reportNext_ = 1;
    reportActive_ = true;
    return r;
}

} // namespace kkm::sim
