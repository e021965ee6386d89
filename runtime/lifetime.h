#pragma once
// The liveness of an object, for callbacks that may arrive after it is gone: a timer, a
// transition's end, a network answer, a dialog's button, a system event. The object holds a
// Lifetime as a member; whoever calls back later holds a Guard (a weak pointer to it) or a
// function made by wrap(), which does nothing once the object has gone.
//
//     class Poller {
//         void poll() { http.request(req, life_.wrap([this](const HttpResponse& r) { ... })); }
//         rt::Lifetime life_;  // last member: it ends first, before what the callbacks use
//     };
//
// Everything runs on the event thread, so a guard that is alive when checked stays alive for
// the whole call.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace lark::rt {

// Expires when the object it was taken from is destroyed (or ends its lifetime early).
using Guard = std::weak_ptr<const void>;

// fn, called only while the guard is alive. A call after it expired does nothing and, for a
// function with a result, gives a value-initialised one.
template <class F>
auto guarded(Guard guard, F fn) {
    return [g = std::move(guard), fn = std::move(fn)](auto&&... args) mutable {
        using R = std::invoke_result_t<F&, decltype(args)...>;
        if (g.expired()) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return std::invoke(fn, std::forward<decltype(args)>(args)...);
    };
}

class Lifetime {
  public:
    Lifetime() = default;
    // A copy would be a second object; it gets a lifetime of its own.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    ~Lifetime() = default;

    Guard guard() const { return token_; }
    bool alive() const { return token_ != nullptr; }

    // f, called only while this lifetime lasts (see guarded()).
    template <class F>
    auto wrap(F f) const {
        return guarded(guard(), std::move(f));
    }

    // Ends the lifetime before the object goes: every guard taken so far expires at once.
    // Guards taken afterwards are expired from the start.
    void end() { token_.reset(); }

  private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace lark::rt
