#include "KkmLink.h"

#include "core/port/PortSetting.h"
#include "core/port/ReplyFrame.h"
#include "core/text/IniFile.h"

#include <QDir>

#include <cstring>

namespace kkm {

KkmLinkSettings KkmLinkSettings::boardBench52TR01() {
    KkmLinkSettings s;
    s.iniFileName = QStringLiteral("BoardBench.ini");
    return s;
}

KkmLinkSettings KkmLinkSettings::firmwareDesk52TR() {
    KkmLinkSettings s;
    s.iniFileName = QStringLiteral("FirmwareDesk52TR.ini");
    return s;
}

KkmLinkSettings KkmLinkSettings::firmwareDeskQ47() {
    KkmLinkSettings s;
    s.portProfile = LinkProfile::RegisterFirmwareQ47;
    s.iniFileName = QStringLiteral("FirmwareDeskQ47.ini");
    return s;
}

KkmLinkSettings KkmLinkSettings::stationNo() {
    KkmLinkSettings s;
    s.pollWaitMs = 50;
    s.purgeBeforePoll = true;
    return s;
}

KkmLink::KkmLink(const Platform& platform, KkmLinkSettings settings)
    : LinkPort(platform, settings.portProfile, 9600), settings_(std::move(settings)) {}

QByteArray KkmLink::requestFrame(uint8_t command, const QByteArray& args) {
    return countedFrame(QByteArray(1, static_cast<char>(command)) + args);
}

int KkmLink::speedCode(int rate) {
    switch (rate) {
    case 9600:
        return 0;
    case 57600:
        return 4;
    case 115200:
        return 5;
    default:
        return -1;
    }
}

bool KkmLink::OpenPlainPort(int port) {
    PortNumber = port;
    BaudRate = 9600;
    if (!openPort())
        return false;
    LastError = ErrNone;
    return true;
}

bool KkmLink::OpenKkmPort(int port) {
    if (!OpenPlainPort(port))
        return false;
    if (SearchStation()) {
        SetKkmBaud(115200);
        return true;
    }
    // The register may still run at 115200 from an earlier session: search again at that speed,
    // and then no speed command is needed.
    setLine(115200, lineParity());
    if (SearchStation())
        return true;
    LastError = ErrAnswer;
    return false;
}

bool KkmLink::CloseKkmPort() {
    if (!isOpen())
        return true;
    return closeReportingErrors();
}

void KkmLink::SetParity(uint8_t parity) {
    if (!isOpen())
        return;
    Parity p;
    switch (parity) {
    case 0:
        p = Parity::None;
        break;
    case kMarkParity:
        p = Parity::Mark;
        break;
    case kSpaceParity:
        p = Parity::Space;
        break;
    default:
        return;
    }
    setLine(port()->line().baud, p);
}

int KkmLink::PollStation() {
    SetParity(kMarkParity);
    const QByteArray address(1, static_cast<char>(KkmNetAddress));
    for (int poll = 0; poll < settings_.maxPolls; ++poll) {
        if (settings_.purgeBeforePoll)
            purge();
        if (!writeBytes(address))
            return -1;
        if (!WaitForPortBytes(1, settings_.pollWaitMs))
            return -1;
        QByteArray answer;
        if (!readExact(1, &answer))
            return -1;
        const auto status = static_cast<uint8_t>(answer[0]);
        if ((status & kStatusAddressMask) != KkmNetAddress)
            return -1;
        if (status & kStatusUnavailable)
            return 0;
        if (status & kStatusPollAgain)
            continue;
        SetParity(kSpaceParity);
        return 1;
    }
    return -1;
}

bool KkmLink::SearchStation() {
    for (KkmNetAddress = 0; KkmNetAddress < kStations; ++KkmNetAddress) {
        if (PollStation() == 1)
            return true;
    }
    return false;
}

void KkmLink::SetKkmBaud(int rate) {
    const int code = speedCode(rate);
    if (code < 0 || !isOpen())
        return;
    purge();
    setLine(9600, lineParity());
    PollStation();
    if (writeBytes(requestFrame(kCmdSpeed, QByteArray(1, static_cast<char>(code))))) {
        // The answer is taken off the line but not tested.
        if (WaitForPortBytes(1, settings_.speedAnswerMs))
            readExact(1, nullptr);
    }
    setLine(rate, lineParity());
    clock().sleep(static_cast<uint32_t>(settings_.speedSettleMs));
}

bool KkmLink::ReadKkmBlock32(uint16_t Addr, uint8_t Bank, uint8_t* Data) {
    QByteArray args;
    args.append(static_cast<char>(Addr & 0xFF));
    args.append(static_cast<char>(Addr >> 8));
    args.append(static_cast<char>(Bank));
    const QByteArray request = requestFrame(kCmdReadBlock, args);
    const auto check = static_cast<uint8_t>(request.back());
    constexpr int replySize = 1 + kBlockSize + 1;

    purge();
    for (int attempt = 0; attempt < settings_.blockAttempts; ++attempt) {
        // What is left of a failed attempt's reply (bytes that came after its wait) would be taken
        // for the next station answer: each further attempt starts on an empty input queue.
        if (attempt > 0)
            purge();
        bool good = false;
        QByteArray echo;
        QByteArray reply;
        if (PollStation() == 1 && writeBytes(request) &&
            WaitForPortBytes(1, settings_.blockEchoMs) && readExact(1, &echo) &&
            static_cast<uint8_t>(echo[0]) == check &&
            WaitForPortBytes(replySize, settings_.blockDataMs) && readExact(replySize, &reply)) {
            good = notSumChecked(reply);
        }
        if (good) {
            std::memcpy(Data, reply.constData() + 1, kBlockSize);
            LastError = ErrNone;
            return true;
        }
        clock().sleep(static_cast<uint32_t>(settings_.blockRetryPauseMs));
    }
    LastError = ErrAnswer;
    return false;
}

bool KkmLink::ReadKkmFlash128k(const Gauge& gauge, QByteArray& Image) {
    constexpr int total = 2 * kBankBlocks;
    int position = 0;
    if (gauge)
        gauge(0, total, position);
    const IniFile ini(QDir(platform().programFolder).filePath(settings_.iniFileName));
    const int port = ini.ReadInteger(kCommonSection, kPortKey, 1);
    if (!OpenKkmPort(port)) {
        CloseKkmPort();
        return false;
    }
    Image = QByteArray(kFlashImageSize, static_cast<char>(0xFF));
    // A block takes 5 ms at 115200 baud: the window's messages are taken once a slice.
    EventSlices events(platform());
    const uint8_t banks[2] = {6, 7};
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < kBankBlocks; ++i) {
            auto* dest = reinterpret_cast<uint8_t*>(Image.data()) + b * 0x10000 + kBlockSize * i;
            if (!ReadKkmBlock32(static_cast<uint16_t>(kBlockSize * i), banks[b], dest)) {
                CloseKkmPort();
                return false;
            }
            ++position;
            if (gauge)
                gauge(0, total, position);
            events.step();
        }
    }
    CloseKkmPort();
    return true;
}

bool KkmLink::SetStationNumber(uint8_t N) {
    if (!isOpen() || N >= kStations)
        return false;
    const QByteArray request = requestFrame(kCmdNetworkNumber, QByteArray(1, static_cast<char>(N)));
    const auto check = static_cast<uint8_t>(request.back());
    for (int attempt = 0; attempt < settings_.numberAttempts; ++attempt) {
        purge();
        if (PollStation() != 1)
            continue;
        if (!writeBytes(request))
            continue;
        QByteArray answer;
        if (WaitForPortBytes(1, settings_.numberAnswerMs) && readExact(1, &answer) &&
            static_cast<uint8_t>(answer[0]) == check)
            return true;
    }
    return false;
}

} // namespace kkm
