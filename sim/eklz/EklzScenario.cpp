// Ready archives: a new EKLZ, an activated one with sessions and documents, and each damage.
#include "EklzArchive.h"

namespace kkm::sim {

EklzArchive EklzScenario::fresh(int kind) {
    EklzArchive a;
    a.kind = kind;
    // Only kind 2 gets a version string here; kind 1 keeps EklzArchive's default.
    if (kind == 2)
        a.version = QStringLiteral("EKLZ v 11_04_05");
    // A new EKLZ starts with its archive closed.
    a.archiveOpen = false;
    return a;
}

EklzArchive EklzScenario::activated(int kind, int closed, int docs, int lines, bool open) {
    EklzArchive a = fresh(kind);
    a.activate({7, 3, 1, 9, 5});
    // Each closed session gets its own day, starting at 2, so sessions and their documents fall on
    // successive dates.
    int day = 2;
    auto addDocs = [&](int count, int hour) {
        for (int d = 0; d < count; ++d) {
            QStringList text;
            for (int l = 0; l < lines; ++l)
                text << QStringLiteral("ТОВАР %1 ОТДЕЛ %2  %3")
                            .arg(a.kpkCounter + 1)
                            .arg(l + 1)
                            .arg(moneyText(100 * (l + 1)));
            // Every third document (d = 2, 5, ...) gets type 2; the rest get type 0.
            const int type = d % 3 == 2 ? 2 : 0;
            // The total is the sum of the line prices of 1, 2, ... roubles: for 3 lines, 100 + 200
            // + 300 = 600 kop = 100*3*4/2. Minutes step by 5 from 0.
            a.addDocument(type, 100 * lines * (lines + 1) / 2, text,
                          {7, 3, day, hour, (5 * d) % 60});
        }
    };
    for (int s = 0; s < closed; ++s, ++day) {
        a.openSession();
        addDocs(docs, 10);
        a.closeSession({7, 3, day, 21, 30});
    }
    // The extra session is never closed and holds one document at hour 11.
    if (open) {
        a.openSession();
        addDocs(1, 11);
    }
    return a;
}

EklzArchive EklzScenario::faulty(Damage damage, int kind) {
    // Each damage is laid over an archive made by activated with its defaults, so only the field
    // set below differs from it.
    EklzArchive a = activated(kind);
    EklzDamage& d = a.damage;
    switch (damage) {
    case Damage::ZeroPageMark:
        d.zeroPageMark = 5;
        break;
    case Damage::FlagF:
        d.flagsCleared = FlagBitF;
        break;
    case Damage::ArchiveClosed:
        a.archiveOpen = false;
        break;
    case Damage::DeviceError:
        a.deviceError = true;
        break;
    case Damage::DocStamp:
        // These stamps are stored as raw bytes, which statusData sends as they are instead of
        // BCD-converting a stamp.
        d.docStamp = std::array<uint8_t, 5>{0x07, 0x03, 0x32, 0x11, 0x00};
        break;
    case Damage::WorkStamp:
        d.workStamp = std::array<uint8_t, 5>{0x07, 0x13, 0x05, 11, 0};
        break;
    case Damage::RecoveryStamp:
        d.recoveryStamp = std::array<uint8_t, 5>{0x07, 0x03, 0x1A, 11, 0};
        break;
    case Damage::KpkMismatch:
        d.kpkCounterDelta = 1;
        break;
    case Damage::NumberMismatch:
        // Makes command 39h report a number one above the archive's own.
        d.numberOf39 = a.number + 1;
        break;
    case Damage::IndexTooMany:
        d.indexRecordsDelta = 2;
        break;
    case Damage::IndexTooFew:
        d.indexRecordsDelta = -1;
        break;
    }
    return a;
}

} // namespace kkm::sim
