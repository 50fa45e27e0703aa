#pragma once

#include "BfpSlowLink.h"
#include "DeskProfile.h"
#include "DeskSettings.h"
#include "core/fiscal/BfpUnsteady.h"

#include <QByteArray>
#include <QString>

namespace kkm {

class DeskDisplay;
class T52TRProg;

// The fiscal-memory block's program read for its compare, through the code-frame service firmware
// already in the CPU: the block opened (block 0 read until two reads agree, its CRC written to
// 8000h), then blocks 128 to 135 read against the reference. Each monitor operation has up to five
// attempts; a block that does not acknowledge has the CPU reset and the read go on from that
// block, up to four times. Bytes of the program whose reads never agree do not end the read; they
// are kept in unsteady(). The gauge and the steps go to `display`; the link is closed at every
// end.
class BfpCompare {
public:
    enum class End {
        Done,           // program() holds the block's 2048 bytes, unsteady() the unsure ones
        PortFailure,    // the port did not open (failureText())
        ServiceFailure, // the service firmware did not answer
        BlockFailure,   // the block did not (failureText()); openingFailed() when at its opening
    };

    BfpCompare(const DeskProfile& profile, const Platform& platform, const DeskSettings& settings,
               DeskDisplay& display, T52TRProg& prog);

    End run(const QByteArray& reference);

    const QByteArray& program() const { return program_; }
    const BfpUnsteady& unsteady() const { return unsteady_; }
    const QString& failureText() const { return failureText_; }
    bool openingFailed() const { return openingFailed_; }

    static constexpr int kProgramSize = 2048;

private:
    enum class Outcome { Done, ServiceSilent, BlockFailed, Restart };

    // Up to five attempts of one monitor operation `op(err, restart)`. Reads of block 0 that never
    // agree end the attempts as a block failure of their own: another attempt would not be surer
    // (the program's blocks take such bytes as unsteady instead). With
    // `allowRestart`, a block that did not acknowledge asks for a restart while restarts remain.
    template <typename Op> Outcome attempts(Op&& op, bool allowRestart);
    // The block opened for reading: block 0 and its CRC.
    Outcome open();
    End end(Outcome outcome);

    const DeskProfile& profile_;
    const DeskSettings& settings_;
    DeskDisplay& display_;
    T52TRProg& prog_;
    BfpSlowLink link_;
    QByteArray program_;
    BfpUnsteady unsteady_;
    QString failureText_;
    bool openingFailed_ = false;
    int restarts_ = 0;
};

} // namespace kkm
