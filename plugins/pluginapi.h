#pragma once
// The C entry points of the plug-in libraries, as the main program calls them and the libraries
// define them. Every function returns 0 or the modal result of its window; the host uses none.

#ifdef __cplusplus
extern "C" {
#endif

#define KALVERO_PLUGIN_EXPORT __attribute__((visibility("default")))

// Settings handed over before a window is run; each call replaces the stored value.
KALVERO_PLUGIN_EXPORT int SetProgramType(int type);
KALVERO_PLUGIN_EXPORT int SetSerialName(const char* name); // zero-terminated, valid during the call
KALVERO_PLUGIN_EXPORT int SetSerialBaudRate(int rate);      // bits per second
KALVERO_PLUGIN_EXPORT int SetAccumulationTime(unsigned short seconds);
KALVERO_PLUGIN_EXPORT int SetLatitude(float value);
KALVERO_PLUGIN_EXPORT int SetLongitude(float value);
KALVERO_PLUGIN_EXPORT int SetAltitude(float value);
KALVERO_PLUGIN_EXPORT int SetMdecDate(float value);

// The field calibration's note of what it left the device on `port` at `rate` sending (the rest
// of a raw-data frame whose read was given up): 1 with the bytes still to come and the
// milliseconds within which they come at the latest, 0 when none.
KALVERO_PLUGIN_EXPORT int OutputLeft(const char* port, int rate, long long* bytesLeft, long long* withinMs);

// Modal windows: each returns when its window has closed.
KALVERO_PLUGIN_EXPORT int Exec(void);
KALVERO_PLUGIN_EXPORT int ExecTimer(void);
KALVERO_PLUGIN_EXPORT int ExecAngles(void);
KALVERO_PLUGIN_EXPORT int ExecOptDivHead(void);
KALVERO_PLUGIN_EXPORT int ExecRotTable(void);
KALVERO_PLUGIN_EXPORT int ExecTestArea(void);
KALVERO_PLUGIN_EXPORT int ExecHelmholtsCoils(void);
KALVERO_PLUGIN_EXPORT int ExecAccField(void);

#ifdef __cplusplus
}
#endif

// The host resolves the functions by name; these are their pointer types.
using PluginSetIntFn = int (*)(int);
using PluginSetNameFn = int (*)(const char*);
using PluginSetTimeFn = int (*)(unsigned short);
using PluginSetFloatFn = int (*)(float);
using PluginExecFn = int (*)(void);
using PluginOutputLeftFn = int (*)(const char*, int, long long*, long long*);
