/*
 * Runs the resource registration once, through a function-local static that the first caller
 * initializes.
 */
#include "app/kalveroresources.h"

#include <QtGlobal>

static void initKalveroResources()
{
    Q_INIT_RESOURCE(kalvero);
}

void kalveroInitResources()
{
    static const bool done = [] {
        initKalveroResources();
        return true;
    }();
    Q_UNUSED(done);
}
