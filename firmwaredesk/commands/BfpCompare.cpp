/*
 * Runs the compare read of the fiscal-memory block's program over a BfpSlowLink. run opens the
 * plain port and then opens the block through open(). It reads blocks 128 to 135 through
 * attempts(), copies each block into program_ at (block - 128) * 256, and records its unsteady
 * places. A Restart outcome closes the link, pulses the CPU reset through prog_ and starts the
 * outer loop again at the block that failed. Failures after the port opens go through end(), which
 * closes the port and maps the outcome to an End. restarts_ counts over the whole run.
 */
#include "BfpCompare.h"

#include "DeskDisplay.h"
#include "DeskTexts.h"
#include "core/port/PortOpenText.h"
#include "core/prog/MKProgClassUnit.h"

namespace kkm {

namespace {
// Blocks 128 to 135 are 8 blocks of 256 bytes, which is kProgramSize, 2048.
constexpr int kOperationAttempts = 5;
constexpr int kMaxRestarts = 4;
constexpr int kFirstBlock = 128;
constexpr int kLastBlock = 135;
constexpr int kBlockBytes = 256;
} // namespace

BfpCompare::BfpCompare(const DeskProfile& profile, const Platform& platform,
                       const DeskSettings& settings, DeskDisplay& display, T52TRProg& prog)
    : profile_(profile), settings_(settings), display_(display), prog_(prog),
      link_(platform,
            profile.isQ47() ? KkmLinkSettings::firmwareDeskQ47()
                            : KkmLinkSettings::firmwareDesk52TR(),
            profile.bfpAltPins),
      program_(kProgramSize, '\0'), failureText_(desk_text::NoBfp) {}

template <typename Op> BfpCompare::Outcome BfpCompare::attempts(Op&& op, bool allowRestart) {
    for (int attempt = 0; attempt < kOperationAttempts; ++attempt) {
        uint8_t e = 0;
        bool restart = false;
        if (op(e, restart))
            return Outcome::Done;
        // An unsteady reading ends the attempts at once, with its own failure text.
        if (e == BfpSlowLink::kErrUnsteady) {
            failureText_ = bfpUnsteadyText();
            return Outcome::BlockFailed;
        }
        if (e != BfpSlowLink::kErrBus)
            return Outcome::ServiceSilent;
        // A bus error asks for a restart only when restarts are allowed, the operation asked for
        // one and fewer than 4 have been made. Otherwise it waits 2 s and tries again, and five
        // bus errors in a row give BlockFailed.
        if (allowRestart && restart && restarts_ < kMaxRestarts)
            return Outcome::Restart;
        display_.pause(2000);
        display_.processEvents();
    }
    return Outcome::BlockFailed;
}

BfpCompare::Outcome BfpCompare::open() {
    QByteArray block0(kBlockBytes, '\0');
    Outcome r =
        attempts([&](uint8_t& e, bool& rs) { return link_.ReadKeyBlock(block0, rs, e); }, false);
    if (r != Outcome::Done)
        return r;
    const uint16_t crc = bfpOpeningKey(block0);
    display_.pause(500);
    return attempts([&](uint8_t& e, bool&) { return link_.I2cWriteBlock(crc, e); }, false);
}

BfpCompare::End BfpCompare::end(Outcome outcome) {
    link_.CloseKkmPort();
    // BlockFailed and Restart both become BlockFailure; only ServiceSilent becomes ServiceFailure.
    return outcome == Outcome::ServiceSilent ? End::ServiceFailure : End::BlockFailure;
}

BfpCompare::End BfpCompare::run(const QByteArray& reference) {
    int first = kFirstBlock;
    display_.resetGauge();
    display_.processEvents();
    // The loop runs again only after a restart.
    for (bool again = true; again;) {
        again = false;
        // Closing first means each pass, after a restart as well, opens the port afresh.
        link_.CloseKkmPort();
        if (!link_.OpenPlainPort(settings_.port())) {
            failureText_ = portOpenText(desk_text::NoPort, link_);
            return End::PortFailure;
        }
        display_.setStep(QStringLiteral("Открытие БФП на чтение ..."));
        display_.pause(profile_.bfpOpenPauseMs);

        const Outcome opened = open();
        if (opened != Outcome::Done) {
            openingFailed_ = true;
            return end(opened);
        }

        // The gauge resumes at the restart block, so first = 131 starts it at 3 of 8.
        display_.showGauge(0, kLastBlock - kFirstBlock + 1, first - kFirstBlock);
        display_.processEvents();
        for (int b = first; b <= kLastBlock; ++b) {
            // For example, block 130 goes to offset (130 - 128) * 256 = 512 of program_ and of the
            // reference.
            const int offset = (b - kFirstBlock) * kBlockBytes;
            QByteArray data(kBlockBytes, '\0');
            QList<int> places;
            const Outcome r = attempts(
                [&](uint8_t& e, bool& rs) {
                    return link_.ReadCompared(static_cast<uint8_t>(b),
                                              reference.mid(offset, kBlockBytes), data, rs, e,
                                              places);
                },
                true);
            if (r == Outcome::Restart) {
                ++restarts_;
                link_.CloseKkmPort();
                prog_.PortNumber = settings_.port();
                prog_.ResetPulse();
                // Blocks already read stay in program_; after the reset the block is opened again
                // and reading resumes at b.
                first = b;
                again = true;
                break;
            }
            if (r != Outcome::Done)
                return end(r);
            program_.replace(offset, kBlockBytes, data);
            unsteady_.setBlock(b, places);
            display_.setStep(profile_.bfpBlockStep);
            display_.advanceGauge();
        }
    }
    display_.processEvents();
    // One advance beyond the eight made per block.
    display_.advanceGauge();
    display_.pause(500);
    link_.CloseKkmPort();
    return End::Done;
}

} // namespace kkm
