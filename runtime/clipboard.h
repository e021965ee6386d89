#pragma once
// The system clipboard: the app puts a text on it for the user to paste elsewhere.
#include <string>

namespace lark::rt {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void setText(const std::string& text) = 0;
};

}  // namespace lark::rt
