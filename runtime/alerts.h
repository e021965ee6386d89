#pragma once
// Native alert dialogs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/lifetime.h"

namespace lark::rt {

class Alerts {
  public:
    using AlertId = std::uint64_t;
    virtual ~Alerts() = default;
    // onClose receives the 0-based index of the pressed button, or -1 when the alert was
    // dismissed by the app with cancel().
    virtual AlertId show(const std::string& title, const std::string& message,
                         const std::vector<std::string>& buttons,
                         std::function<void(int buttonIndex)> onClose) = 0;
    virtual void cancel(AlertId id) = 0;

    // The same, with onClose dropped once the guard has expired (runtime/lifetime.h).
    AlertId show(const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons,
                 std::function<void(int buttonIndex)> onClose, Guard guard) {
        return show(title, message, buttons, guarded(std::move(guard), std::move(onClose)));
    }
};

}  // namespace lark::rt
