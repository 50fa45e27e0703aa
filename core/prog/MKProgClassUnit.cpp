#include "MKProgClassUnit.h"

#include "core/port/PortOpenText.h"
#include "core/port/ReplyFrame.h"

#include <iterator>

namespace kkm {

namespace {

constexpr uint8_t kCmdPassThrough = 0x10;
constexpr uint8_t kCmdReset = 0x20;
constexpr uint8_t kResetHold = 0x00;
constexpr uint8_t kResetRelease = 0x01;

} // namespace

T52TRProg::T52TRProg(const Platform& platform, LinkProfile profile)
    : LinkPort(platform, profile, 115200) {}

QString T52TRProg::errorText(int code) {
    static const char* const texts[] = {
        "Операция завершена успешно", "Ошибка инициализации COM-порта",
        "Нет связи с программатором", "Ошибка освобождения порта",
        "Нет доступа к ЦПУ",
    };
    if (code < 0 || code >= static_cast<int>(std::size(texts)))
        return QStringLiteral("Ошибка программатора (код %1)").arg(code);
    return QString::fromUtf8(texts[code]);
}

QString T52TRProg::ErrorText() const {
    const QString text = errorText(LastError);
    return LastError == ErrOpen ? portOpenText(text, *this) : text;
}

bool T52TRProg::Probe() {
    const QByteArray zero(1, '\0');
    for (int i = 0; i < kWakeBytes; ++i)
        writeBytes(zero);
    return true;
}

// Writes length, body and sum in one call and takes the echo of the sum.
bool T52TRProg::sendFrame(const QByteArray& body) {
    const QByteArray frame = countedFrame(body, FrameCheck::Sum);
    const auto sum = static_cast<uint8_t>(frame.back());
    QByteArray echo;
    if (!purgeAndWrite(frame) || !WaitForBytes(1, kAnswerTimeoutMs) || !readExact(1, &echo) ||
        static_cast<uint8_t>(echo[0]) != sum) {
        LastError = ErrAnswer;
        return false;
    }
    return true;
}

bool T52TRProg::resetFrame(uint8_t arg) {
    LastError = ErrAnswer;
    if (!sendFrame(frameBytes({kCmdReset, arg})))
        return false;
    LastError = ErrNone;
    return true;
}

bool T52TRProg::HoldReset() {
    return resetFrame(kResetHold);
}

bool T52TRProg::ReleaseReset() {
    return resetFrame(kResetRelease);
}

bool T52TRProg::passThrough(const QByteArray& instruction, int readCount, QByteArray* answer) {
    LastError = ErrAnswer;
    QByteArray body;
    body.append(static_cast<char>(kCmdPassThrough));
    body.append(static_cast<char>(instruction.size()));
    body.append(static_cast<char>(readCount));
    body.append(instruction);
    if (!sendFrame(body))
        return false;
    QByteArray count;
    if (!WaitForBytes(1, kAnswerTimeoutMs) || !readExact(1, &count)) {
        LastError = ErrAnswer;
        return false;
    }
    const int n = static_cast<uint8_t>(count[0]);
    if (n != 3 + readCount) {
        LastError = ErrAnswer;
        return false;
    }
    // The check byte is awaited with the n bytes: a check that never came is a failed answer.
    QByteArray rest;
    if (!WaitForBytes(n + 1, kAnswerTimeoutMs) || !readExact(n + 1, &rest)) {
        LastError = ErrAnswer;
        return false;
    }
    if (!countedReplyOk(count + rest, n)) {
        LastError = ErrAnswer;
        return false;
    }
    if (answer)
        *answer = rest.left(n);
    LastError = ErrNone;
    return true;
}

bool T52TRProg::ProgrammingEnable(bool& Enabled) {
    QByteArray answer;
    if (!passThrough(frameBytes({0xAC, 0x53, 0xFF}), 1, &answer))
        return false;
    Enabled = static_cast<uint8_t>(answer[3]) == kEnabledAnswer;
    return true;
}

bool T52TRProg::ChipErase() {
    flashTouched_ = true;
    if (!passThrough(frameBytes({0xAC, 0x80, 0xFF, 0xFF}), 0, nullptr))
        return false;
    platform().pause(kEraseMs);
    return true;
}

bool T52TRProg::enterProgramming() {
    if (!Open())
        return false;
    bool held = false;
    for (int i = 0; i < kResetAttempts && !held; ++i) {
        ReleaseReset();
        platform().pause(kResetPauseMs);
        held = HoldReset();
    }
    platform().pause(kResetPauseMs);
    bool enabled = false;
    if (!held || !ProgrammingEnable(enabled)) {
        Close();
        LastError = ErrAnswer;
        return false;
    }
    if (!enabled) {
        Close();
        LastError = ErrCpuAccess;
        return false;
    }
    return true;
}

bool T52TRProg::leaveProgramming(bool release) {
    progress(kPages);
    if (release && !ReleaseReset()) {
        Close();
        return false;
    }
    Close();
    LastError = ErrNone;
    return true;
}

void T52TRProg::settle() {
    // What is left of a broken answer must not be taken as the echo of the next frame: wait until
    // the line has been quiet for a moment (the next frame's purge then drops it), at most as long
    // as one answer may take.
    const uint32_t start = clock().tickCount();
    while (isOpen() && ticksSince(start, clock().tickCount()) < kAnswerTimeoutMs) {
        if (!WaitForBytes(port()->bytesWaiting() + 1, kSettleMs))
            break;
    }
}

void T52TRProg::progress(int position) {
    if (OnProgress)
        OnProgress(0, kPages - 1, position);
}

bool T52TRProg::WriteFlash(const QByteArray& Data, bool Release) {
    flashTouched_ = false;
    if (Data.size() != kFlashSize) {
        LastError = ErrAnswer;
        return false;
    }
    if (!enterProgramming())
        return false;
    if (!ChipErase()) {
        Close();
        LastError = ErrAnswer;
        return false;
    }
    for (int page = 0; page < kPages; ++page) {
        bool ok = passThrough(frameBytes({0x50, static_cast<uint8_t>(page)}), 0, nullptr);
        for (int chunk = 0; ok && chunk < kPageSize / kChunkSize; ++chunk)
            ok = passThrough(Data.mid(page * kPageSize + chunk * kChunkSize, kChunkSize), 0,
                             nullptr);
        if (!ok) {
            Close();
            LastError = ErrAnswer;
            return false;
        }
        clock().sleep(kPagePauseMs);
        progress(page);
    }
    return leaveProgramming(Release);
}

bool T52TRProg::ReadFlash(QByteArray& Data, bool Release) {
    if (!enterProgramming())
        return false;
    QByteArray image(kFlashSize, '\xFF');
    constexpr int chunks = kPageSize / kChunkSize;
    for (int page = 0; page < kPages; ++page) {
        // The CPU hands out a page read as one stream: each next-64 frame takes the following 64
        // bytes. After a failed answer nobody knows where the stream stands, so the page is read
        // again from its read-start frame; a retried next-64 frame could otherwise bring the
        // following chunk with a valid check.
        int accepted = 0; // chunks of this page taken so far
        int failures = 0; // failed attempts at chunk `accepted`
        int cursor = -1;  // chunk the next next-64 frame brings; -1: start the page again
        while (accepted < chunks) {
            const int chunk = cursor < 0 ? 0 : cursor;
            const QByteArray instruction =
                chunk == 0 ? frameBytes({0x30, static_cast<uint8_t>(page)}) : QByteArray();
            QByteArray answer;
            if (passThrough(instruction, kChunkSize, &answer)) {
                if (chunk == accepted) {
                    image.replace(page * kPageSize + chunk * kChunkSize, kChunkSize,
                                  answer.mid(3, kChunkSize));
                    ++accepted;
                    failures = 0;
                }
                cursor = chunk + 1;
            } else {
                cursor = -1;
                settle();
                if (++failures >= kReadAttempts) {
                    Close();
                    LastError = ErrAnswer;
                    return false;
                }
            }
        }
        progress(page);
    }
    if (!leaveProgramming(Release))
        return false;
    Data = image;
    return true;
}

bool T52TRProg::ResetPulse() {
    if (!Open())
        return false;
    const bool held = HoldReset();
    clock().sleep(100);
    // The release is sent even when the hold went unanswered, so that no CPU is left in reset.
    const bool released = ReleaseReset();
    Close();
    if (!held || !released) {
        LastError = ErrAnswer;
        return false;
    }
    LastError = ErrNone;
    return true;
}

} // namespace kkm
