/*
 * Turns benchsim's option text into an EklzFault or a ready EklzArchive. Both parsers look names
 * up in the two tables below and return an empty optional on any error. They report problems
 * through fail, which writes the message only when the caller passed an error pointer.
 * eklzScenarioNames builds its list from the same damage table that eklzScenarioByName searches,
 * so the names offered in the error text are exactly the ones accepted.
 */
#include "EklzOptions.h"

#include <utility>

namespace kkm::sim {

namespace {

using Damage = EklzScenario::Damage;

// Fault kinds by their option name, matched case-insensitively. BadData has no name here, so it
// can be set only from code.
const std::pair<const char*, EklzFaultKind> kKinds[] = {
    {"silence", EklzFaultKind::Silence},   {"nak", EklzFaultKind::Nak},
    {"ackonly", EklzFaultKind::AckOnly},   {"refuse", EklzFaultKind::Refuse},
    {"badcheck", EklzFaultKind::BadCheck}, {"short", EklzFaultKind::ShortReply},
    {"late", EklzFaultKind::LateReply},    {"stuck", EklzFaultKind::StuckCode},
};

const std::pair<const char*, Damage> kDamages[] = {
    {"zero-page-mark", Damage::ZeroPageMark},
    {"flag-f", Damage::FlagF},
    {"archive-closed", Damage::ArchiveClosed},
    {"device-error", Damage::DeviceError},
    {"doc-stamp", Damage::DocStamp},
    {"work-stamp", Damage::WorkStamp},
    {"recovery-stamp", Damage::RecoveryStamp},
    {"kpk-mismatch", Damage::KpkMismatch},
    {"number-mismatch", Damage::NumberMismatch},
    {"index-too-many", Damage::IndexTooMany},
    {"index-too-few", Damage::IndexTooFew},
};

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

std::optional<EklzFault> parseEklzFault(const QString& text, QString* error) {
    EklzFault f;
    bool haveCmd = false, haveKind = false;
    // Each comma-separated key=value part is checked on its own. Empty parts, such as one left by
    // a trailing comma, are skipped, and a repeated key overwrites the earlier value.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        const QString key = part.left(eq).trimmed().toLower();
        // A part with no '=' keeps the whole part as its key and gets an empty value, which no key
        // accepts.
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        bool ok = false;
        if (key == "cmd") {
            // The command is read as hex, so "cmd=a0" gives A0h; a value above FFh fails.
            const uint v = value.toUInt(&ok, 16);
            ok = ok && v <= 0xFF;
            f.command = static_cast<uint8_t>(v);
            haveCmd = ok;
        } else if (key == "kind") {
            for (const auto& [name, kind] : kKinds) {
                if (value.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                    f.kind = kind;
                    ok = haveKind = true;
                }
            }
        } else if (key == "at") {
            f.occurrence = value.toInt(&ok);
            ok = ok && f.occurrence >= 1;
        } else if (key == "count") {
            f.count = value.toInt(&ok);
            ok = ok && f.count >= 0;
        } else if (key == "code") {
            f.code = value.toInt(&ok);
            ok = ok && f.code >= 0 && f.code <= 0x7F;
        } else if (key == "delay") {
            f.delayMs = value.toDouble(&ok);
            ok = ok && f.delayMs >= 0;
        } else if (key == "missing") {
            f.missingBytes = value.toInt(&ok);
            ok = ok && f.missingBytes >= 0;
        }
        // ok starts false, so an unknown key rejects the whole text just as a bad value does:
        // "cmd=3,kind=nak,at=2" passes, while "cmd=3,kind=nak,foo=1" fails on "foo=1".
        if (!ok) {
            fail(error, QStringLiteral("EKLZ fault \"%1\": bad \"%2\"").arg(text, part));
            return std::nullopt;
        }
    }
    // cmd and kind must both appear; every other field keeps EklzFault's default when it is
    // absent.
    if (!haveCmd || !haveKind) {
        fail(error, QStringLiteral("EKLZ fault \"%1\": cmd= and kind= are needed").arg(text));
        return std::nullopt;
    }
    return f;
}

std::optional<EklzArchive> eklzScenarioByName(const QString& name, int kind, QString* error) {
    // The kind is checked before the name, so a bad kind is reported even when the name is also
    // bad.
    if (kind != 1 && kind != 2) {
        fail(error, QStringLiteral("EKLZ kind %1: 1 or 2").arg(kind));
        return std::nullopt;
    }
    if (name == "fresh")
        return EklzScenario::fresh(kind);
    if (name == "activated")
        return EklzScenario::activated(kind);
    // Damage names match exactly and case-sensitively, unlike fault kinds.
    for (const auto& [n, damage] : kDamages) {
        if (name == QLatin1String(n))
            return EklzScenario::faulty(damage, kind);
    }
    fail(error, QStringLiteral("EKLZ scenario \"%1\": one of %2")
                    .arg(name, eklzScenarioNames().join(QStringLiteral(", "))));
    return std::nullopt;
}

QStringList eklzScenarioNames() {
    QStringList names{"fresh", "activated"};
    for (const auto& [n, damage] : kDamages)
        names << QLatin1String(n);
    return names;
}

} // namespace kkm::sim
