#pragma once
// Whether the backend answers: every finished exchange of the client decides it, so the
// offline mark goes up with the first request that gets no answer and down with the next
// one that gets any.
#include <functional>
#include <vector>

#include "app/backend/backend_client.h"

namespace lark::backend {

class Reachability final : public ExchangeObserver {
  public:
    enum class State { Unknown, Reachable, Unreachable };

    void onExchange(const Exchange& exchange) override {
        const State next = exchange.answered ? State::Reachable : State::Unreachable;
        if (next == state_) return;
        state_ = next;
        for (const auto& listener : listeners_) listener();
    }
    State state() const { return state_; }
    bool offline() const { return state_ == State::Unreachable; }
    // Called after every change of state.
    void onChange(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

  private:
    State state_ = State::Unknown;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace lark::backend
