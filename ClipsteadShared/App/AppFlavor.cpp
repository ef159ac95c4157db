#include "ClipsteadShared/App/AppFlavor.h"

#include <QCoreApplication>

namespace AppFlavors {

AppFlavor current()
{
    return QCoreApplication::applicationName() == QLatin1String(basicIdentifier) ? AppFlavor::basic
                                                                                   : AppFlavor::full;
}

}
