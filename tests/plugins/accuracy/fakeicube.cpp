// A stand-in for the camera library: records every call with its arguments, answers with the
// results a test sets. Built complete, and without Start and Close.

#include <cstdio>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string calls;
int initResult = 1, openResult = 0, stopResult = 0;

void record(const char* text)
{
    calls += text;
    calls += '\n';
}
} // namespace

FAKE_EXPORT const char* FakeICube_Calls()
{
    return calls.c_str();
}

FAKE_EXPORT void FakeICube_Reset(int init, int open, int stop)
{
    calls.clear();
    initResult = init;
    openResult = open;
    stopResult = stop;
}

FAKE_EXPORT int ICubeSDK_Init()
{
    record("Init");
    return initResult;
}

FAKE_EXPORT int ICubeSDK_Open(int camera)
{
    char line[64];
    std::snprintf(line, sizeof line, "Open %d", camera);
    record(line);
    return openResult;
}

FAKE_EXPORT int ICubeSDK_Stop(int camera)
{
    char line[64];
    std::snprintf(line, sizeof line, "Stop %d", camera);
    record(line);
    return stopResult;
}

#ifndef FAKE_ICUBE_PARTIAL
FAKE_EXPORT int ICubeSDK_Start(int camera, int window, int a, int b)
{
    char line[96];
    std::snprintf(line, sizeof line, "Start %d %d %d %d", camera, window, a, b);
    record(line);
    return 0;
}

FAKE_EXPORT int ICubeSDK_Close(int camera)
{
    char line[64];
    std::snprintf(line, sizeof line, "Close %d", camera);
    record(line);
    return 0;
}
#endif
