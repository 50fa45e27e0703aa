/*
 * Implements both network-number commands as plain functions on a KkmLink. Each opens the port,
 * searches the addresses for a ready station and closes the port again on every path after a
 * successful open. It returns an Outcome for the window to show.
 */
#include "StationNoCommands.h"

#include "core/port/PortOpenText.h"

namespace kkm::stationno {

int SearchStation(KkmLink& link, const std::function<void()>& between) {
    for (int address = 0; address < KkmLink::kStations; ++address) {
        link.KkmNetAddress = static_cast<uint8_t>(address);
        // PollStation() returning 1 counts as ready; the address stays set on the link, so a found
        // station leaves KkmNetAddress on it.
        const bool ready = link.PollStation() == 1;
        // Runs after every poll, including the one that finds the station, before returning.
        if (between)
            between();
        if (ready)
            return address;
    }
    return -1;
}

Outcome ReadStationNumber(KkmLink& link, int port, const std::function<void()>& between) {
    Outcome out;
    if (!link.OpenPlainPort(port)) {
        out.message = portOpenText(text::PortUnavailable, link);
        return out;
    }
    out.number = SearchStation(link, between);
    link.CloseKkmPort();
    if (out.number < 0)
        out.message = text::NoLink;
    else
        out.status = text::StatusRead;
    return out;
}

Outcome WriteStationNumber(KkmLink& link, int port, int number,
                           const std::function<void()>& between) {
    Outcome out;
    if (!link.OpenPlainPort(port)) {
        out.message = portOpenText(text::PortUnavailable, link);
        return out;
    }
    out.number = SearchStation(link, between);
    // The check short-circuits, so SetStationNumber runs only when a station was found and
    // `number` is between 0 and kStations − 1. An out-of-range number reports NoLink with an empty
    // status.
    const bool written = out.number >= 0 && number >= 0 && number < KkmLink::kStations &&
                         link.SetStationNumber(static_cast<uint8_t>(number));
    // Closed whatever the result, before the outcome is built.
    link.CloseKkmPort();
    if (written) {
        out.status = text::StatusWritten;
        out.message = text::Written;
    } else {
        out.message = text::NoLink;
    }
    return out;
}

} // namespace kkm::stationno
