#pragma once

#include "Platform.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace kkm {

// Port parameters of one link class in one program. (The input and output buffer sizes and the
// time-outs a Windows link sets have no counterpart here: the port layer reads without blocking and
// every wait is the link's own.)
struct LinkPortParams {
    bool clearDtr;
};

// The link classes and program variants that open ports, each with its row of parameters.
enum class LinkProfile {
    MicroController,     // code-frame service firmware, all programs
    McuQ47Station,       // command-set service firmware, test station Q47
    McuQ47Service,       // command-set service firmware, software service Q47
    Programmer,          // programmer adapter, programs of models 52TR and Q47
    Programmer52TR01,    // programmer adapter, programs of model 52TR-01
    Eklz,                // EKLZ
    RegisterFirmware,    // the register's own firmware (station link)
    RegisterFirmwareQ47, // the same port routines in the software service Q47 (longer time-outs)
    FiscalMonitor,       // fiscal-memory monitor routines
};

const LinkPortParams& linkPortParams(LinkProfile profile);

// Last error codes of the device links.
enum LinkError : int {
    ErrNone = 0,
    ErrOpen = 1,
    ErrAnswer = 2,
    ErrRelease = 3,
    ErrCpuAccess = 4,
};

// The port access shared by the device links: the port fields, Open with its common steps and the
// class's probe, Close, WaitForBytes, and one request/reply exchange.
class LinkPort {
public:
    LinkPort(const Platform& platform, LinkProfile profile, int defaultBaud);
    virtual ~LinkPort();
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;

    int LastError = ErrNone;
    int PortNumber = 1;
    int BaudRate;

    // -1 while no port is open.
    int Handle() const;
    bool isOpen() const { return port_ && port_->isOpen(); }

    // Opens and configures COM<PortNumber> at BaudRate, then runs the probe. A failed probe leaves
    // the port open with LastError 2.
    bool Open();
    // Waits until at least count bytes are waiting or timeoutMs have passed since the call.
    bool WaitForBytes(int count, int timeoutMs);

    // Starts a request on a line that no earlier reply still talks on, and purges it. A wait that
    // ended without its bytes leaves its reply owed: it may still come, late, and would then be
    // taken for the next request's reply. So the line is watched until as long after that wait
    // as the wait itself lasted (at most kLateReplyMs), a reply still coming in is let end, and
    // everything that came is purged.
    void dropLateReply();
    static constexpr uint32_t kLateReplyMs = 1000;
    // The bytes of one reply follow each other closer than this.
    static constexpr uint32_t kQuietMs = 20;
    // The longest wait for a line that keeps talking before a request goes out regardless.
    static constexpr uint32_t kDrainMaxMs = 1000;

    LinkProfile profile() const { return profile_; }
    const Platform& platform() const { return platform_; }
    Clock& clock() const { return *platform_.clock; }
    SerialPort* port() const { return port_.get(); }
    // The port layer's own words on the last failed open (device path, busy, refused setting).
    QString portErrorText() const { return portError_; }

protected:
    // The probe and the steps after it (a sleep). Default: none.
    virtual bool Probe() { return true; }

    // Steps 1 to 7 of Open. False with LastError 1 when the port or its settings are refused.
    bool openPort();
    // Purges and releases the port. False when the descriptor could not be released.
    bool releasePort();
    // Close of the service-firmware links: True with LastError 0 when the port is released (or was
    // not open); False with LastError 3 when it could not be released.
    bool closeReportingErrors();
    // Close of the programmer and EKLZ links: releases an open port, LastError untouched.
    void closeQuietly();

    // Changes the line while the port is open (baud switch, parity for station addressing).
    bool setLine(int baud, Parity parity);

    // One exchange: the line made quiet and purged (dropLateReply), the request written in one
    // call; then, when replyCount > 0, wait for the reply bytes and read exactly that many. False
    // with LastError 2 on a short write, a time-out or a short read.
    bool exchange(const QByteArray& request, int replyCount, int timeoutMs, QByteArray* reply);
    bool purgeAndWrite(const QByteArray& request);
    bool writeBytes(const QByteArray& bytes);
    // Reads exactly count waiting bytes; false (LastError 2) when fewer come.
    bool readExact(int count, QByteArray* out);
    void purge();

private:
    // Records a failed wait: its reply may still come within windowMs from now.
    void owe(uint32_t windowMs);

    const Platform& platform_;
    LinkProfile profile_;
    std::unique_ptr<SerialPort> port_;
    QString portError_;
    // The reply owed by the last wait that failed: its window starts at owedFrom_ and lasts
    // owedMs_ (0: nothing owed).
    uint32_t owedFrom_ = 0;
    uint32_t owedMs_ = 0;
    bool watching_ = false;
};

} // namespace kkm
