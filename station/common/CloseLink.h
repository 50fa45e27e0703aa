#pragma once

namespace kkm::stationcommon {

// What follows every command of a station, however it left: its link closed, so that no port
// stays open between commands.
template <class Link> void closeIfOpen(Link& link) {
    if (link.isOpen())
        link.Close();
}

} // namespace kkm::stationcommon
