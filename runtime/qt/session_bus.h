#pragma once
// Whether this session has a bus of its own to talk to.
namespace lark::qt {

// Only a bus that is already there: asking for the session bus without one can make the bus
// library launch a daemon of its own, which is not ours to start.
bool sessionBusExists();

}  // namespace lark::qt
