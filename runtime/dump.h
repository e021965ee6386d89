#pragma once
// The display tree as JSON, for the simulator's dump files and for tests. The format is
// documented key by key in docs/simulator.md ("Dump") and kept stable.
#include <nlohmann/json.hpp>

namespace lark::rt {

class Stage;
class DisplayObject;

// {"width", "height", "background", "root": node}; see docs/simulator.md for a node.
nlohmann::json dumpTree(const Stage& stage);
// One node and everything under it.
nlohmann::json dumpObject(const DisplayObject& obj);

}  // namespace lark::rt
