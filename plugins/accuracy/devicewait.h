#pragma once
// A device request a window waits for: made in a thread of its own while the window stays
// responsive (its events run meanwhile), the attempt it has reached shown as it changes, and
// left at the user's word, or when the application quits meanwhile. A request left ends within
// a wait slice (its port belongs to its thread), and Run returns only then, so no next request
// ever meets a port still held.

#include "plugins/devicelib/services.h"

#include <functional>

class QThread;

namespace accuracy {

class TDeviceWait
{
public:
    // Runs request(attempt counter) in a thread until it returns; show(attempt) is called at
    // once and whenever the attempt changes. False when the wait was left (the request's result
    // then tells nothing); else *result holds what the request returned.
    bool Run(const std::function<int(devicelib::TProgress*)>& request, const std::function<void(int)>& show,
             int* result);
    // Leaves the wait under way (nothing when none runs).
    void Leave();
    bool Running() const { return FThread != nullptr; }

private:
    QThread* FThread = nullptr;
    bool FLeft = false;
};

} // namespace accuracy
