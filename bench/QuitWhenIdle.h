// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace bench {

// What the idle hook does once start-up is over, instead of quitting; set it
// before the event loop runs.
void setWhenReady(std::function<void()> action);

} // namespace bench
