// A stand-in plug-in library for the main window's plug-in commands: every entry point it has
// writes its name and argument into a log that the test reads through StubLog.

#include <cstdio>
#include <string>

// Keeps one log string for the whole library: an entry point appends a line made of its name and
// argument and returns 0. StubLog hands that text out and StubReset empties it, but the load count
// stays. Build macros decide which entry points exist.
#define STUB extern "C" __attribute__((visibility("default")))

namespace {

// A function-local static is built on first use, so logging works whatever order static objects
// are initialised in.
std::string& calls()
{
    static std::string s;
    return s;
}

int loads = 0;

// Runs while the library is being loaded, before any entry point can be called.
__attribute__((constructor)) void loaded()
{
    ++loads;
}

int note(const char* name, const std::string& value)
{
    calls() += name;
    if (!value.empty())
        calls() += " " + value;
    calls() += "\n";
    return 0;
}

// Only the STUB_FIELD_CALIBRATION entry points call it, hence maybe_unused.
[[maybe_unused]] std::string number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

} // namespace

// The pointer holds only until the next logged call or reset.
STUB const char* StubLog(void) { return calls().c_str(); }
STUB void StubReset(void) { calls().clear(); }
STUB int StubLoads(void) { return loads; }

STUB int SetProgramType(int v) { return note("SetProgramType", std::to_string(v)); }
STUB int SetSerialName(const char* name) { return note("SetSerialName", name ? name : "(null)"); }
STUB int SetSerialBaudRate(int v) { return note("SetSerialBaudRate", std::to_string(v)); }
#ifndef STUB_NO_ACCUMULATION_TIME
STUB int SetAccumulationTime(unsigned short v) { return note("SetAccumulationTime", std::to_string(v)); }
#endif
#ifdef STUB_FIELD_CALIBRATION
STUB int SetLatitude(float v) { return note("SetLatitude", number(v)); }
STUB int SetLongitude(float v) { return note("SetLongitude", number(v)); }
STUB int SetAltitude(float v) { return note("SetAltitude", number(v)); }
STUB int SetMdecDate(float v) { return note("SetMdecDate", number(v)); }
STUB int Exec(void) { return note("Exec", ""); }
#else
STUB int ExecTimer(void) { return note("ExecTimer", ""); }
STUB int ExecAngles(void) { return note("ExecAngles", ""); }
#endif
