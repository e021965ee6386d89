#pragma once
// Two-way choices that read better at a call site than true or false.

namespace lark {

// A blink, a view or a mode: switched on or off.
enum class Switch { Off, On };
// Whether a change plays its animation or lands at once.
enum class Motion { Animated, AtOnce };
// Whether a menu or strip opens or closes.
enum class Openness { Open, Closed };

}  // namespace lark
