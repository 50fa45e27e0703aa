#pragma once

#include "core/port/LinkPort.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace kkm {

// Timing and steps of the station link that differ between the programs using it.
struct KkmLinkSettings {
    LinkProfile portProfile = LinkProfile::RegisterFirmware;
    int pollWaitMs = 100;         // wait for the station's answer to its address
    bool purgeBeforePoll = false; // purge both buffers before every address character
    int maxPolls = 50;            // "poll again" answers before the station counts as absent
    int speedAnswerMs = 2500;     // wait for the answer to the speed command
    int speedSettleMs = 50;       // pause after the PC has switched its speed
    int blockEchoMs = 2500;       // wait for the echo of a block request
    int blockDataMs = 2500;       // further wait for the block itself
    int blockAttempts = 5;
    int blockRetryPauseMs = 10;
    int numberAnswerMs = 300; // wait for the acknowledgement of a new network number
    int numberAttempts = 5;
    QString iniFileName; // the program's INI file (section "Общие", key "Порт")

    static KkmLinkSettings boardBench52TR01();
    static KkmLinkSettings firmwareDesk52TR(); // FirmwareDesk52TR and FirmwareDesk52TR_01
    static KkmLinkSettings firmwareDeskQ47();
    static KkmLinkSettings stationNo();
};

// The link to the register's own firmware. With its own program running, the register is a
// station 0..15 of a small network: the PC sends a station's address as a character with mark
// parity (ninth bit 1), the station answers with its status byte, and a ready station takes a
// request frame of characters with space parity (ninth bit 0).
//
// The port handle and the station address are the link's; every routine works on them, and every
// exchange starts with a poll, so nothing carries over between exchanges.
class KkmLink : public LinkPort {
public:
    // Parity values of SetParity.
    static constexpr uint8_t kMarkParity = 3;
    static constexpr uint8_t kSpaceParity = 4;
    static constexpr int kStations = 16;
    static constexpr int kBlockSize = 32;
    static constexpr int kBankBlocks = 2048;
    static constexpr int kFlashImageSize = 131072;

    // Station status byte.
    static constexpr uint8_t kStatusAddressMask = 0x0F;
    static constexpr uint8_t kStatusUnavailable = 0x80;
    static constexpr uint8_t kStatusPollAgain = 0x40;

    // Commands.
    static constexpr uint8_t kCmdReadBlock = 0x14;
    static constexpr uint8_t kCmdSpeed = 0x23;
    static constexpr uint8_t kCmdNetworkNumber = 0x26;

    // Gauge of ReadKkmFlash128k: minimum, maximum, position.
    using Gauge = std::function<void(int, int, int)>;

    KkmLink(const Platform& platform, KkmLinkSettings settings);

    // The station that PollStation polls.
    uint8_t KkmNetAddress = 0;

    // Opens the port at 9600 baud, finds the first ready station and leaves the link at 115200
    // baud with KkmNetAddress on it. False when the port does not open (it stays closed) or no
    // station answers ready (the port stays open, KkmNetAddress 16; the caller closes it).
    bool OpenKkmPort(int port);
    // Opens the port at 9600 baud without a search. False only when the port does not open.
    bool OpenPlainPort(int port);
    // True at once when no port is open; else purges, closes and marks the port closed. False when
    // the port could not be released.
    bool CloseKkmPort();
    // Waits until at least count bytes are waiting or timeoutMs have passed since the call.
    bool WaitForPortBytes(int count, int timeoutMs) { return WaitForBytes(count, timeoutMs); }
    // kMarkParity or kSpaceParity (0 for none); other values leave the line as it is.
    void SetParity(uint8_t parity);
    // 1: the station at KkmNetAddress is ready and the port is at space parity; 0: it answered
    // "not available"; -1: no answer, another station's number, or not ready within the polls.
    int PollStation();
    // Switches the register and then the PC to `rate` (115200 in every caller; 57600 and 9600 have
    // codes as well). Results are not tested: a dead link shows at the next exchange.
    void SetKkmBaud(int rate);
    // Reads 32 bytes of the external flash at Addr of Bank into Data (32 bytes).
    bool ReadKkmBlock32(uint16_t Addr, uint8_t Bank, uint8_t* Data);
    // Reads banks 6 and 7 into a 131072-byte image, opening the port named by the program's INI
    // file, with the gauge from 0 to 4096 after each block and pending window messages processed
    // between the blocks once a slice (Platform::kEventSliceMs) has passed.
    bool ReadKkmFlash128k(const Gauge& gauge, QByteArray& Image);
    // Gives the station at KkmNetAddress the network number N (0..15), in force after its restart.
    // True when the register acknowledged it; False with no port open or N above 15.
    bool SetStationNumber(uint8_t N);

    // Polls 0..15 and stops at the first ready station (KkmNetAddress on it). False when none is
    // ready; KkmNetAddress is then 16.
    bool SearchStation();

    const KkmLinkSettings& settings() const { return settings_; }

    // Length, command and arguments, check byte (NOT of the 8-bit sum, as in the block replies).
    static QByteArray requestFrame(uint8_t command, const QByteArray& args);
    // The code of a line speed for command 23h, -1 for a speed without one.
    static int speedCode(int rate);

private:
    Parity lineParity() const { return isOpen() ? port()->line().parity : Parity::None; }

    KkmLinkSettings settings_;
};

} // namespace kkm
