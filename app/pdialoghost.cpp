#include "app/pdialoghost.h"

#include <QObject>

PDialogHost* PDialogHost::of(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent())
        if (auto* host = dynamic_cast<PDialogHost*>(const_cast<QObject*>(o)))
            return host;
    return nullptr;
}
